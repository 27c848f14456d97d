#include "feature/FeatureManager.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "feature/Feature.h"
#include "plat/LogSrc.h"

namespace feature {

namespace {
plat::LogSrc vlog("FeatureMgr");
}

FeatureManager::FeatureManager() = default;

FeatureManager::~FeatureManager() {
  // Each deletion unregisters the feature before the next is taken.
  while (!features_.empty()) {
    std::unique_ptr<Feature> last(features_.back());
    last.reset();
  }
}

void FeatureManager::registerFeature(Feature* feature, bool add) {
  if (add)
    features_.push_back(feature);
  else
    features_.erase(std::remove(features_.begin(), features_.end(), feature), features_.end());
}

void FeatureManager::enableFeature(const char* name, bool enable) {
  if (Feature* f = findFeature(name))
    f->setEnabled(enable);
  else
    vlog.error("Cannot enable unknown feature: %s", name);
}

Feature* FeatureManager::findFeature(const char* name) const {
  for (Feature* f : features_)
    if (std::strcmp(f->name(), name) == 0) return f;
  return nullptr;
}

void FeatureManager::setAllEnabled(bool enable) {
  std::vector<Feature*> features = features_;
  for (Feature* f : features) f->setEnabled(enable);
}

}  // namespace feature
