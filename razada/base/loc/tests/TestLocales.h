#pragma once

#include <string>
#include <vector>

#include "loc/Locales.h"

namespace loctest {

// Compiles a few system locales (fr_FR.UTF-8, de_DE.UTF-8, en_US in
// ISO-8859-1 and en_US.UTF-8) once into a folder beside the test program
// and points LOCPATH at it, so tests do not depend on what the machine has.
// False when they cannot be made (no localedef or locale sources).
bool useTestLocales();

// Makes the "system" settings of the process the given ones until destroyed.
class FakeSystemLocales {
 public:
  FakeSystemLocales(std::vector<std::string> preferred, std::string current);
  ~FakeSystemLocales();
  FakeSystemLocales(const FakeSystemLocales&) = delete;
  FakeSystemLocales& operator=(const FakeSystemLocales&) = delete;
};

// Sets the Locale parameter as a preference (empty removes it) and reloads,
// and puts the previous value back when destroyed.
class LocaleParamScope {
 public:
  explicit LocaleParamScope(const char* value);
  ~LocaleParamScope();
  LocaleParamScope(const LocaleParamScope&) = delete;
  LocaleParamScope& operator=(const LocaleParamScope&) = delete;

  void set(const char* value);

 private:
  bool had_;
  std::string previous_;
};

// The store's locale list as one text, "a:b:c".
std::string storeLocales();

}  // namespace loctest
