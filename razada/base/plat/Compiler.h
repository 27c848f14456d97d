#pragma once

// printf-style argument checking: fmtIndex is the format's 1-based position
// (count the implicit this of member functions).
#define PLAT_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#define PLAT_VPRINTF(fmtIndex) __attribute__((format(printf, fmtIndex, 0)))
