#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "plat/StrUtil.h"

namespace plat {

// An owned array of elements. A secure buffer wipes every element it gives up
// (clearing, shrinking, moving to new storage, destruction). Copies are made
// explicitly with assign.
template <typename T>
class MBuf {
 public:
  MBuf() = default;
  explicit MBuf(bool secure) : secure_(secure) {}
  ~MBuf() { clear(); }

  MBuf(const MBuf&) = delete;
  MBuf& operator=(const MBuf&) = delete;
  MBuf(MBuf&& other) noexcept : data_(other.data_), size_(other.size_), secure_(other.secure_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  MBuf& operator=(MBuf&& other) noexcept {
    if (this != &other) {
      clear();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      secure_ = other.secure_;
    }
    return *this;
  }

  // Holds the source's elements in storage of at least minSize elements. The
  // storage is kept when the size shrinks by less than half (always below 128
  // elements); the source may be this buffer's own storage.
  void assign(const T* src, int32_t srcSize, int32_t minSize = 0) {
    if (srcSize < 0) srcSize = 0;
    int32_t n = minSize > srcSize ? minSize : srcSize;
    if (n <= size_ && (size_ < 128 || n >= size_ / 2)) {
      if (srcSize && src != data_) std::memmove(data_, src, sizeof(T) * srcSize);
      if (secure_ && n < size_) secureZero(data_ + n, sizeof(T) * (size_ - n));
      size_ = n;
      if (n == 0) clear();
      return;
    }
    T* fresh = n ? new T[n]() : nullptr;
    if (srcSize) std::memcpy(fresh, src, sizeof(T) * srcSize);
    clear();
    data_ = fresh;
    size_ = n;
  }

  // Keeps the elements up to the new size; new ones start zeroed in new storage.
  void resize(int32_t n) { assign(data_, n < size_ ? n : size_, n); }

  void clear() noexcept {
    if (data_) {
      if (secure_) secureZero(data_, sizeof(T) * size_);
      delete[] data_;
    }
    data_ = nullptr;
    size_ = 0;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  int32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool secure() const { return secure_; }
  void setSecure(bool secure) { secure_ = secure; }

  T& operator[](int32_t i) { return data_[i]; }
  const T& operator[](int32_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  int32_t size_ = 0;
  bool secure_ = false;
};

using ByteBuf = MBuf<uint8_t>;

}  // namespace plat
