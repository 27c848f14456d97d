#include "vwr/CFeature.h"

#include <algorithm>

#include "plat/LogSrc.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CModule.h"
#include "vwr/CSession.h"

namespace vwr {

namespace {
plat::LogSrc vlog("CFeature");
}

CFeature::CFeature(const char* name, CFeatureMgr* manager) : Feature(name, manager) {}

CFeature::~CFeature() {
  while (!modules_.empty()) registerModule(modules_.back().get(), false);
}

CFeatureMgr* CFeature::vwrManager() const { return static_cast<CFeatureMgr*>(manager()); }

void CFeature::enabledChanged() {
  if (CFeatureMgr* mgr = vwrManager()) {
    std::vector<CSession*> sessions = mgr->sessions();
    for (CSession* s : sessions) updateSession(s);
  }
}

void CFeature::sessionChanged(CSession* session, bool added) {
  if (added) {
    updateSession(session);
  } else if (CModule* m = findModule(session)) {
    registerModule(m, false);
  }
}

void CFeature::updateSession(CSession* session) {
  CModule* m = findModule(session);
  if (isEnabled() && !m) {
    try {
      createModule(session);
    } catch (const plat::Exception& e) {
      vlog.error("%s: no module for the session: %s", name(), e.msg());
    }
  } else if (!isEnabled() && m) {
    registerModule(m, false);
  }
}

void CFeature::registerModule(std::unique_ptr<CModule> module) {
  CModule* m = module.get();
  modules_.push_back(std::move(module));
  m->session()->registerModule(m, true);
}

void CFeature::registerModule(CModule* module, bool add) {
  if (add) {
    registerModule(std::unique_ptr<CModule>(module));
    return;
  }
  auto it = std::find_if(modules_.begin(), modules_.end(),
                         [&](const std::unique_ptr<CModule>& p) { return p.get() == module; });
  if (it == modules_.end()) return;
  module->session()->registerModule(module, false);
  // Out of the list before it goes, so a destructor that looks finds nothing.
  std::unique_ptr<CModule> owned = std::move(*it);
  modules_.erase(it);
}

CModule* CFeature::findModule(CSession* session) const {
  for (const auto& m : modules_)
    if (m->session() == session) return m.get();
  return nullptr;
}

}  // namespace vwr
