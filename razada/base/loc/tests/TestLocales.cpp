#include "TestLocales.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "loc/Localize.h"
#include "plat/ConfigParameter.h"

namespace loctest {

namespace {

std::string programDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "/tmp";
  buf[n] = 0;
  std::string path(buf);
  return path.substr(0, path.rfind('/'));
}

bool isDir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool compile(const std::string& dir, const char* input, const char* charset, const char* name) {
  std::string target = dir + "/" + name;
  if (isDir(target)) return true;
  // localedef warns about some sources but still writes the locale.
  std::string cmd = std::string("localedef -c -i ") + input + " -f " + charset + " " + target +
                    " >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  (void)rc;
  return isDir(target);
}

std::vector<std::string> gPreferred;
std::string gCurrent;

loc::SystemLocales fakeSource() {
  loc::SystemLocales s;
  for (const std::string& p : gPreferred) s.preferred.emplace_back(p.c_str());
  if (!gCurrent.empty()) s.current = plat::String(gCurrent.c_str());
  return s;
}

}  // namespace

bool useTestLocales() {
  static bool ok = [] {
    std::string dir = programDir() + "/test-locales";
    mkdir(dir.c_str(), 0755);
    bool all = compile(dir, "fr_FR", "UTF-8", "fr_FR.UTF-8") &&
               compile(dir, "de_DE", "UTF-8", "de_DE.UTF-8") &&
               compile(dir, "en_US", "ISO-8859-1", "en_US") &&
               compile(dir, "en_US", "UTF-8", "en_US.UTF-8");
    if (all) setenv("LOCPATH", dir.c_str(), 1);
    return all;
  }();
  return ok;
}

FakeSystemLocales::FakeSystemLocales(std::vector<std::string> preferred, std::string current) {
  gPreferred = std::move(preferred);
  gCurrent = std::move(current);
  loc::setSystemLocalesSource(fakeSource);
}

FakeSystemLocales::~FakeSystemLocales() {
  gPreferred.clear();
  gCurrent.clear();
  loc::setSystemLocalesSource(fakeSource);
}

LocaleParamScope::LocaleParamScope(const char* value) {
  plat::StringParameter& p = loc::localeParam();
  const plat::String* held = p.valueAt(plat::kPriorityPreference);
  had_ = held != nullptr;
  if (held) previous_ = held->c_str();
  set(value);
}

LocaleParamScope::~LocaleParamScope() {
  if (had_)
    set(previous_.c_str());
  else
    set(nullptr);
}

void LocaleParamScope::set(const char* value) {
  plat::StringParameter& p = loc::localeParam();
  if (value)
    p.setParam(value, plat::kPriorityPreference);
  else
    p.unset(plat::kPriorityPreference);
  // The store follows the parameter once initialised; reload in any case so
  // a test sees the list of exactly this value.
  loc::Localize::instance().reload();
}

std::string storeLocales() {
  plat::String text = loc::Localize::instance().localesText();
  return text.c_str();
}

}  // namespace loctest

// glibc's newlocale leaks its copy of LOCPATH on every call while LOCPATH
// is set, which only the tests do. (A pattern matches within a name: the
// symbolizers call the function argz_add_sep or __argz_add_sep.)
extern "C" const char* __lsan_default_suppressions() { return "leak:argz_add_sep\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
