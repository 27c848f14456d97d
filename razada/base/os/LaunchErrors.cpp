#include "os/LaunchErrors.h"

#include <cstdarg>

namespace os {

LaunchFailed::LaunchFailed(const char* fmt, ...) {
  setType("LaunchFailed");
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
}

LaunchFailed::~LaunchFailed() = default;

ElevateRefused::ElevateRefused(const char* program, const char* reason)
    : LaunchFailed("Elevation failed: %s: %s", program, reason), reason_(reason) {
  setType("ElevateRefused");
}

ElevateRefused::~ElevateRefused() = default;

ElevateCancelled::ElevateCancelled(const char* text) : plat::Exception(text) {
  setType("ElevateCancelled");
}

ElevateCancelled::~ElevateCancelled() = default;

}  // namespace os
