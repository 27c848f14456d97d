#pragma once

#include <cstdint>

namespace rtpbench {

// Heap allocations made so far by this program (it replaces operator new).
uint64_t allocationCount();

}  // namespace rtpbench
