#pragma once

// What the desktop knows the program's windows by: their class, their
// title and their icon.
namespace host {

// The class part of every window's WM_CLASS; the desktop entry's
// StartupWMClass names it, so docks and task bars put the windows under
// the entry.
inline constexpr const char* kWindowClass = "TessalyRezuroz";
// The icon's name in the icon theme (scripts/install-desktop installs it).
inline constexpr const char* kIconName = "tessaly-rezuroz";

// The product's display name without the trademark sign: the title of a
// window that has no other.
const char* productTitle();

// After the display is open and before any window is made: the windows'
// class and the product's icon, in every built-in size, for every window.
void applyProductIdentity();

}  // namespace host
