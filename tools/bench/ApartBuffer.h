#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qtmbench {

// A destination of n bytes for copies from src, half a page away from src's
// offset in its page. Copies between buffers at the same offset in their
// pages (as two blocks from the allocator often are) run several times
// slower on some machines, and a memcpy baseline then measures the layout.
class ApartBuffer {
 public:
  ApartBuffer(size_t n, const void* src) : room_(n + 4096) {
    const uintptr_t want = (reinterpret_cast<uintptr_t>(src) + 2048) & 4095;
    const uintptr_t have = reinterpret_cast<uintptr_t>(room_.data()) & 4095;
    data_ = room_.data() + ((want - have) & 4095);
  }
  uint8_t* data() { return data_; }

 private:
  std::vector<uint8_t> room_;
  uint8_t* data_;
};

}  // namespace qtmbench
