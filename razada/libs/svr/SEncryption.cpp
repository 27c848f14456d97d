#include "svr/SEncryption.h"

#include "loc/Localize.h"
#include "plat/Configuration.h"
#include "plat/StrUtil.h"
#include "svr/SvrStrings.h"

namespace svr {

namespace {

struct Level {
  const char* value;
  const char* nameId;
  const char* settingId;
};

constexpr Level kLevels[] = {
    {"AlwaysMaximum", "svr_sencryption_always_maximum", "svr_sencryption_always_maximum_display"},
    {"AlwaysOn", "svr_sencryption_always_on", "svr_sencryption_always_on_display"},
    {"PreferOn", "svr_sencryption_prefer_on", "svr_sencryption_custom_display"},
    {"PreferOff", "svr_sencryption_prefer_off", "svr_sencryption_custom_display"},
    {"AlwaysOff", "svr_sencryption_always_off", "svr_sencryption_custom_display"},
};
constexpr int kLevelCount = sizeof kLevels / sizeof kLevels[0];

struct EnsureCatalogue {
  EnsureCatalogue() { ensureCatalogue(); }
} gEnsure;

bool isLevel(int level) { return level >= 0 && level < kLevelCount; }

plat::String valueOf(const plat::Configuration& config, const char* name) {
  return config.get(name)->getValueStr();
}

}  // namespace

int SEncryption::parseLevel(const char* value) {
  if (!value) return kEncCustom;
  for (int i = 0; i < kLevelCount; i++)
    if (plat::strCompareNoCase(value, kLevels[i].value) == 0) return i;
  return kEncCustom;
}

plat::String SEncryption::levelValue(int level, const char* customValue) {
  return plat::String(isLevel(level) ? kLevels[level].value : customValue);
}

plat::String SEncryption::levelDisplayName(int level) {
  return plat::String(isLevel(level) ? LOC_TEXT(kLevels[level].nameId) : "");
}

plat::String SEncryption::levelSettingText(int level) {
  return plat::String(isLevel(level) ? LOC_TEXT(kLevels[level].settingId) : "");
}

bool SEncryption::isAutoSecTypes(const plat::Configuration& config) {
  return plat::strCompareNoCase(valueOf(config, "SecurityTypes").get(), "<auto>") == 0;
}

int SEncryption::getLevel(const plat::Configuration& config) {
  if (!isAutoSecTypes(config)) return kEncCustom;
  return parseLevel(valueOf(config, "Encryption").get());
}

}  // namespace svr
