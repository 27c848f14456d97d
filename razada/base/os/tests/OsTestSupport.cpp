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

os::LaunchProcess::Params thisProgramAsNobody(const std::string& gtestFilter,
                                              const std::vector<std::string>& env) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;
  os::LaunchProcess::Params p;
  for (const char* a :
       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env"})
    p.addArg(a);
  for (const std::string& e : env) p.addArg(e.c_str());
  p.addArg(self);
  p.addArg("--gtest_also_run_disabled_tests");
  p.addArg(("--gtest_filter=" + gtestFilter).c_str());
  return p;
}

}  // namespace ostest
