#pragma once

#include <cstdint>

namespace cmisc {

// Registers the built-in "blueMonitor" picture (again: harmless).
void registerBlueMonitor();

}  // namespace cmisc
