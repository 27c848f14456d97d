#pragma once

#include <cstdint>

namespace score {

// The local server's run mode.
enum Mode : uint32_t { kModeUser = 0, kModeService = 1, kModeVirtual = 2 };

// The mode of the server this process talks to; user mode until the server
// says otherwise. Read and written on the main thread only.
extern Mode currentMode;

}  // namespace score
