#pragma once

#include <cstdint>
#include <map>

#include "plat/String.h"

namespace mui {
class MuElement;
}
namespace plat {
class ConfigParameter;
class Configuration;
}  // namespace plat

namespace muimisc {

class Sync;

// The bindings of one page: reloads its controls from their parameters,
// writes a changed control back at the page's write priority, and tells
// which controls a higher priority (a policy) locks.
class SyncMgr {
 public:
  SyncMgr(plat::Configuration* configuration, uint32_t priority);
  // Detaches every binding; deletes none (their creators own them).
  virtual ~SyncMgr();
  SyncMgr(const SyncMgr&) = delete;
  SyncMgr& operator=(const SyncMgr&) = delete;

  virtual void setConfiguration(plat::Configuration* configuration) {
    configuration_ = configuration;
  }
  // Loads every binding but the one of except (the control the user is
  // typing in) and sets its control's locked state.
  virtual void refresh(mui::MuElement* except);
  // Stores the binding of element, when it has one.
  virtual void onChanged(mui::MuElement* element);
  virtual bool anyLocked();

  // Enters the binding under its control, replacing (and detaching) an
  // earlier one; with reg false erases its entry when it still holds it.
  void add(Sync* binding, bool reg);
  // The value text at the highest priority below this manager's, or null:
  // what the parameter would be without this page's own setting.
  plat::String lowerValue(const plat::ConfigParameter* parameter) const;

  plat::Configuration* configuration() const { return configuration_; }
  uint32_t priority() const { return priority_; }
  const std::map<mui::MuElement*, Sync*>& bindings() const { return bindings_; }

 private:
  plat::Configuration* configuration_;
  uint32_t priority_;
  std::map<mui::MuElement*, Sync*> bindings_;
};

}  // namespace muimisc
