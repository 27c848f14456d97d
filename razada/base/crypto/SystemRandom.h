#pragma once

#include <cstddef>

namespace crypto {

// Fills buf with bytes from the kernel's random source; throws
// plat::SystemException when it cannot.
void readSystemRandom(void* buf, size_t n);

}  // namespace crypto
