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

ElevateCancelled::ElevateCancelled(const char* text) : plat::Exception(text) {
  setType("ElevateCancelled");
}

ElevateCancelled::~ElevateCancelled() = default;

}  // namespace os
