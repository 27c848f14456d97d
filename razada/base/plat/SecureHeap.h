#pragma once

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QTM_SECURE_HEAP_LEAK_TAGS 1
#endif
#endif
#if !defined(QTM_SECURE_HEAP_LEAK_TAGS) && defined(__SANITIZE_ADDRESS__)
#define QTM_SECURE_HEAP_LEAK_TAGS 1
#endif

namespace plat {

// Memory for secrets, kept out of core files: pages mapped for this heap
// alone, marked MADV_DONTDUMP, locked in memory where the process may lock
// them, and zeroed whenever a block goes back. Small blocks come from pages
// of one block size each; a large block has pages of its own, which go back
// to the system unless it is one of the few of up to 1 MiB kept for reuse.
namespace secureHeap {

// The leak checker of the sanitizer builds sees the allocator's blocks, not
// these pages. An owner that keeps a LeakTag beside its block lets it see
// the block: the tag holds a small allocation made with the block, which
// the checker finds through the owner, so a block whose owner is lost
// without giving it back is reported, with where it was taken. Empty in
// other builds.
class LeakTag {
 public:
  LeakTag() = default;
  LeakTag(const LeakTag&) = delete;
  LeakTag& operator=(const LeakTag&) = delete;
#if QTM_SECURE_HEAP_LEAK_TAGS
  LeakTag(LeakTag&& other) noexcept : held_(other.held_) { other.held_ = nullptr; }
  LeakTag& operator=(LeakTag&& other) noexcept {
    held_ = other.held_;
    other.held_ = nullptr;
    return *this;
  }

 private:
  friend void* allocate(size_t, LeakTag*);
  void* held_ = nullptr;
#else
  LeakTag(LeakTag&&) noexcept {}
  LeakTag& operator=(LeakTag&&) noexcept { return *this; }
#endif
};

// A zeroed block of at least bytes (one byte for 0); throws std::bad_alloc.
// With a tag, the block is the leak checker's to watch through it.
void* allocate(size_t bytes, LeakTag* tag = nullptr);
// Zeroes the block and takes it back. p null does nothing.
void release(void* p) noexcept;

// The usable size of a block; for tests.
size_t blockSize(const void* p) noexcept;
// True while p lies in pages the heap keeps mapped, free or not; for tests.
bool holds(const void* p) noexcept;

}  // namespace secureHeap

}  // namespace plat
