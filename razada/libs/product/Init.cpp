#include "product/Init.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "loc/FormatArgs.h"
#include "loc/Locales.h"
#include "loc/Localize.h"
#include "os/Accounts.h"
#include "os/AppInfo.h"
#include "os/Env.h"
#include "os/Folders.h"
#include "os/HostInfo.h"
#include "os/LogDestSyslog.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogDestFile.h"
#include "plat/LogSrc.h"
#include "plat/PathName.h"
#include "plat/StrUtil.h"
#include "product/ProductStrings.h"
#include "qvutil/ConfigStore.h"
#include "qvutil/ProductInfo.h"
#include "xml/Writer.h"

namespace product {

const char* const kProductUri = "https://www.tessaly.com";

namespace {

RegisterStrings gRegisterStrings;

plat::StringParameter gProductUri("_ProductUri", "The address of the maker's web site.", "");

struct Dirs {
  plat::String systemConfig;
  plat::String systemConfigOverride;
  plat::String userBase;
  plat::String profile;
  plat::String config;
  plat::String configD;
  plat::String programConfigFile;
};

Dirs& dirs() {
  static Dirs* d = new Dirs;  // read until exit
  return *d;
}

// An environment setting of the caller, which a set-user-ID program does
// not take.
const char* callerEnv(const char* name) {
  if (plat::isSetUidProgram()) return nullptr;
  return std::getenv(name);
}

// A profile folder under the base: "<base>/profiles/<name>" with the name
// made safe as a single folder name. "." and ".." would name "profiles" itself
// or the base above it, so they are refused.
plat::String profileFolder(const char* base, const char* name, const char* variable) {
  plat::String safe = plat::sanitiseFileName(name, '-');
  if (std::strcmp(safe.get(), ".") == 0 || std::strcmp(safe.get(), "..") == 0)
    throw plat::ExceptionFmt("Error: %s \"%s\" is not a valid profile name", variable, name);
  return plat::strFormat("%s/profiles/%s", base, safe.get());
}

void appendEscaped(plat::DString& out, const char* text) {
  xml::EscapeBuffer buf;
  out.append(buf.escape(text));
}

class VersionInfoUpdater : public plat::ParameterChangedCallback {
 public:
  explicit VersionInfoUpdater(const char* docVersion) : docVersion_(docVersion) {}

  void parameterChanged(plat::ConfigParameter*, int) override { rebuild(); }

  void rebuild() {
    qvutil::ProductInfo& info = qvutil::productInfo();
    info.versionLine = makeVersionLine(os::getAppDisplayName(true), info.versionString.c_str(),
                                       processorLabel(), buildDateTime());

    plat::String doc = docVersionOf(docVersion_.get(), info.buildVersion.c_str());
    plat::String ackUrl = plat::strFormat("%s/docs/%s/foss.html", kProductUri, doc.get());

    plat::DString markup;
    for (const char* id : {"product_copyright", "product_trademarks", "product_patents"}) {
      markup.append("<div style=\"text-align:left\">");
      appendEscaped(markup, LOC_TEXT(id));
      markup.append("</div>");
    }
    plat::DString escapedUrl;
    appendEscaped(escapedUrl, ackUrl.get());
    loc::FmtArgs args(escapedUrl.c_str());
    loc::formatArgsAppend(markup, LOC_RAW("product_info_marked_up_fmt"), args.head());
    info.infoMarkup = markup.take();

    char machine[32];
    plat::String osText = os::getOsVersionText();
    info.osLine = plat::strFormat("OS: %s, %s", osText.c_str(), os::getMachineName(machine));

    plat::DString about("%s\n%s\n%s\n%s\n%s\n%s\n%s\n%s", info.versionLine.c_str(),
                        LOC_TEXT("product_copyright"), LOC_TEXT("product_trademarks"),
                        LOC_TEXT("product_patents"), LOC_TEXT("product_further_info"),
                        LOC_TEXT("product_ack_intro"), ackUrl.get(), info.osLine.c_str());
    about.replace("\u00ae", "(R)").replace("\u00a9", "(C)").replace("\u2122", "(TM)");
    about.wordWrap(79, 0);
    info.aboutText = about.take();
    plat::LogDestFile::setHeader(info.aboutText.get());
  }

 private:
  plat::String docVersion_;
};

VersionInfoUpdater* gUpdater = nullptr;

}  // namespace

void init(const char* programPath, const char* appName, const char* displayNameId,
          const char* logRouting, bool fileLogging, bool loadConfig) {
  initAppInfo(programPath, appName, displayNameId);
  initProfileDirs();
  initStringDirs();
  initVersion(nullptr);
  initLogDefaults(logRouting, nullptr, nullptr, false);
  gProductUri.setParam(kProductUri, plat::kPriorityDefault);
  if (loadConfig) initConfigStore(nullptr);
  if (fileLogging) plat::setFileLogging(true);
}

void initAppInfo(const char* programPath, const char* appName, const char* displayNameId) {
  os::setAppInfo(appName ? appName : (programPath ? programPath : ""), "Tessaly", "tolmar",
                 displayNameId, nullptr);
  loc::Localize::instance().init({});

  plat::String exe;
  try {
    exe = os::getHelperExePath(nullptr);
  } catch (plat::Exception&) {
  }
  if (!exe) throw plat::Exception("Error: could not find program executable");
  if (!appName) os::setAppName(plat::baseName(exe.get(), ".exe").get());

  // A set-user-ID program takes the home folder of the account it runs as,
  // not the caller's.
  if (!std::getenv("HOME") || geteuid() == 0 || plat::isSetUidProgram()) {
    os::Passwd rec;
    os::getPasswd(rec, false, nullptr, geteuid());
    os::setEnv("HOME", rec.pw.pw_dir);
  }

  Dirs& d = dirs();
  d.systemConfig = d.systemConfigOverride ? d.systemConfigOverride : plat::String("/etc/tolmar");
  os::setSysConfigDir(d.systemConfig.get());
}

void initProfileDirs() {
  Dirs& d = dirs();
  d.userBase = plat::expandEnv("$HOME/.tolmar", nullptr, true, true);

  const char* profile = callerEnv("TOLMAR_PROFILE");
  d.profile =
      profile && *profile ? profileFolder(d.userBase.get(), profile, "TOLMAR_PROFILE") : d.userBase;
  const char* configProfile = callerEnv("TOLMAR_CONFIG_PROFILE");
  d.config = configProfile && *configProfile
                 ? profileFolder(d.userBase.get(), configProfile, "TOLMAR_CONFIG_PROFILE")
                 : d.profile;
  d.configD = plat::strFormat("%s/config.d", d.config.get());
  os::setUserConfigDDir(d.configD.get());
  d.programConfigFile = plat::strFormat("%s/%s", d.configD.get(), os::getAppName());

  // Programs started later find the same profile.
  os::setEnv("TOLMAR_PROFILE_DIR", d.profile.get());

  plat::mkDir(d.userBase.get(), true, true);
  plat::mkDirs(d.profile.get(), true, true);
  plat::mkDirs(d.configD.get(), true, true);
}

void initStringDirs() {
  Dirs& d = dirs();
  std::vector<plat::String> folders;
  if (d.userBase) folders.push_back(d.userBase);
  if (d.systemConfig) folders.push_back(d.systemConfig);
  try {
    folders.push_back(os::getExeSubDir());
  } catch (plat::Exception&) {
  }
  loc::Localize::instance().setStringDirs(folders);
}

void initVersion(const char* docVersion) {
  qvutil::ProductInfo& info = qvutil::productInfo();
  if (!info.versionString) info.versionString = plat::String("0.1");
  if (!info.buildVersion) info.buildVersion = info.versionString;
  if (gUpdater) return;
  gUpdater = new VersionInfoUpdater(docVersion);  // lives until exit
  loc::localeParam().addCallback(gUpdater);
  gUpdater->rebuild();
}

void initLogDefaults(const char* logRouting, const char* logDir, const char* logFile,
                     bool fileLogging) {
  if (!callerEnv("TOLMAR_PROFILE_DIR")) {
    plat::String base = plat::expandEnv("$HOME/.tolmar", nullptr, true, true);
    os::setEnv("TOLMAR_PROFILE_DIR", base.get());
  }

  plat::String dir;
  if (logDir) {
    dir = plat::String(logDir);
  } else if (geteuid() == 0) {
    dir = plat::String("/var/log");
  } else {
    // The per-user state folder of the XDG base directories; kept unexpanded.
    const char* state = callerEnv("XDG_STATE_HOME");
    dir = plat::String(state && state[0] == '/' ? "$XDG_STATE_HOME/tolmar"
                                                : "$HOME/.local/state/tolmar");
  }
  plat::logDirParam().setParam(dir.get(), plat::kPriorityDefault);
  plat::String file = logFile ? plat::String(logFile) : plat::strFormat("%s.log", os::getAppName());
  plat::logFileParam().setParam(file.get(), plat::kPriorityDefault);

  plat::LogDestFile::initStderr(os::getAppName());
  plat::LogDestFile::initFile(os::getAppName(), fileLogging);

  plat::logParam().setParam(logRouting ? logRouting : "*:stderr:10", plat::kPriorityDefault);
}

void initConfigStore(plat::Configuration* config, bool rootOwnedOnly) {
  static std::unique_ptr<qvutil::ConfigStoreFile> store;
  if (!store) {
    plat::String bundle;
    try {
      bundle = os::getExeSubDir();
    } catch (plat::Exception&) {
    }
    Dirs& d = dirs();
    store = std::make_unique<qvutil::ConfigStoreFile>(bundle.get(), d.systemConfig.get(),
                                                      d.configD.get());
  }
  store->setRootOwnedOnly(rootOwnedOnly);
  for (int priority : {5, plat::kPriorityPreference, plat::kPriorityPolicy})
    store->read(priority, config);
}

void setAppGroup(const char* name) { os::setAppGroup(name); }

void initSyslog() {
  const char* app = os::getAppName();
  plat::String facility = plat::strFormat("com.tessaly.%s", app);
  os::LogDestSyslog::init(app, facility.get());
}

void setVersionString(const char* version) {
  plat::setStr(qvutil::productInfo().versionString, version);
}
void setBuildVersion(const char* build) { plat::setStr(qvutil::productInfo().buildVersion, build); }
const char* versionString() { return qvutil::productInfo().versionString.get(); }
const char* buildVersion() { return qvutil::productInfo().buildVersion.get(); }
const char* versionLine() { return qvutil::productInfo().versionLine.get(); }
const char* markedUpInfo() { return qvutil::productInfo().infoMarkup.get(); }
const char* osLine() { return qvutil::productInfo().osLine.get(); }
const char* aboutText() { return qvutil::productInfo().aboutText.get(); }

const char* systemConfigDir() { return dirs().systemConfig.get(); }
const char* userBaseDir() { return dirs().userBase.get(); }
const char* profileDir() { return dirs().profile.get(); }
const char* configDir() { return dirs().config.get(); }
const char* configDDir() { return dirs().configD.get(); }
const char* programConfigFile() { return dirs().programConfigFile.get(); }

const char* processorLabel() {
#if defined(__x86_64__)
  return "x64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "x86";
#else
  return "unknown";
#endif
}

const char* buildDateTime() { return __DATE__ " " __TIME__; }

plat::String makeVersionLine(const char* displayName, const char* version, const char* processor,
                             const char* dateTime) {
  plat::DString line("%s %s %s (%s)", displayName ? displayName : "", version ? version : "",
                     processor ? processor : "", dateTime ? dateTime : "");
  while (std::strstr(line.c_str(), "  ")) line.replace("  ", " ");
  return line.take();
}

plat::String docVersionOf(const char* given, const char* buildVersion) {
  if (given) return plat::String(given);
  const char* b = buildVersion ? buildVersion : "";
  const char* dot = std::strchr(b, '.');
  return plat::String(b, dot ? static_cast<int>(dot - b) : -1);
}

void detail::setSystemConfigDirForTest(const char* dir) {
  plat::setStr(dirs().systemConfigOverride, dir);
}

}  // namespace product
