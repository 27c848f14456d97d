#pragma once

#include <cstddef>

namespace plat {

// Memory for secrets, kept out of core files: pages mapped for this heap
// alone, marked MADV_DONTDUMP, locked in memory where the process may lock
// them, and zeroed whenever a block goes back. Small blocks come from pages
// of one block size each; a large block has pages of its own, which go back
// to the system unless it is one of the few of up to 1 MiB kept for reuse.
namespace secureHeap {

// A zeroed block of at least bytes (one byte for 0); throws std::bad_alloc.
void* allocate(size_t bytes);
// Zeroes the block and takes it back. p null does nothing.
void release(void* p) noexcept;

// The usable size of a block; for tests.
size_t blockSize(const void* p) noexcept;
// True while p lies in pages the heap keeps mapped, free or not; for tests.
bool holds(const void* p) noexcept;

}  // namespace secureHeap

}  // namespace plat
