#include "zitherWrapper/ZitherPixelBufferProvider.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <map>
#include <mutex>
#include <new>

namespace ztw {

namespace {

std::mutex& segmentsLock() {
  static std::mutex m;
  return m;
}

// Block start to segment.
std::map<const void*, int>& segments() {
  static std::map<const void*, int> s;
  return s;
}

}  // namespace

void* allocateSegmentBytes(size_t bytes) {
  if (bytes >= kSegmentFrom) {
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id >= 0) {
      void* at = shmat(id, nullptr, 0);
      // Gone once the last process that maps it lets go, a crash included.
      shmctl(id, IPC_RMID, nullptr);
      if (at != reinterpret_cast<void*>(-1)) {
        std::lock_guard<std::mutex> hold(segmentsLock());
        segments()[at] = id;
        return at;
      }
    }
  }
  return ::operator new(bytes);
}

void freeSegmentBytes(void* p) {
  if (!p) return;
  {
    std::lock_guard<std::mutex> hold(segmentsLock());
    auto it = segments().find(p);
    if (it != segments().end()) {
      segments().erase(it);
      shmdt(p);
      return;
    }
  }
  ::operator delete(p);
}

int segmentOf(const void* p) {
  if (!p) return -1;
  std::lock_guard<std::mutex> hold(segmentsLock());
  auto it = segments().find(p);
  return it == segments().end() ? -1 : it->second;
}

ZitherPixelBufferProvider::ZitherPixelBufferProvider() = default;
ZitherPixelBufferProvider::~ZitherPixelBufferProvider() = default;

void ZitherPixelBufferProvider::borrow(const uint8_t* data, int32_t width, int32_t height,
                                       int segment) {
  Bytes().swap(pixels_);
  borrowed_ = data;
  borrowedSegment_ = data ? segment : -1;
  size_ = plat::Point(width, height);
}

}  // namespace ztw
