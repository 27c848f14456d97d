#include "OsTestSupport.h"

#include <limits.h>
#include <unistd.h>

#include <string>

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

const char* testChildPath() {
  static const std::string path = [] {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string p = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    return p.substr(0, p.rfind('/') + 1) + "os_test_child";
  }();
  return path.c_str();
}

}  // namespace ostest
