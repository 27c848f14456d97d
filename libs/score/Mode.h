#pragma once

#include <cstdint>

namespace score {

// The local server's run mode.
enum Mode : uint32_t { kModeUser = 0, kModeService = 1, kModeVirtual = 2 };

// The mode of the server this process talks to; user mode until the server
// says otherwise. Read and written on the main thread only.
extern Mode currentMode;

// "user", "service" or "virtual", case ignored; anything else throws
// plat::Exception "Bad mode name".
Mode parseMode(const char* text);
bool isModeName(const char* text);
// Whether a mode byte from the server names a mode we know.
inline bool isModeValue(uint32_t mode) { return mode <= kModeVirtual; }
// The translated name; values other than service and virtual read as user.
const char* modeDisplayName(uint32_t mode);
// "user", "service" or "virtual"; values we do not know read as user.
const char* modeName(uint32_t mode);
// "user", "service" or "virtual" for currentMode.
const char* currentModeName();
// From the mode byte the server reports; a value we do not know counts as
// user mode, as it does everywhere else.
void setCurrentMode(uint32_t mode);

}  // namespace score
