/*
 * Manages an array that lives either in new[] memory or in the secure heap; heap_ records which,
 * and so how it must be freed. assign() does the resizing and copying, and secure buffers wipe
 * elements before giving them up. The member bodies are here, so a further element type needs its
 * own instantiation at the end.
 */
#include "plat/MBuf.h"

#include "plat/SecureHeap.h"
#include "plat/StrUtil.h"

namespace plat {

template <typename T>
void MBufT<T>::wipe(T* p, int32_t n) noexcept {
  if (p && n > 0) secureZero(p, sizeof(T) * static_cast<size_t>(n));
}

template <typename T>
void MBufT<T>::assign(int32_t srcSize, const T* src, int32_t minSize) {
  // A null src still yields minSize elements. Those beyond srcSize are not set: growing from 4 to
  // 10 leaves six without a defined value.
  if (srcSize < 0 || !src) srcSize = 0;
  int32_t newSize = minSize > srcSize ? minSize : srcSize;
  if (newSize < 0) newSize = 0;

  // Small buffers and moderate shrinks keep their storage, so repeated small
  // resizes do not allocate.
  if (newSize <= size_ && (size_ < 128 || newSize >= size_ / 2)) {
    if (srcSize > 0 && src != data_) std::memmove(data_, src, sizeof(T) * srcSize);
    if (secure_) wipe(data_ + newSize, size_ - newSize);
    size_ = newSize;
    return;
  }

  bool inHeap = false;
  T* fresh = newSize > 0 ? allocate(newSize, inHeap) : nullptr;
  // Copied before the old storage is wiped and freed, as src may point into it.
  if (srcSize > 0) std::memcpy(fresh, src, sizeof(T) * srcSize);
  if (secure_) wipe(data_, size_);
  freeStorage();
  data_ = fresh;
  heap_ = inHeap;
  size_ = newSize;
}

template <typename T>
T* MBufT<T>::allocate(int32_t n, bool& inHeap) {
  inHeap = secure_;
  if (!secure_) return new T[n];
  return static_cast<T*>(secureHeap::allocate(sizeof(T) * static_cast<size_t>(n), &tag_));
}

template <typename T>
void MBufT<T>::freeStorage() noexcept {
  if (heap_)
    secureHeap::release(data_);
  else
    delete[] data_;
  data_ = nullptr;
  heap_ = false;
}

template <typename T>
void MBufT<T>::moveToSecureHeap() {
  if (!secure_ || heap_ || !data_) return;
  T* ordinary = data_;
  bool inHeap = false;
  // If this throws, the buffer is still unchanged, which adopt() relies on.
  T* fresh = allocate(size_, inHeap);
  std::memcpy(fresh, ordinary, sizeof(T) * size_);
  wipe(ordinary, size_);
  delete[] ordinary;
  data_ = fresh;
  heap_ = inHeap;
}

template <typename T>
T* MBufT<T>::release() {
  T* p = data_;
  if (heap_) {
    // The caller uses delete[], which cannot free a secure heap block.
    p = new T[size_ > 0 ? size_ : 1];
    if (size_ > 0) std::memcpy(p, data_, sizeof(T) * size_);
    secureHeap::release(data_);
  }
  data_ = nullptr;
  heap_ = false;
  size_ = 0;
  return p;
}

template <typename T>
void MBufT<T>::clear() noexcept {
  if (secure_) wipe(data_, size_);
  freeStorage();
  size_ = 0;
}

template <typename T>
void MBufT<T>::adopt(T* data, int32_t size) noexcept {
  // Clearing here would free the very array being adopted.
  if (data == data_) {
    size_ = data ? size : 0;
    return;
  }
  clear();
  data_ = data;
  size_ = data ? size : 0;
  // Into the secure heap; without room there the array is kept as it is.
  try {
    moveToSecureHeap();
  } catch (...) {
  }
}

template class MBufT<uint8_t>;
template class MBufT<uint32_t>;

}  // namespace plat
