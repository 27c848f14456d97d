#pragma once

#include <optional>

#include "plat/Colours.h"

namespace ui {

// Posted on os::NotificationCenter::defaultCenter() when the desktop's
// appearance changed (theme, dark or light): colours and images are to be
// looked up again.
extern const char* const kAppearanceChanged;

// The interface's theme colour names ("contentBg", "contentText",
// "disabledText", "buttonBg", "buttonText", "selectedBg", "selectedText",
// "inactiveBg", "linkText"), compared exactly.
bool isThemeColourName(const char* name);

// A theme name (the platform's colour for the current appearance), else
// "#rrggbb" or a name of the built-in table; none when nobody knows it.
std::optional<plat::Rgb> colour(const char* name);
// The same, with the fallback's colour when the name gives none.
std::optional<plat::Rgb> colour(const char* name, const char* fallback);

}  // namespace ui
