#pragma once

#include <type_traits>
#include <utility>

namespace plat {

// The ring links of SharedPtr, shared by holders of related types.
struct SharedPtrLink {
  SharedPtrLink* next_;
  SharedPtrLink* prev_;
};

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
class SharedPtr : private SharedPtrLink {
 public:
  SharedPtr() noexcept : SharedPtrLink{this, this} {}
  explicit SharedPtr(T* object) noexcept : SharedPtrLink{this, this}, obj_(object) {}
  SharedPtr(const SharedPtr& other) noexcept : SharedPtrLink{this, this} { join(other); }
  SharedPtr(SharedPtr&& other) noexcept : SharedPtrLink{this, this} {
    join(other);
    other.leave();
  }
  // Joins the ring of a holder of a related type, seeing its object as a T
  // (a base class, or a derived one the caller has checked). Whichever holder
  // is last deletes the object through its own type, so the classes need a
  // virtual destructor.
  template <typename U>
  SharedPtr(const SharedPtr<U, Deleter>& other, T* object) noexcept : SharedPtrLink{this, this} {
    joinLinks(const_cast<SharedPtr<U, Deleter>&>(other), object);
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharedPtr(const SharedPtr<U, Deleter>& other) noexcept : SharedPtr(other, other.get()) {}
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
  template <typename U, typename D>
  friend class SharedPtr;

  void join(const SharedPtr& other) noexcept {
    joinLinks(const_cast<SharedPtr&>(other), other.obj_);
  }
  template <typename U>
  void joinLinks(SharedPtr<U, Deleter>& other, T* object) noexcept {
    obj_ = object;
    if (!obj_ || !other.get()) {
      obj_ = nullptr;
      return;
    }
    // Link in right after the source.
    SharedPtrLink* src = static_cast<SharedPtrLink*>(&other);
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
};

template <typename T, typename D>
bool operator==(const SharedPtr<T, D>& a, const SharedPtr<T, D>& b) {
  return a.get() == b.get();
}

}  // namespace plat
