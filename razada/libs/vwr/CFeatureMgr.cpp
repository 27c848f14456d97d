#include "vwr/CFeatureMgr.h"

#include <algorithm>

#include "vwr/CFeature.h"
#include "vwr/CModule.h"
#include "vwr/CSession.h"

namespace vwr {

namespace {
CFeatureMgr* gInstance = nullptr;
}

CFeatureMgr::CFeatureMgr() { gInstance = this; }

CFeatureMgr::~CFeatureMgr() {
  if (gInstance == this) gInstance = nullptr;
}

CFeatureMgr* CFeatureMgr::inst() { return gInstance; }

std::vector<CFeature*> CFeatureMgr::vwrFeatures() const {
  std::vector<CFeature*> out;
  for (feature::Feature* f : features())
    if (auto* v = dynamic_cast<CFeature*>(f)) out.push_back(v);
  return out;
}

void CFeatureMgr::registerSession(CSession* session, bool add) {
  if (add) {
    if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end())
      sessions_.push_back(session);
  } else {
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
  }
  const std::vector<CFeature*> features = vwrFeatures();
  for (CFeature* f : features) f->sessionChanged(session, add);
  if (!add) return;
  // Modules are asked newest first: those that must connect first are
  // registered again, after all the others.
  for (CFeature* f : features) {
    if (!f->connectsFirst()) continue;
    if (CModule* m = f->findModule(session)) {
      session->registerModule(m, false);
      session->registerModule(m, true);
    }
  }
}

int CFeatureMgr::handleCommandLineArg(const char* const* cursor) {
  for (CFeature* f : vwrFeatures())
    if (int n = f->handleCommandLineArg(cursor)) return n;
  return 0;
}

void CFeatureMgr::printCommandUsage(FILE* out, bool all) {
  for (CFeature* f : vwrFeatures()) f->printCommandUsage(out, all);
}

void CFeatureMgr::registerParameters(plat::Configuration& config) {
  for (CFeature* f : vwrFeatures()) f->registerParameters(config);
}

void CFeatureMgr::start() {
  for (CFeature* f : vwrFeatures()) f->start();
}

}  // namespace vwr
