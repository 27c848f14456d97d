/*
 * Wraps plat::getColour so that a failed lookup gives an empty optional, and checks names against
 * the fixed list of theme colours.
 */
#include "ui/Colour.h"

#include <cstring>

namespace ui {

const char* const kAppearanceChanged = "AppleInterfaceThemeChangedNotification";

bool isThemeColourName(const char* name) {
  static const char* const kNames[] = {"contentBg",    "contentText", "disabledText",
                                       "buttonBg",     "buttonText",  "selectedBg",
                                       "selectedText", "inactiveBg",  "linkText"};
  if (!name) return false;
  for (const char* n : kNames)
    if (!std::strcmp(n, name)) return true;
  return false;
}

std::optional<plat::Rgb> colour(const char* name) {
  plat::Rgb rgb;
  if (plat::getColour(name, rgb)) return rgb;
  return std::nullopt;
}

std::optional<plat::Rgb> colour(const char* name, const char* fallback) {
  // The fallback takes the same path as the name, so it too may give no colour.
  if (auto c = colour(name)) return c;
  return colour(fallback);
}

}  // namespace ui
