#include "plat/SecureHeap.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "plat/StrUtil.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QTM_SECURE_HEAP_ASAN 1
#endif
#endif
#if !defined(QTM_SECURE_HEAP_ASAN) && defined(__SANITIZE_ADDRESS__)
#define QTM_SECURE_HEAP_ASAN 1
#endif
#ifdef QTM_SECURE_HEAP_ASAN
#include <sanitizer/asan_interface.h>
#endif
#ifdef QTM_SECURE_HEAP_LEAK_TAGS
#include <unordered_map>
#endif

namespace plat::secureHeap {

namespace {

// The sanitizer build sees this heap's free blocks and the tails past what
// was asked for as it sees the allocator's.
void poison(const void* p, size_t n) {
#ifdef QTM_SECURE_HEAP_ASAN
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

void unpoison(const void* p, size_t n) {
#ifdef QTM_SECURE_HEAP_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

constexpr size_t kClasses[] = {16, 32, 64, 128, 256, 512, 1024, 2048};
constexpr int kClassCount = sizeof kClasses / sizeof kClasses[0];
// Pages of small blocks are mapped this many at a time; mmap returns page
// multiples, so every block of a class is aligned to its size.
constexpr size_t kSlabBytes = 64 * 1024;
// Freed large blocks of up to kKeptBytes kept mapped for reuse, at most
// kKeptLarge of them; the rest are unmapped.
constexpr size_t kKeptLarge = 8;
constexpr size_t kKeptBytes = 1 << 20;
constexpr size_t kPage = 4096;

struct Region {
  size_t length = 0;
  int cls = -1;  // the block class of a slab; -1 for a large block
  bool kept = false;
  // A slab's free blocks, a bit each: a block freed twice is caught.
  std::vector<uint64_t> freeBits;

  bool isFree(size_t slot) const { return freeBits[slot / 64] >> (slot % 64) & 1; }
  void markFree(size_t slot, bool free) {
    const uint64_t bit = uint64_t(1) << (slot % 64);
    freeBits[slot / 64] = free ? freeBits[slot / 64] | bit : freeBits[slot / 64] & ~bit;
  }
};

// The heap itself would be damaged by going on.
[[noreturn]] void fail(const char* why) noexcept {
  static constexpr char kHead[] = "secure heap: ";
  [[maybe_unused]] ssize_t n = ::write(2, kHead, sizeof kHead - 1);
  n = ::write(2, why, std::strlen(why));
  n = ::write(2, "\n", 1);
  std::abort();
}

class Heap {
 public:
  void* allocate(size_t bytes, void** tagOut) {
    if (bytes == 0) bytes = 1;
    std::lock_guard<std::mutex> lock(mutex_);
    for (int c = 0; c < kClassCount; c++) {
      if (bytes > kClasses[c]) continue;
      if (free_[c].empty()) addSlab(c);
      void* p = free_[c].back();
      auto it = find(reinterpret_cast<uintptr_t>(p));
      tag(p, tagOut);
      free_[c].pop_back();
      it->second.markFree(slotOf(it, p), false);
      unpoison(p, bytes);
      return p;
    }
    const size_t length = (bytes + kPage - 1) / kPage * kPage;
    // The latest freed first.
    for (size_t k = kept_.size(); k-- > 0;) {
      Region& r = regions_.at(kept_[k]);
      if (r.length < length || r.length / 2 > length) continue;
      void* p = reinterpret_cast<void*>(kept_[k]);
      tag(p, tagOut);
      r.kept = false;
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(k));
      unpoison(p, bytes);
      return p;
    }
    void* p = map(length);
    try {
      regions_[reinterpret_cast<uintptr_t>(p)] = Region{length, -1, false, {}};
      tag(p, tagOut);
    } catch (...) {
      regions_.erase(reinterpret_cast<uintptr_t>(p));
      unmap(p, length);
      throw;
    }
    unpoison(p, bytes);
    return p;
  }

  void release(void* p) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    auto it = find(at);
    if (it == regions_.end()) fail("a block not of this heap given back");
    if (it->second.kept) fail("a block given back twice");
    Region& r = it->second;
    if (r.cls >= 0) {
      const size_t size = kClasses[r.cls];
      if ((at - it->first) % size != 0) fail("a block given back not at its start");
      const size_t slot = slotOf(it, p);
      if (r.isFree(slot)) fail("a block given back twice");
      r.markFree(slot, true);
      untag(p);
      unpoison(p, size);
      secureZero(p, size);
      poison(p, size);
      try {
        free_[r.cls].push_back(p);
      } catch (...) {
        // No room to note it as free: the block stays zeroed and unused.
      }
      return;
    }
    if (at != it->first) fail("a block given back not at its start");
    untag(p);
    unpoison(p, r.length);
    secureZero(p, r.length);
    if (r.length > kKeptBytes) {
      unmap(p, r.length);
      regions_.erase(it);
      return;
    }
    // Kept for reuse, in place of the one kept longest.
    if (kept_.size() >= kKeptLarge) {
      auto oldest = regions_.find(kept_.front());
      unmap(reinterpret_cast<void*>(oldest->first), oldest->second.length);
      regions_.erase(oldest);
      kept_.erase(kept_.begin());
    }
    poison(p, r.length);
    r.kept = true;
    kept_.push_back(at);  // room: at most kKeptLarge were reserved
  }

  size_t blockSize(const void* p) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    auto it = find(at);
    if (it == regions_.end()) return 0;
    if (it->second.cls >= 0) return kClasses[it->second.cls];
    return it->second.length - (at - it->first);
  }

  bool holds(const void* p) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    return find(reinterpret_cast<uintptr_t>(p)) != regions_.end();
  }

 private:
  static size_t slotOf(std::map<uintptr_t, Region>::iterator it, const void* p) {
    return (reinterpret_cast<uintptr_t>(p) - it->first) / kClasses[it->second.cls];
  }

  // A tag for the block, its address kept here hidden from the leak
  // checker (so found only through the owner's copy) for its release.
  void tag(void* p, void** tagOut) {
#ifdef QTM_SECURE_HEAP_LEAK_TAGS
    if (!tagOut) return;
    void* t = std::malloc(1);
    if (!t) throw std::bad_alloc();
    try {
      tags_[reinterpret_cast<uintptr_t>(p)] = ~reinterpret_cast<uintptr_t>(t);
    } catch (...) {
      std::free(t);
      throw;
    }
    *tagOut = t;
#else
    (void)p;
    (void)tagOut;
#endif
  }

  void untag(void* p) noexcept {
#ifdef QTM_SECURE_HEAP_LEAK_TAGS
    auto it = tags_.find(reinterpret_cast<uintptr_t>(p));
    if (it == tags_.end()) return;
    std::free(reinterpret_cast<void*>(~it->second));
    tags_.erase(it);
#else
    (void)p;
#endif
  }

  std::map<uintptr_t, Region>::iterator find(uintptr_t at) {
    auto it = regions_.upper_bound(at);
    if (it == regions_.begin()) return regions_.end();
    --it;
    return at < it->first + it->second.length ? it : regions_.end();
  }

  static void* map(size_t length) {
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // Out of core files always; kept out of swap only as far as the limit on
    // locked memory allows.
    ::madvise(p, length, MADV_DONTDUMP);
    // The system call itself: the sanitizers' mlock does nothing.
    ::syscall(SYS_mlock, p, length);
    poison(p, length);
    return p;
  }

  // The sanitizer's marks go with the pages, or whatever is mapped there
  // next would look poisoned.
  static void unmap(void* p, size_t length) {
    unpoison(p, length);
    ::munmap(p, length);
  }

  void addSlab(int c) {
    char* slab = static_cast<char*>(map(kSlabBytes));
    try {
      const size_t slots = kSlabBytes / kClasses[c];
      regions_[reinterpret_cast<uintptr_t>(slab)] =
          Region{kSlabBytes, c, false, std::vector<uint64_t>((slots + 63) / 64, ~uint64_t(0))};
      free_[c].reserve(free_[c].size() + slots);
    } catch (...) {
      regions_.erase(reinterpret_cast<uintptr_t>(slab));
      unmap(slab, kSlabBytes);
      throw;
    }
    // Lowest addresses handed out first.
    for (size_t off = kSlabBytes; off > 0; off -= kClasses[c])
      free_[c].push_back(slab + off - kClasses[c]);
  }

  std::mutex mutex_;
  std::map<uintptr_t, Region> regions_;  // by start address
  std::vector<void*> free_[kClassCount];
  std::vector<uintptr_t> kept_ = reservedKept();  // freed large blocks still mapped, oldest first
#ifdef QTM_SECURE_HEAP_LEAK_TAGS
  std::unordered_map<uintptr_t, uintptr_t> tags_;  // block -> its tag's address, inverted
#endif

  static std::vector<uintptr_t> reservedKept() {
    std::vector<uintptr_t> v;
    v.reserve(kKeptLarge);
    return v;
  }
};

// Never destroyed: secure buffers of static objects go back to it at exit.
Heap& heap() {
  static Heap* h = new Heap;
  return *h;
}

}  // namespace

void* allocate(size_t bytes, LeakTag* tag) {
#ifdef QTM_SECURE_HEAP_LEAK_TAGS
  return heap().allocate(bytes, tag ? &tag->held_ : nullptr);
#else
  (void)tag;
  return heap().allocate(bytes, nullptr);
#endif
}

void release(void* p) noexcept {
  if (p) heap().release(p);
}

size_t blockSize(const void* p) noexcept { return heap().blockSize(p); }

bool holds(const void* p) noexcept { return heap().holds(p); }

}  // namespace plat::secureHeap
