#pragma once

#include <vector>

#include "plat/String.h"

namespace feature {

class FeatureManager;

// A named part of the application that is switched on and off as a whole.
// It registers with its manager for its whole life and starts disabled.
class Feature {
 public:
  class Observer {
   public:
    virtual void featureChanged(Feature* feature) = 0;
    virtual ~Observer();
  };

  Feature(const char* name, FeatureManager* manager);
  virtual ~Feature();
  Feature(const Feature&) = delete;
  Feature& operator=(const Feature&) = delete;

  // A subclass may answer false to refuse being enabled.
  virtual bool isEnabled() { return enabled_; }

  // Enabling: the feature reacts before its observers; disabling (or a
  // refused enabling): the observers hear first.
  void setEnabled(bool enable);
  // Observers are not owned and must leave before they go. Removal drops
  // every occurrence.
  void registerObserver(Observer* observer, bool add);

  const char* name() const { return name_.c_str(); }
  FeatureManager* manager() const { return manager_; }

 protected:
  virtual void enabledChanged() {}

 private:
  FeatureManager* manager_;
  plat::String name_;
  std::vector<Observer*> observers_;
  bool enabled_ = false;
};

}  // namespace feature
