#include "plat/MBuf.h"

#include "plat/StrUtil.h"

namespace plat {

template <typename T>
void MBufT<T>::wipe(T* p, int32_t n) noexcept {
  if (p && n > 0) secureZero(p, sizeof(T) * static_cast<size_t>(n));
}

template <typename T>
void MBufT<T>::assign(int32_t srcSize, const T* src, int32_t minSize) {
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

  T* fresh = newSize > 0 ? new T[newSize] : nullptr;
  if (srcSize > 0) std::memcpy(fresh, src, sizeof(T) * srcSize);
  if (secure_) wipe(data_, size_);
  delete[] data_;
  data_ = fresh;
  size_ = newSize;
}

template <typename T>
void MBufT<T>::clear() noexcept {
  if (secure_) wipe(data_, size_);
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
}

template <typename T>
void MBufT<T>::adopt(T* data, int32_t size) noexcept {
  if (data == data_) {
    size_ = data ? size : 0;
    return;
  }
  clear();
  data_ = data;
  size_ = data ? size : 0;
}

template class MBufT<uint8_t>;
template class MBufT<uint32_t>;

}  // namespace plat
