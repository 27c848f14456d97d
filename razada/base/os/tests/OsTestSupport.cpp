#include "OsTestSupport.h"

#include "loc/Locales.h"
#include "loc/Localize.h"
#include "os/AppInfo.h"
#include "plat/ConfigParameter.h"

namespace ostest {

void ensureAppInfo() {
  if (!os::getAppPathComp(true)[0] || !os::getAppName(true)[0])
    os::setAppInfo("qtmostest", "Tessaly", "tolmar", nullptr, nullptr);
}

void useEnglishTexts() {
  static bool done = false;
  if (done) return;
  done = true;
  loc::localeParam().setParam("en_US", plat::kPriorityPreference);
  loc::Localize::instance().init({});
}

}  // namespace ostest
