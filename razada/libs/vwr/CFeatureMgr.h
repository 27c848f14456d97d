#pragma once

#include <cstdio>
#include <vector>

#include "feature/FeatureManager.h"

namespace plat {
class Configuration;
}

namespace vwr {

class CFeature;
class CSession;

// The application's features and its live sessions. The process has one.
class CFeatureMgr : public feature::FeatureManager {
 public:
  CFeatureMgr();
  ~CFeatureMgr() override;

  // The process's manager, or null.
  static CFeatureMgr* inst();

  // Adds or removes a live session; every feature makes or deletes its
  // module for it.
  void registerSession(CSession* session, bool add);
  const std::vector<CSession*>& sessions() const { return sessions_; }

  // The command line through every feature: the arguments used at the
  // cursor, 0 when no feature knows it.
  int handleCommandLineArg(const char* const* cursor);
  void printCommandUsage(FILE* out, bool all);
  void registerParameters(plat::Configuration& config);
  void start();

  std::vector<CFeature*> vwrFeatures() const;

 private:
  std::vector<CSession*> sessions_;
};

}  // namespace vwr
