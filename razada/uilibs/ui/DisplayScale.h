#pragma once

namespace ui {

// The integer scale of the first monitor: the native loop sets it when it is
// made (ui::AppLoopImpl); 1 until then and in headless code.
int displayScale();
void setDisplayScale(int scale);

}  // namespace ui
