#pragma once

#include <cstdint>
#include <memory>

#include "plat/Assert.h"

namespace plat {

// A ring buffer whose storage only grows (to powers of two, at least 8).
// Element i lives at (begin + i) modulo the capacity; the indices only grow
// and wrap with unsigned arithmetic, which the power-of-two capacity keeps exact.
template <typename T>
class CircularVector {
 public:
  CircularVector() = default;
  CircularVector(const CircularVector&) = delete;
  CircularVector& operator=(const CircularVector&) = delete;

  uint32_t size() const { return end_ - begin_; }
  bool empty() const { return end_ == begin_; }
  uint32_t capacity() const { return capacity_; }

  T& operator[](uint32_t i) { return data_[(begin_ + i) & (capacity_ - 1)]; }
  const T& operator[](uint32_t i) const { return data_[(begin_ + i) & (capacity_ - 1)]; }
  T& front() { return (*this)[0]; }

  void pushBack(const T& value) {
    if (size() == capacity_) grow();
    data_[end_ & (capacity_ - 1)] = value;
    ++end_;
  }

  void popFront() { ++begin_; }

  // Removes element i, keeping the order of the others.
  void removeAt(uint32_t i) {
    const uint32_t n = size();
    for (uint32_t j = i + 1; j < n; ++j) (*this)[j - 1] = (*this)[j];
    --end_;
  }

  // Removes the first element equal to the value; false when there is none.
  bool remove(const T& value) {
    const uint32_t n = size();
    for (uint32_t i = 0; i < n; ++i) {
      if ((*this)[i] == value) {
        removeAt(i);
        return true;
      }
    }
    return false;
  }

  void clear() { end_ = begin_; }

 private:
  void grow() {
    const uint32_t n = size();
    uint32_t newCapacity = 8;
    while (newCapacity <= n) newCapacity *= 2;
    PLAT_ASSERT(0 < newCapacity && newCapacity <= 0x3fffffffu);
    auto data = std::make_unique<T[]>(newCapacity);
    for (uint32_t i = 0; i < n; ++i) data[i] = (*this)[i];
    data_ = std::move(data);
    capacity_ = newCapacity;
    begin_ = 0;
    end_ = n;
  }

  std::unique_ptr<T[]> data_;
  uint32_t capacity_ = 0;
  uint32_t begin_ = 0;
  uint32_t end_ = 0;
};

}  // namespace plat
