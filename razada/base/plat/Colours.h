#pragma once

#include <cstdint>

namespace plat {

struct Rgb {
  int32_t r = 0;
  int32_t g = 0;
  int32_t b = 0;
};

inline bool operator==(const Rgb& a, const Rgb& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The interface layer's answer to colour names and the appearance.
class SysColors {
 public:
  virtual ~SysColors() = default;
  virtual bool getColour(const char* name, Rgb& out) = 0;
  virtual bool isDarkMode() = 0;
};

// Installs the process's one provider; it stays for the life of the process.
void setSysColors(SysColors* provider);
bool isDarkMode();

// The provider's colour, else the built-in one.
bool getColour(const char* name, Rgb& out);
Rgb getColourOr(const char* name, Rgb fallback);
// Name, then fallback name, each asked of the provider and then the table;
// black when nobody knows either.
Rgb getColourOrName(const char* name, const char* fallbackName);

// "#rrggbb" or a name of the built-in table (light or dark variant after the
// current appearance).
bool getBuiltinColour(const char* name, Rgb& out);
// "#" and exactly six hexadecimal digits.
bool parseHexColour(const char* text, Rgb& out);

}  // namespace plat
