#pragma once

#include <cstdio>

#include "vwr/CFeature.h"

namespace cmisc {
class CFeatureUserPasswd;
}

namespace pubKey {

// "PubkeyAuth": authentication method 3 in every session, through a
// CModulePubkeyAuth each; the connection parameter AuthCertificate; and
// "-cert list" (or "-certificate list"), which prints the keys of both
// stores and ends the program while the command line is read, before any
// window opens. Made after "UserPasswd", which it is given.
class CFeaturePubkeyAuth : public vwr::CFeature {
 public:
  CFeaturePubkeyAuth(vwr::CFeatureMgr* manager, cmisc::CFeatureUserPasswd* userPasswd);
  ~CFeaturePubkeyAuth() override;

  // AuthCertificate goes into the "Connection" child when there is one.
  void registerParameters(plat::Configuration& config) override;
  // Throws plat::BadCmdLineArg for a missing, empty or unknown value.
  int handleCommandLineArg(const char* const* cursor) override;
  void printCommandUsage(FILE* out, bool all) override;

 protected:
  void createModule(vwr::CSession* session) override;

 private:
  cmisc::CFeatureUserPasswd* userPasswd_;
};

}  // namespace pubKey
