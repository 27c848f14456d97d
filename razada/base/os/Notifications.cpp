#include "os/Notifications.h"

#include <algorithm>
#include <cstring>

#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace os {

namespace {
plat::LogSrc vlog("osNSUtil");
}  // namespace

NotificationObserver::~NotificationObserver() = default;

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  static LocalNotificationCenter center;
  return center;
}

void LocalNotificationCenter::addObserver(NotificationObserver* observer, const char* name,
                                          const void* object) {
  if (!observer || !name) return;
  entries_.push_back({observer, plat::String(name), object, nextSerial_++});
}

void LocalNotificationCenter::removeObserver(NotificationObserver* observer) {
  std::erase_if(entries_, [&](const Entry& e) { return e.observer == observer; });
}

void LocalNotificationCenter::post(const char* name, const void* object) {
  if (!name) return;
  std::vector<uint64_t> due;
  for (const Entry& e : entries_)
    if (std::strcmp(e.name.get(), name) == 0 && (!e.object || e.object == object))
      due.push_back(e.serial);
  Notification n{name, object};
  for (uint64_t serial : due) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.serial == serial; });
    if (it != entries_.end()) it->observer->observe(n);
  }
}

NotificationCallback::~NotificationCallback() = default;

NotificationRegister::NotificationRegister(NotificationCallback* callback,
                                           NotificationCenter& center, const char* name)
    : callback_(callback), center_(center) {
  if (name) center_.addObserver(this, name, nullptr);
}

NotificationRegister::~NotificationRegister() { center_.removeObserver(this); }

void NotificationRegister::addName(const char* name, const void* object) {
  center_.addObserver(this, name, object);
}

void NotificationRegister::observe(const Notification& notification) {
  if (!callback_) return;
  try {
    callback_->notification(*this, notification);
  } catch (const plat::Exception& e) {
    vlog.error("Unhandled exception: %s", e.msg());
  }
}

AutoreleasePool::~AutoreleasePool() = default;

}  // namespace os
