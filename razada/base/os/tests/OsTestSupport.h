#pragma once

#include <functional>
#include <string>
#include <vector>

#include "os/LaunchProcess.h"

namespace ostest {

// Gives the process an application identity while a test needs one (socket
// folders are named after it); an identity that was unset is blanked again.
class AppInfoScope {
 public:
  AppInfoScope();
  ~AppInfoScope();
  AppInfoScope(const AppInfoScope&) = delete;
  AppInfoScope& operator=(const AppInfoScope&) = delete;

 private:
  bool wasUnset_;
};
// Texts in English, whatever the machine's settings.
void useEnglishTexts();
// The absolute path of os_test_child, which is built beside the test
// programs: a path known only at run time keeps the programs' objects the
// same in every clone (for the compiler cache).
const char* testChildPath();
// This test program again, as the user nobody (65534, no groups), running
// only the tests the filter names (disabled ones too), with the environment
// entries ("NAME=value") added. Root only.
os::LaunchProcess::Params thisProgramAsNobody(const std::string& gtestFilter,
                                              const std::vector<std::string>& env);

// Runs `body` in a child with a mount namespace of its own, where /dev (an
// empty tmpfs) holds a datagram socket at /dev/log: what syslog(3) sends
// there comes back, up to `count` datagrams (each waited for up to 10 s).
// The machine's /dev is never touched. `status` is the child's wait status;
// exit code 2 means no private mount namespace could be made (skip then).
std::vector<std::string> syslogDatagrams(const std::function<void()>& body, size_t count,
                                         int& status);

}  // namespace ostest
