#pragma once

#include "plat/String.h"

namespace plat {
class Configuration;
}

// Start-up of every program: identity, folders, texts, log defaults and
// configuration files. Runs on the main thread before any other starts.
namespace product {

// The maker's web site: the default of _ProductUri and the base of the
// acknowledgements address.
extern const char* const kProductUri;

// The program path is the first argument of the command line. Null names
// take their defaults (see the steps).
void init(const char* programPath, const char* appName, const char* displayNameId,
          const char* logRouting, bool fileLogging, bool loadConfig);

void initAppInfo(const char* programPath, const char* appName, const char* displayNameId);
void initProfileDirs();
void initStringDirs();
void initVersion(const char* docVersion);
void initLogDefaults(const char* logRouting, const char* logDir, const char* logFile,
                     bool fileLogging);
// Loads the configuration files of priorities 5, 10 and 30 into the
// configuration (the global one when null); the store is made once. With
// rootOwnedOnly, for a program that runs as root for others, only the files
// that root alone could have written are read (ConfigStoreFile).
void initConfigStore(plat::Configuration* config, bool rootOwnedOnly = false);
void setAppGroup(const char* name);
// The "syslog" destination, made once.
void initSyslog();

// The version texts; each program's entry sets them before init.
void setVersionString(const char* version);
void setBuildVersion(const char* build);
const char* versionString();
const char* buildVersion();
const char* versionLine();
// The legal notices and information lines in the dialogs' markup.
const char* markedUpInfo();
const char* osLine();
const char* aboutText();

// Folders and files (null before their step ran).
const char* systemConfigDir();
const char* userBaseDir();
const char* profileDir();
const char* configDir();
const char* configDDir();
const char* programConfigFile();

// "x64" for x86-64, else the compiler's name of the processor.
const char* processorLabel();
// The build's date and time as the compiler gives them ("Apr  9 2025 15:55:34").
const char* buildDateTime();
// "%s %s %s (%s)" with every run of spaces made one.
plat::String makeVersionLine(const char* displayName, const char* version, const char* processor,
                             const char* dateTime);
// The documentation version: the given one, else the build version up to its first ".".
plat::String docVersionOf(const char* given, const char* buildVersion);

namespace detail {
// Test seam: the system configuration folder used in place of "/etc/tolmar".
void setSystemConfigDirForTest(const char* dir);
}  // namespace detail

}  // namespace product
