/*
 * Brings an earlier viewer's settings into the user's configuration file while parameters are
 * registered. registerParameters() works out the file's path, lets importOldDefaults() fill a file
 * that does not exist yet, and then has canonicalizeFile() rewrite stored names. The old settings
 * come from the current OldViewerDefaults source, which can be replaced. Failures to write or
 * rewrite the file are logged and do not stop the start.
 */
#include "entVwr/CFeatureImportOldConfig.h"

#include <cstring>
#include <map>

#include "os/AppInfo.h"
#include "plat/ConfigFile.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "plat/PathName.h"
#include "product/Init.h"
#include "rdr/FileOutStream.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("ImportOldConfig");

OldViewerDefaults gLinuxDefaults;
// Null means that gLinuxDefaults answers. The pointer is not owned, so a source must stay alive
// until setCurrent() is given another one or null.
OldViewerDefaults* gCurrent = nullptr;

// What the old viewer stored when the user had changed nothing: a key with
// exactly this value is not worth importing.
constexpr const char* kOldDefaults[] = {"acceptbell=1",
                                        "acceptclipboard=1",
                                        "autoreconnect=1",
                                        "autoselect=1",
                                        "clientcuttext=1",
                                        "colourlevel=2",
                                        "disablewinkeys=1",
                                        "emulate2=0",
                                        "emulate3=0",
                                        "enabletoolbar=1",
                                        "encryption=Server",
                                        "filetransferbias=25",
                                        "filetransferlwm=-1",
                                        "fullcolor=0",
                                        "fullcolour=0",
                                        "fullscreen=0",
                                        "fullscreenchangeresolution=0",
                                        "host=",
                                        "identities=$HOME/.tolmar/identities",
                                        "intransports=IPv4",
                                        "lazyflushtimeout=300",
                                        "log=*:file:10",
                                        "lowcolorlevel=2",
                                        "lowcolourlevel=2",
                                        "maxcuttext=262144",
                                        "maxoutbuffersize=4194304",
                                        "menukey=F8",
                                        "monitor=",
                                        "passwd=",
                                        "passwordfile=",
                                        "pointereventinterval=0",
                                        "preferredencoding=ZRLE",
                                        "prioritisefiletransfer=0",
                                        "protocol3.3=0",
                                        "proxyserver=",
                                        "proxytype=",
                                        "relativeptr=0",
                                        "rsa_modulus_bits=2048",
                                        "rsa_private_key=",
                                        "rsa_private_key_file=$HOME/.tolmar/private.key",
                                        "savetopreferences=1",
                                        "scaling=None",
                                        "selectdesktop=",
                                        "sendclipboard=1",
                                        "sendkeyevents=1",
                                        "sendpointerevents=1",
                                        "servercuttext=1",
                                        "shared=1",
                                        "sharefiles=1",
                                        "singlesignon=1",
                                        "useallmonitors=0",
                                        "usedesktopresize=1",
                                        "uselocalcursor=1",
                                        "username=",
                                        "verifyid=2"};
// Adding or removing an entry means changing this number too.
static_assert(sizeof kOldDefaults / sizeof kOldDefaults[0] == 55);

// Splits each entry at its first "=", so "log=*:file:10" gives the key "log" with the value
// "*:file:10", and "host=" gives an empty value. Every entry needs an "=", as the result of strchr
// is used unchecked. A "$HOME" in the table stays as text and matches only a stored value that
// spells it the same way.
std::map<std::string, std::string> oldDefaults() {
  std::map<std::string, std::string> map;
  for (const char* entry : kOldDefaults) {
    const char* eq = std::strchr(entry, '=');
    map[std::string(entry, eq)] = eq + 1;
  }
  // Not in the table because this default was stored with the home directory filled in, so it has
  // to be worked out for the current user.
  map["logfile"] =
      plat::expandEnv("$HOME/Library/Logs/TolmarViewer.log", nullptr, false, true).c_str();
  return map;
}

plat::String defaultUserFile() {
  return plat::strFormat("%s/%s", product::configDDir(), os::getAppName());
}

}  // namespace

OldViewerDefaults::~OldViewerDefaults() = default;

// With no domain the entries stay untouched and the import ends before it sets a parameter or
// creates a file.
bool OldViewerDefaults::persistentDomain(const char*, Entries&) { return false; }

OldViewerDefaults& OldViewerDefaults::current() { return gCurrent ? *gCurrent : gLinuxDefaults; }

void OldViewerDefaults::setCurrent(OldViewerDefaults* source) { gCurrent = source; }

CFeatureImportOldConfig::CFeatureImportOldConfig(vwr::CFeatureMgr* manager, const char* userFile)
    : vwr::CFeature("ImportOldConfig", manager), userFile_(userFile) {}

CFeatureImportOldConfig::~CFeatureImportOldConfig() = default;

void CFeatureImportOldConfig::registerParameters(plat::Configuration& config) {
  const plat::String file = userFile_ ? userFile_ : defaultUserFile();
  importOldDefaults(config, file.get());
  canonicalizeFile(config, file.get());
}

// Sets each worthwhile old value on its parameter at once and collects the same values for the
// file, so this run has them even when the file cannot be written. As the file's existence is the
// only mark of an earlier import, a start that wrote nothing leaves the next one to try again.
void CFeatureImportOldConfig::importOldDefaults(plat::Configuration& config, const char* userFile) {
  // Only a first start imports.
  if (plat::fileExists(userFile)) return;
  OldViewerDefaults::Entries entries;
  if (!OldViewerDefaults::current().persistentDomain(kDomain, entries)) return;

  // The defaults are filled in only when the old domain has a "log" key; otherwise the map stays
  // empty and even values equal to a default are imported. This needs a pass of its own, because
  // "log" may come after keys that the next loop has to compare.
  std::map<std::string, std::string> defaults;
  for (const auto& [key, value] : entries)
    if (!std::strcmp(key.get(), "log")) defaults = oldDefaults();

  plat::ConfigMap lines;
  for (const auto& [key, value] : entries) {
    // Keys that no parameter answers to are dropped.
    plat::ConfigParameter* param = config.find(key.get(), true);
    if (!param) continue;
    auto it = defaults.find(key.get());
    // The comparison is exact text, a null value counting as empty. When "log" is present,
    // "menukey" with "F8" is skipped and "menukey" with "F9" is imported.
    if (it != defaults.end() && it->second == (value ? value.get() : "")) continue;
    param->setParam(value ? value.get() : "", plat::kPriorityPreference);
    // Stored under the parameter's own name, not the old key, so two old keys that find the same
    // parameter leave one line with the later value.
    lines[plat::String(param->getName())] = plat::String(value ? value.get() : "");
  }
  // With nothing worth keeping no file is made, so an empty one cannot pass for a finished import.
  if (lines.empty()) return;
  try {
    plat::mkDirs(plat::dirName(userFile).get());
    rdr::TransactedFileOutStream out(userFile);
    plat::writeConfigMap(out, lines);
    // Commits only after the directories exist and the whole map is written; an exception before
    // this point skips both the commit and the success message.
    out.commit();
    vlog.status("Imported %zu settings of the earlier viewer", lines.size());
  } catch (plat::Exception& e) {
    vlog.error("Cannot write %s: %s", userFile, e.msg());
  }
}

void CFeatureImportOldConfig::canonicalizeFile(plat::Configuration& config, const char* userFile) {
  try {
    // Opening the store is inside the try as well, so a failure there is logged like one in the
    // rewriting.
    plat::FileCanonicalize store(userFile);
    config.canonicalize(store);
  } catch (plat::Exception& e) {
    // The file stays as it was; the start goes on.
    vlog.debug("Configuration file %s not canonicalized: %s", userFile, e.msg());
  }
}

}  // namespace entVwr
