#pragma once

#include <vector>

namespace feature {

class Feature;

// Every feature of the application in registration order. Features still
// registered when the manager goes are deleted, the newest first.
class FeatureManager {
 public:
  FeatureManager();
  virtual ~FeatureManager();
  FeatureManager(const FeatureManager&) = delete;
  FeatureManager& operator=(const FeatureManager&) = delete;

  // Add appends; removal drops every occurrence.
  void registerFeature(Feature* feature, bool add);
  // Switches the first feature of that name; an unknown name is logged.
  virtual void enableFeature(const char* name, bool enable);
  // The first registered feature of that name, or null.
  Feature* findFeature(const char* name) const;
  void setAllEnabled(bool enable);

  const std::vector<Feature*>& features() const { return features_; }

 private:
  std::vector<Feature*> features_;
};

}  // namespace feature
