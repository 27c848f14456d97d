#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "plat/Assert.h"

namespace plat {

// An array of plain values that keeps its first N elements inside itself and
// moves to one heap block only when it must grow further. Growth takes the
// larger of twice the capacity and the size needed, at least 16 elements.
// New elements are left uninitialised unless a value is given.
template <typename T, int32_t N>
class SmallVector {
  static_assert(std::is_trivially_copyable_v<T>, "SmallVector holds plain values");
  static_assert(N > 0);

 public:
  static constexpr int32_t kMaxCapacity = 0x3FFFFFFF;

  SmallVector() = default;
  SmallVector(const SmallVector&) = delete;
  SmallVector& operator=(const SmallVector&) = delete;
  ~SmallVector() {
    if (data_ != inline_) delete[] data_;
  }

  int32_t size() const { return size_; }
  int32_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  bool onHeap() const { return data_ != inline_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](int32_t i) { return data_[i]; }
  const T& operator[](int32_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }

  void clear() { size_ = 0; }
  void reserve(int32_t n) {
    if (n > capacity_) grow(n);
  }
  void push_back(T v) {
    if (size_ == capacity_) [[unlikely]]
      grow(int64_t(size_) + 1);
    data_[size_++] = v;
  }
  // Appends n uninitialised elements and answers where they start.
  T* extend(int32_t n) {
    int64_t needed = int64_t(size_) + n;
    if (needed > capacity_) [[unlikely]]
      grow(needed);
    T* p = data_ + size_;
    size_ = static_cast<int32_t>(needed);
    return p;
  }
  void resize(int32_t n) {
    if (n > capacity_) grow(n);
    size_ = n;
  }
  void assign(int32_t n, T value) {
    resize(n);
    for (int32_t i = 0; i < n; ++i) data_[i] = value;
  }
  // Drops the last n elements.
  void shrinkBy(int32_t n) {
    PLAT_ASSERT(n >= 0 && n <= size_);
    size_ -= n;
  }

  // Exchanges the contents. Heap blocks change hands; elements held inside
  // are copied across.
  void swap(SmallVector& other) {
    if (this == &other) return;
    if (onHeap() && other.onHeap()) {
      std::swap(data_, other.data_);
    } else if (!onHeap() && !other.onHeap()) {
      int32_t n = size_ > other.size_ ? size_ : other.size_;
      for (int32_t i = 0; i < n; ++i) std::swap(inline_[i], other.inline_[i]);
    } else {
      SmallVector& small = onHeap() ? other : *this;
      SmallVector& big = onHeap() ? *this : other;
      std::memcpy(big.inline_, small.inline_, sizeof(T) * static_cast<size_t>(small.size_));
      small.data_ = big.data_;
      big.data_ = big.inline_;
    }
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  void grow(int64_t needed) {
    int64_t cap = int64_t(capacity_) * 2;
    if (cap < needed) cap = needed;
    if (cap < 16) cap = 16;
    PLAT_ASSERT(cap <= kMaxCapacity);
    T* fresh = new T[static_cast<size_t>(cap)];
    if (size_) std::memcpy(fresh, data_, sizeof(T) * static_cast<size_t>(size_));
    if (data_ != inline_) delete[] data_;
    data_ = fresh;
    capacity_ = static_cast<int32_t>(cap);
  }

  T inline_[N];
  T* data_ = inline_;
  int32_t size_ = 0;
  int32_t capacity_ = N;
};

}  // namespace plat
