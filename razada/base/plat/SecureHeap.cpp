#include "plat/SecureHeap.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
};

class Heap {
 public:
  void* allocate(size_t bytes) {
    if (bytes == 0) bytes = 1;
    std::lock_guard<std::mutex> lock(mutex_);
    for (int c = 0; c < kClassCount; c++) {
      if (bytes > kClasses[c]) continue;
      if (free_[c].empty()) addSlab(c);
      void* p = free_[c].back();
      free_[c].pop_back();
      unpoison(p, bytes);
      return p;
    }
    const size_t length = (bytes + kPage - 1) / kPage * kPage;
    // The latest freed first.
    for (size_t k = kept_.size(); k-- > 0;) {
      Region& r = regions_.at(kept_[k]);
      if (r.length < length || r.length / 2 > length) continue;
      void* p = reinterpret_cast<void*>(kept_[k]);
      r.kept = false;
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(k));
      unpoison(p, bytes);
      return p;
    }
    void* p = map(length);
    try {
      regions_[reinterpret_cast<uintptr_t>(p)] = Region{length, -1, false};
    } catch (...) {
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
    // A block of no region of ours, or not at a block's start: the heap
    // itself would be damaged by going on.
    if (it == regions_.end() || it->second.kept) std::abort();
    Region& r = it->second;
    if (r.cls >= 0) {
      const size_t size = kClasses[r.cls];
      if ((at - it->first) % size != 0) std::abort();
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
    if (at != it->first) std::abort();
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
      regions_[reinterpret_cast<uintptr_t>(slab)] = Region{kSlabBytes, c, false};
      free_[c].reserve(free_[c].size() + kSlabBytes / kClasses[c]);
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

void* allocate(size_t bytes) { return heap().allocate(bytes); }

void release(void* p) noexcept {
  if (p) heap().release(p);
}

size_t blockSize(const void* p) noexcept { return heap().blockSize(p); }

bool holds(const void* p) noexcept { return heap().holds(p); }

}  // namespace plat::secureHeap
