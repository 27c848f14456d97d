#pragma once

#include "plat/Exception.h"

namespace os {

// A launch that did not produce its connected child.
class LaunchFailed : public plat::Exception {
 public:
  explicit LaunchFailed(const char* fmt, ...) PLAT_PRINTF(2, 3);
  ~LaunchFailed() override;
};

// The user refused or could not give administrator rights.
class ElevateCancelled : public plat::Exception {
 public:
  explicit ElevateCancelled(const char* text);
  ~ElevateCancelled() override;
};

}  // namespace os
