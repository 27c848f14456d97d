#pragma once

#include <utility>

namespace plat {

struct DefaultDeleter {
  template <typename T>
  void operator()(T* p) const {
    delete p;
  }
};

// A shared owning pointer without a count: all holders of one object form a
// ring, and the holder that leaves the ring last deletes the object. Rings are
// not locked; all holders of one object belong to one thread at a time.
template <typename T, typename Deleter = DefaultDeleter>
class SharedPtr {
 public:
  SharedPtr() noexcept : next_(this), prev_(this) {}
  explicit SharedPtr(T* object) noexcept : obj_(object), next_(this), prev_(this) {}
  SharedPtr(const SharedPtr& other) noexcept : next_(this), prev_(this) { join(other); }
  SharedPtr(SharedPtr&& other) noexcept : next_(this), prev_(this) {
    join(other);
    other.leave();
  }
  ~SharedPtr() { reset(); }

  SharedPtr& operator=(const SharedPtr& other) noexcept {
    if (&other != this && other.obj_ != obj_) {
      T* old = obj_;
      bool last = leave();
      join(other);
      if (last && old) Deleter()(old);
    }
    return *this;
  }
  SharedPtr& operator=(SharedPtr&& other) noexcept {
    if (&other != this) {
      *this = other;
      if (other.obj_ == obj_) other.leave();
    }
    return *this;
  }

  // Leaves the ring (deleting the object when last) and holds nothing.
  void reset() noexcept {
    T* old = obj_;
    if (leave() && old) Deleter()(old);
  }
  // Leaves the ring and becomes the lone holder of a new object.
  void reset(T* object) noexcept {
    if (object == obj_) return;
    reset();
    obj_ = object;
  }

  T* get() const noexcept { return obj_; }
  T* operator->() const noexcept { return obj_; }
  T& operator*() const noexcept { return *obj_; }
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  // True when no other holder shares the object.
  bool unique() const noexcept { return next_ == this; }

 private:
  void join(const SharedPtr& other) noexcept {
    obj_ = other.obj_;
    if (!obj_) return;
    // Link in right after the source.
    SharedPtr* src = const_cast<SharedPtr*>(&other);
    next_ = src->next_;
    prev_ = src;
    src->next_->prev_ = this;
    src->next_ = this;
  }
  // Unlinks and empties this holder; answers whether it was the last one.
  bool leave() noexcept {
    bool last = next_ == this;
    next_->prev_ = prev_;
    prev_->next_ = next_;
    next_ = prev_ = this;
    obj_ = nullptr;
    return last;
  }

  T* obj_ = nullptr;
  SharedPtr* next_;
  SharedPtr* prev_;
};

template <typename T, typename D>
bool operator==(const SharedPtr<T, D>& a, const SharedPtr<T, D>& b) {
  return a.get() == b.get();
}

}  // namespace plat
