#include "pubKey/session/CFeaturePubkeyAuth.h"

#include <strings.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/PlatStrings.h"
#include "pubKey/CertificateUsername.h"
#include "pubKey/PubkeyStrings.h"
#include "pubKey/session/CModulePubkeyAuth.h"
#include "pubKey/vwr/unix/AuthkeyStoreFiles.h"
#include "pubKey/vwr/unix/AuthkeyStorePkcs11.h"
#include "pubKey/vwr/unix/Pkcs11Api.h"
#include "vwr/CSession.h"

namespace pubKey {

namespace {

plat::LogSrc vlog("CFeaturePubkeyAuth");
plat::RegisterStrings gPlatStrings;
RegisterStrings gRegister;

[[noreturn]] void badCmdLine(const char* id, const char* arg) {
  loc::FmtArgs args(arg);
  plat::DString first(plat::DString::LocFmt{}, LOC_RAW(id), args.head());
  plat::DString text("%s  %s", first.c_str(), LOC_TEXT("plat_run_with_help"));
  throw plat::BadCmdLineArg(text.c_str());
}

// The stores "-cert" works on: no session, so nothing is ever asked.
AuthkeyStoreMulti commandStores() {
  return AuthkeyStoreMulti(std::make_unique<AuthkeyStoreFiles>(),
                           std::make_unique<AuthkeyStorePkcs11>());
}

}  // namespace

CFeaturePubkeyAuth::CFeaturePubkeyAuth(vwr::CFeatureMgr* manager,
                                       cmisc::CFeatureUserPasswd* userPasswd)
    : CFeature("PubkeyAuth", manager), userPasswd_(userPasswd) {}

CFeaturePubkeyAuth::~CFeaturePubkeyAuth() = default;

void CFeaturePubkeyAuth::registerParameters(plat::Configuration& config) {
  plat::Configuration* target = &config;
  for (plat::Configuration* child : config.children())
    if (!strcasecmp(child->getName(), "Connection")) target = child;
  if (!target->find(kAuthCertificateParam, false))
    target->newStringParam(kAuthCertificateParam, "pubKey_param_authpublickey",
                           kAuthCertificateAuto);
  // The stores' parameters exist before the command line is read, so that
  // "Pkcs11Lib=..." may come before "-cert list".
  pkcs11LibParam();
  pkcs11LoginParam();
  certificateUsernameParam();
}

int CFeaturePubkeyAuth::handleCommandLineArg(const char* const* cursor) {
  const char* option = cursor[0];
  if (strcasecmp(option, "-cert") != 0 && strcasecmp(option, "-certificate") != 0) return 0;
  const char* value = cursor[1];
  if (!value || !value[0]) badCmdLine("plat_missing_argument", option);
  const bool list = !strcasecmp(value, "list");
  if (list) {
    // Parameters after the command count as they would before it (the
    // PKCS #11 library to list); anything else is no part of a listing.
    plat::Configuration& config = *plat::Configuration::global();
    for (const char* const* a = cursor + 2; *a; ++a)
      if (!config.consumeArg(a)) badCmdLine("plat_bad_argument", config.shownArg(*a).c_str());
  }
  AuthkeyStoreMulti stores = commandStores();
  try {
    if (list) {
      std::vector<AuthkeyListEntry> entries;
      stores.listKeys(entries);
      for (const AuthkeyListEntry& e : entries) std::printf("%s\n", e.toText().c_str());
    } else {
      std::vector<plat::String> args;
      for (const char* const* a = cursor + 1; *a; ++a) args.emplace_back(*a);
      if (!stores.handleCommand(args)) badCmdLine("plat_bad_argument", value);
    }
  } catch (const plat::DynamicFnLoadFailed& e) {
    // The loader's words name a function, not the setting a person got wrong.
    vlog.error("%s", e.msg());
    const plat::String path = pkcs11LibParam().getValueStr();
    loc::FmtArgs args(path.c_str());
    plat::DString text(plat::DString::LocFmt{}, LOC_RAW("pubKey_pkcs11_bad_lib_path"), args.head());
    throw plat::Exception(text.c_str());
  }
  // Done: the interface is not for this run.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

void CFeaturePubkeyAuth::printCommandUsage(FILE* out, bool all) {
  if (!isEnabled()) return;
  commandStores().printUsage(out, all);
}

void CFeaturePubkeyAuth::createModule(vwr::CSession* session) {
  // A session's own registry starts without the parameter: it takes the
  // value the session was made with, else the application's.
  plat::Configuration& config = session->config();
  if (!config.find(kAuthCertificateParam)) {
    config.newStringParam(kAuthCertificateParam, "pubKey_param_authpublickey",
                          kAuthCertificateAuto);
    const plat::ConfigParameter* source = session->creationConfig().find(kAuthCertificateParam);
    if (!source) source = plat::Configuration::global()->find(kAuthCertificateParam);
    if (source) config.find(kAuthCertificateParam)->copyValues(*source);
    session->applyRecordField(kAuthCertificateParam);
  }
  registerModule(std::make_unique<CModulePubkeyAuth>(session, userPasswd_));
}

}  // namespace pubKey
