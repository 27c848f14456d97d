#pragma once

#include <cstdint>

namespace qtmbench {

// Heap allocations made so far by this program. A benchmark that calls it
// links qtm_bench_alloc, whose operator new counts; others keep the usual one.
uint64_t allocationCount();

}  // namespace qtmbench
