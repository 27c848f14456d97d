#pragma once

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

}  // namespace ostest
