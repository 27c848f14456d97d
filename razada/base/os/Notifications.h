#pragma once

#include <cstdint>
#include <vector>

#include "plat/String.h"

namespace os {

// A named notification and the object that sent it.
struct Notification {
  const char* name = nullptr;
  const void* object = nullptr;
};

// Told of the notifications a center delivers to it.
class NotificationObserver {
 public:
  virtual ~NotificationObserver();
  virtual void observe(const Notification& notification) = 0;
};

// Where named notifications are posted and delivered, on the posting thread.
class NotificationCenter {
 public:
  virtual ~NotificationCenter();
  // The observer hears notifications of the name from the object (or from
  // any sender when object is null).
  virtual void addObserver(NotificationObserver* observer, const char* name,
                           const void* object) = 0;
  // Forgets every registration of the observer.
  virtual void removeObserver(NotificationObserver* observer) = 0;
  virtual void post(const char* name, const void* object) = 0;

  // The process's center, into which the desktop integration posts.
  static NotificationCenter& defaultCenter();
};

// A center kept in memory. Observers may come and go while a notification
// is being delivered: one removed meanwhile is not told.
class LocalNotificationCenter : public NotificationCenter {
 public:
  void addObserver(NotificationObserver* observer, const char* name, const void* object) override;
  void removeObserver(NotificationObserver* observer) override;
  void post(const char* name, const void* object) override;

 private:
  struct Entry {
    NotificationObserver* observer;
    plat::String name;
    const void* object;
    uint64_t serial;
  };
  std::vector<Entry> entries_;
  uint64_t nextSerial_ = 0;
};

class NotificationRegister;

class NotificationCallback {
 public:
  virtual ~NotificationCallback();
  virtual void notification(NotificationRegister& reg, const Notification& notification) = 0;
};

// Connects a callback to a center for the lifetime of the register. A
// plat::Exception from the callback is logged ("Unhandled exception: %s")
// and goes no further.
class NotificationRegister : private NotificationObserver {
 public:
  // With a name, observes it from any sender at once.
  NotificationRegister(NotificationCallback* callback, NotificationCenter& center,
                       const char* name = nullptr);
  ~NotificationRegister() override;
  NotificationRegister(const NotificationRegister&) = delete;
  NotificationRegister& operator=(const NotificationRegister&) = delete;

  void addName(const char* name, const void* object = nullptr);
  NotificationCenter& center() const { return center_; }

 private:
  void observe(const Notification& notification) override;

  NotificationCallback* callback_;
  NotificationCenter& center_;
};

// A pool of autoreleased objects on macOS; Linux has no such pools, so the
// scope marks where one would be and costs nothing.
class AutoreleasePool {
 public:
  AutoreleasePool() = default;
  ~AutoreleasePool();
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;
};

}  // namespace os
