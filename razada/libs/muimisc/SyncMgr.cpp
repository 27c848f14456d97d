#include "muimisc/SyncMgr.h"

#include "mui/MuElement.h"
#include "muimisc/Sync.h"
#include "plat/ConfigParameter.h"

namespace muimisc {

SyncMgr::SyncMgr(plat::Configuration* configuration, uint32_t priority)
    : configuration_(configuration), priority_(priority) {}

SyncMgr::~SyncMgr() {
  for (auto& [element, binding] : bindings_) binding->detach();
}

void SyncMgr::refresh(mui::MuElement* except) {
  for (auto& [element, binding] : bindings_) {
    if (element == except) continue;
    binding->load();
    element->setLocked(binding->isLocked());
  }
}

void SyncMgr::onChanged(mui::MuElement* element) {
  auto it = bindings_.find(element);
  if (it != bindings_.end()) it->second->store();
}

bool SyncMgr::anyLocked() {
  for (auto& [element, binding] : bindings_)
    if (binding->isLocked()) return true;
  return false;
}

void SyncMgr::add(Sync* binding, bool reg) {
  mui::MuElement* key = binding->element();
  auto it = bindings_.find(key);
  if (reg) {
    // The binding it replaces stays with its owner but no longer knows this
    // manager, so its destruction cannot unbind the new one or outlive us.
    if (it != bindings_.end() && it->second != binding) it->second->detach();
    bindings_[key] = binding;
  } else if (it != bindings_.end() && it->second == binding) {
    bindings_.erase(it);
  }
}

plat::String SyncMgr::lowerValue(const plat::ConfigParameter* parameter) const {
  plat::ConfigParameter::ValueStrs values = parameter->getValueStrs();
  auto it = values.lower_bound(int(priority_));
  if (it == values.begin()) return plat::String();
  return std::move(std::prev(it)->second);
}

}  // namespace muimisc
