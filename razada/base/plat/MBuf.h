#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "plat/SecureHeap.h"

namespace plat {

// An owned array of elements. A secure buffer keeps its elements in the
// secure heap (out of core files) and zeroes every element it gives up (on
// clear, shrink, replacement and destruction). Copies are explicit, through
// assign.
template <typename T>
class MBufT {
 public:
  MBufT() = default;
  MBufT(const MBufT&) = delete;
  MBufT& operator=(const MBufT&) = delete;
  MBufT(MBufT&& other) noexcept
      : size_(other.size_),
        data_(other.data_),
        secure_(other.secure_),
        heap_(other.heap_),
        tag_(std::move(other.tag_)) {
    other.size_ = 0;
    other.data_ = nullptr;
    other.heap_ = false;
  }
  // Takes the other's storage and flag; our own storage is wiped first when secure.
  MBufT& operator=(MBufT&& other) noexcept {
    if (this != &other) {
      clear();
      size_ = other.size_;
      data_ = other.data_;
      secure_ = other.secure_;
      heap_ = other.heap_;
      tag_ = std::move(other.tag_);
      other.size_ = 0;
      other.data_ = nullptr;
      other.heap_ = false;
    }
    return *this;
  }
  ~MBufT() { clear(); }

  // Holds srcSize elements copied from src in storage of at least minSize
  // elements. src may point into this buffer's own storage.
  void assign(int32_t srcSize, const T* src, int32_t minSize = 0);
  void assign(const MBufT& other) { assign(other.size_, other.data_); }
  // Changes the size keeping the first elements.
  void resize(int32_t n) { assign(n < size_ ? n : size_, data_, n); }
  // Wipes (when secure) and frees the storage.
  void clear() noexcept;

  // Takes an array allocated with new T[] holding size elements. A secure
  // buffer moves them into the secure heap and wipes the array.
  void adopt(T* data, int32_t size) noexcept;
  // Hands the storage to the caller (who frees it with delete[]) without
  // wiping; storage in the secure heap is copied out first.
  T* release();

  // Storage the buffer has already keeps its place (pointers into it stay
  // good); a secure buffer's next storage comes from the secure heap.
  void setSecure(bool secure) { secure_ = secure; }
  // Moves the storage of a secure buffer into the secure heap now, wiping
  // the old; pointers into the buffer are no longer good.
  void moveToSecureHeap();
  bool secure() const { return secure_; }

  int32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](int32_t i) { return data_[i]; }
  const T& operator[](int32_t i) const { return data_[i]; }

 private:
  void wipe(T* p, int32_t n) noexcept;
  // Storage for n elements: the secure heap's when secure.
  T* allocate(int32_t n, bool& inHeap);
  void freeStorage() noexcept;

  int32_t size_ = 0;
  T* data_ = nullptr;
  bool secure_ = false;
  bool heap_ = false;  // data_ is a block of the secure heap
  [[no_unique_address]] secureHeap::LeakTag tag_;
};

// The byte buffer, the common kind.
using MBuf = MBufT<uint8_t>;
// Buffers of 4-byte elements (pixels, code points).
using MBuf32 = MBufT<uint32_t>;

extern template class MBufT<uint8_t>;
extern template class MBufT<uint32_t>;

// True when both hold the same elements.
template <typename T>
bool operator==(const MBufT<T>& a, const MBufT<T>& b) {
  return a.size() == b.size() &&
         (a.size() == 0 || std::memcmp(a.data(), b.data(), sizeof(T) * a.size()) == 0);
}

}  // namespace plat
