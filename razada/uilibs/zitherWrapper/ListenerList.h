#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ztw {

// The registration of one listener: while it lives, the listener is called;
// destroying it (or cancel()) ends the registration, so a listener whose
// owner has gone is never called. It may outlive the list it came from.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::move(other.cancel_)) {
    other.cancel_ = nullptr;
  }
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::move(other.cancel_);
      other.cancel_ = nullptr;
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  void cancel() {
    std::function<void()> c = std::move(cancel_);
    cancel_ = nullptr;
    if (c) c();
  }
  bool active() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

// Listeners called in registration order. A listener may add or remove
// listeners (itself included) while the list is being walked: one added then
// is first called by the next notification, one removed then is not called
// again, not even later in the same walk.
template <typename... Args>
class ListenerList {
 public:
  using Listener = std::function<void(Args...)>;

  ListenerList() = default;
  ListenerList(const ListenerList&) = delete;
  ListenerList& operator=(const ListenerList&) = delete;
  ~ListenerList() {
    // Registrations that outlive the list end quietly.
    for (auto& e : state_->entries) e->live = false;
  }

  [[nodiscard]] Subscription add(Listener listener) {
    auto entry = std::make_shared<Entry>(Entry{std::move(listener), true});
    state_->entries.push_back(entry);
    std::weak_ptr<State> weakState = state_;
    std::weak_ptr<Entry> weakEntry = entry;
    return Subscription([weakState, weakEntry] {
      std::shared_ptr<Entry> e = weakEntry.lock();
      if (!e) return;
      e->live = false;
      if (std::shared_ptr<State> s = weakState.lock())
        s->entries.erase(std::remove(s->entries.begin(), s->entries.end(), e), s->entries.end());
    });
  }

  void notify(Args... args) const {
    // A snapshot keeps each entry (and its function) alive while it runs.
    std::vector<std::shared_ptr<Entry>> snapshot = state_->entries;
    for (const auto& e : snapshot)
      if (e->live) e->listener(args...);
  }

  size_t size() const { return state_->entries.size(); }

 private:
  struct Entry {
    Listener listener;
    bool live;
  };
  struct State {
    std::vector<std::shared_ptr<Entry>> entries;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace ztw
