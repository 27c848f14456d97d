#pragma once

#include <cstdint>

namespace mui {

class MuElement;

// Event kinds of the toolkit.
enum : uint32_t {
  kEventChanged = 0,
  kEventActivated = 1,
  kEventDoubleClicked = 2,
  kEventDialogClosed = 3,
  kEventDialogBecameKey = 4,
  kEventDialogResignedKey = 5,
  kEventDialogLaidOut = 6,
  kEventAppearanceChanged = 7,
};

// Receives element events. The default notify dispatches the common kinds;
// observers of the other kinds override notify itself.
class MuObserver {
 public:
  virtual void notify(MuElement* source, uint32_t kind);
  virtual void onActivate(MuElement* source) {}
  virtual void onChange(MuElement* source) {}
  virtual void onDialogClosed(MuElement* dialog) {}
  virtual void onDialogLaidOut(MuElement* dialog) {}
  virtual ~MuObserver() = default;
};

// Observes an element for its own lifetime.
class ScopedObserver {
 public:
  ScopedObserver(MuElement* element, MuObserver* observer);
  ~ScopedObserver();
  ScopedObserver(const ScopedObserver&) = delete;
  ScopedObserver& operator=(const ScopedObserver&) = delete;

 private:
  MuElement* element_;
  MuObserver* observer_;
};

}  // namespace mui
