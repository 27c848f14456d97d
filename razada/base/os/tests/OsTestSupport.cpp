#include "OsTestSupport.h"

#include "loc/Locales.h"
#include "loc/Localize.h"
#include "os/AppInfo.h"
#include "plat/ConfigParameter.h"

namespace ostest {

AppInfoScope::AppInfoScope() : wasUnset_(!os::getAppName(true)[0]) {
  if (!os::getAppPathComp(true)[0] || !os::getAppName(true)[0])
    os::setAppInfo("qtmostest", "Tessaly", "tolmar", nullptr, nullptr);
}

AppInfoScope::~AppInfoScope() {
  if (wasUnset_) os::setAppInfo("", nullptr, nullptr, nullptr, nullptr);
}

void useEnglishTexts() {
  static bool done = false;
  if (done) return;
  done = true;
  loc::localeParam().setParam("en_US", plat::kPriorityPreference);
  loc::Localize::instance().init({});
}

}  // namespace ostest
