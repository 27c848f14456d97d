#include "plat/Colours.h"

#include <cstring>
#include <map>
#include <string>

#include "plat/Assert.h"
#include "plat/HexToBin.h"

namespace plat {

namespace {

SysColors* sysColorsImpl = nullptr;

struct Entry {
  const char* name;
  uint32_t light;
  uint32_t dark;
};

const Entry kTheme[] = {
    {"contentBg", 0xFFFFFF, 0x000000},    {"contentText", 0x000000, 0xFFFFFF},
    {"buttonBg", 0xECECEC, 0x404040},     {"buttonText", 0x404040, 0xECECEC},
    {"selectedBg", 0xD1E8FF, 0x41648A},   {"selectedBd", 0x66A7E8, 0x0E5CCD},
    {"selectedText", 0xFFFFFF, 0xFFFFFF}, {"inactiveBg", 0xF0F0F0, 0x323232},
    {"inactiveBd", 0xDEDEDE, 0x555555},   {"helpBg", 0xFFFFD3, 0x443322},
    {"helpText", 0x000000, 0xFFFFFF},
};

const struct {
  const char* name;
  uint32_t value;
} kFixed[] = {
    {"disabledText", 0x808080},
    {"statusGreen", 0x048C00},
    {"statusYellow", 0xE6A000},
    {"statusRed", 0xC90000},
    {"statusText", 0xFFFFFF},
    {"customBigBtnBg", 0x1976D2},
    {"customBigBtnText", 0xFFFFFF},
    {"white", 0xFFFFFF},
    {"silver", 0xC0C0C0},
    {"gray", 0x808080},
    {"black", 0x000000},
    {"red", 0xFF0000},
    {"maroon", 0x800000},
    {"yellow", 0xFFFF00},
    {"olive", 0x808000},
    {"lime", 0x00FF00},
    {"green", 0x008000},
    {"aqua", 0x00FFFF},
    {"teal", 0x008080},
    {"blue", 0x0000FF},
    {"navy", 0x000080},
    {"fuchsia", 0xFF00FF},
    {"purple", 0x800080},
    {"orange", 0xFFA500},
};

// Made on first use and again whenever the appearance changes; asked for on
// the interface thread only.
struct BuiltinTable {
  bool made = false;
  bool dark = false;
  std::map<std::string, uint32_t> values;

  void refresh() {
    bool nowDark = isDarkMode();
    if (made && nowDark == dark) return;
    values.clear();
    for (const Entry& e : kTheme) values.emplace(e.name, nowDark ? e.dark : e.light);
    for (const auto& e : kFixed) values.emplace(e.name, e.value);
    dark = nowDark;
    made = true;
  }
};

BuiltinTable& builtinTable() {
  static BuiltinTable table;
  return table;
}

bool providerColour(const char* name, Rgb& out) {
  return sysColorsImpl && name && sysColorsImpl->getColour(name, out);
}

}  // namespace

void setSysColors(SysColors* provider) {
  PLAT_ASSERT(!sysColorsImpl);
  sysColorsImpl = provider;
}

bool isDarkMode() { return sysColorsImpl && sysColorsImpl->isDarkMode(); }

bool parseHexColour(const char* text, Rgb& out) {
  out = Rgb{};
  if (!text || text[0] != '#' || std::strlen(text) != 7) return false;
  uint32_t v = 0;
  for (int i = 1; i < 7; i++) {
    if (!addHexDigit(text[i], v)) return false;
  }
  out.r = static_cast<int32_t>(v >> 16);
  out.g = static_cast<int32_t>((v >> 8) & 0xFF);
  out.b = static_cast<int32_t>(v & 0xFF);
  return true;
}

bool getBuiltinColour(const char* name, Rgb& out) {
  if (!name) return false;
  if (name[0] == '#') {
    Rgb rgb;
    if (!parseHexColour(name, rgb)) return false;
    out = rgb;
    return true;
  }
  BuiltinTable& table = builtinTable();
  table.refresh();
  auto it = table.values.find(name);
  if (it == table.values.end()) return false;
  uint32_t v = it->second;
  out = Rgb{static_cast<int32_t>(v >> 16), static_cast<int32_t>((v >> 8) & 0xFF),
            static_cast<int32_t>(v & 0xFF)};
  return true;
}

bool getColour(const char* name, Rgb& out) {
  return providerColour(name, out) || getBuiltinColour(name, out);
}

Rgb getColourOr(const char* name, Rgb fallback) {
  Rgb out;
  return getColour(name, out) ? out : fallback;
}

Rgb getColourOrName(const char* name, const char* fallbackName) {
  Rgb out;
  if (getColour(name, out) || getColour(fallbackName, out)) return out;
  return Rgb{};
}

}  // namespace plat
