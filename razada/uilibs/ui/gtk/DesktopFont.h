#pragma once

namespace ui {

// Makes the portable text code (ui/pango) read the desktop's font from GTK's
// "gtk-font-name" and the resolution from the default screen. Programs that
// show text in GTK widgets get it when they start (ViewText.cpp).
void useGtkDesktopFont();

}  // namespace ui
