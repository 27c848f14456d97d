#include "feature/Feature.h"

#include <algorithm>

#include "feature/FeatureManager.h"
#include "plat/LogSrc.h"

namespace feature {

namespace {
plat::LogSrc vlog("Feature");
}

Feature::Observer::~Observer() = default;

Feature::Feature(const char* name, FeatureManager* manager) : manager_(manager), name_(name) {
  if (manager_) manager_->registerFeature(this, true);
}

Feature::~Feature() {
  if (manager_) manager_->registerFeature(this, false);
}

void Feature::setEnabled(bool enable) {
  if (enabled_ == enable) return;
  enabled_ = enable;
  const bool on = isEnabled();
  vlog.debug("%s %s%s", enable ? "Enable" : "Disable", name_.c_str(),
             enable && !on ? " (failed)" : "");
  if (on) enabledChanged();
  // A copy: an observer that leaves during the walk must not upset it.
  std::vector<Observer*> observers = observers_;
  for (Observer* o : observers) o->featureChanged(this);
  if (!on) enabledChanged();
}

void Feature::registerObserver(Observer* observer, bool add) {
  if (add)
    observers_.push_back(observer);
  else
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

}  // namespace feature
