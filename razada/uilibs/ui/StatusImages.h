#pragma once

namespace ui {

// The status badges ("statusError", "statusQuestion", "statusWarning",
// "statusInfo") among the built-in named images; only the first call adds
// them.
void registerStatusImages();

}  // namespace ui
