#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "feature/Feature.h"

namespace plat {
class Configuration;
}

namespace vwr {

class CFeatureMgr;
class CModule;
class CSession;

// A viewer feature: while enabled it has one module in every live session,
// which it makes, owns and deletes.
class CFeature : public feature::Feature {
 public:
  CFeature(const char* name, CFeatureMgr* manager);
  ~CFeature() override;

  // Once, when the application starts.
  virtual void start() {}
  virtual void registerParameters(plat::Configuration& config) {}
  // The number of arguments used at the cursor, 0 when it is not ours.
  virtual int handleCommandLineArg(const char* const* cursor) { return 0; }
  virtual void printCommandUsage(FILE* out, bool all) {}
  // Sessions ask their newest module first; a feature whose connector must
  // be asked before every other (a connection the process was handed) says
  // so here, and its module is placed first whatever the feature's slot.
  virtual bool connectsFirst() const { return false; }
  // A session came or went: make or delete this feature's module for it.
  virtual void sessionChanged(CSession* session, bool added);
  // Makes the module of an enabled feature that has none, deletes that of
  // a disabled one.
  void updateSession(CSession* session);

  // add: the feature takes the module and registers it with its session;
  // otherwise the module leaves its session and is deleted.
  void registerModule(std::unique_ptr<CModule> module);
  void registerModule(CModule* module, bool add);
  CModule* findModule(CSession* session) const;
  CFeatureMgr* vwrManager() const;

 protected:
  void enabledChanged() override;
  // Makes this feature's module for the session with registerModule; a
  // feature without modules leaves it empty.
  virtual void createModule(CSession* session) {}

 private:
  std::vector<std::unique_ptr<CModule>> modules_;
};

}  // namespace vwr
