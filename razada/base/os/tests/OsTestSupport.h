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

}  // namespace ostest
