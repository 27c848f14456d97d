#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace rtp {

// A list that keeps its first N elements inside itself and moves to the heap
// only beyond them, so that reading a usual RTCP datagram allocates nothing.
// Unlike plat::SmallVector it holds any movable type (texts included).
template <typename T, size_t N>
class InlineList {
  static_assert(N > 0);

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  InlineList() = default;
  InlineList(const InlineList&) = delete;
  InlineList& operator=(const InlineList&) = delete;
  InlineList(InlineList&& other) noexcept { takeFrom(other); }
  InlineList& operator=(InlineList&& other) noexcept {
    if (this != &other) {
      release();
      takeFrom(other);
    }
    return *this;
  }
  ~InlineList() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool onHeap() const { return data_ != inlineData(); }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  T* data() { return data_; }
  const T* data() const { return data_; }

  void reserve(size_t n) {
    if (n > capacity_) grow(n);
  }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) [[unlikely]]
      grow(capacity_ * 2);
    T* p;
    // A class is default-initialised: its own initialisers set it, with no
    // zeroing of the whole object first (inline lists are large).
    if constexpr (sizeof...(Args) == 0 && std::is_class_v<T>)
      p = new (data_ + size_) T;
    else
      p = new (data_ + size_) T(std::forward<Args>(args)...);
    size_++;
    return *p;
  }
  void push_back(T value) { emplace_back(std::move(value)); }
  void clear() {
    for (size_t i = 0; i < size_; i++) data_[i].~T();
    size_ = 0;
  }

  std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }
  bool operator==(const std::vector<T>& v) const {
    if (v.size() != size_) return false;
    for (size_t i = 0; i < size_; i++)
      if (!(data_[i] == v[i])) return false;
    return true;
  }

 private:
  T* inlineData() { return reinterpret_cast<T*>(storage_); }
  const T* inlineData() const { return reinterpret_cast<const T*>(storage_); }

  void grow(size_t n) {
    T* fresh = static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
    for (size_t i = 0; i < size_; i++) {
      new (fresh + i) T(std::move(data_[i]));
      data_[i].~T();
    }
    freeBlock();
    data_ = fresh;
    capacity_ = n;
  }
  void freeBlock() {
    if (onHeap()) ::operator delete(data_, std::align_val_t(alignof(T)));
  }
  void release() {
    clear();
    freeBlock();
    data_ = inlineData();
    capacity_ = N;
  }
  // Expects this list empty and inline.
  void takeFrom(InlineList& other) {
    if (other.onHeap()) {
      data_ = other.data_;
      capacity_ = other.capacity_;
      size_ = other.size_;
      other.data_ = other.inlineData();
      other.capacity_ = N;
      other.size_ = 0;
      return;
    }
    for (size_t i = 0; i < other.size_; i++) new (data_ + i) T(std::move(other.data_[i]));
    size_ = other.size_;
    other.clear();
  }

  alignas(T) unsigned char storage_[N * sizeof(T)];
  T* data_ = inlineData();
  size_t size_ = 0;
  size_t capacity_ = N;
};

}  // namespace rtp
