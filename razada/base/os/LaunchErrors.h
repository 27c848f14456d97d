#pragma once

#include "plat/Exception.h"
#include "plat/String.h"

namespace os {

// A launch that did not produce its connected child.
class LaunchFailed : public plat::Exception {
 public:
  explicit LaunchFailed(const char* fmt, ...) PLAT_PRINTF(2, 3);
  ~LaunchFailed() override;
};

// The system refused the elevation (pkexec's "not authorized"); the reason
// is the elevation command's own words, when they were captured.
class ElevateRefused : public LaunchFailed {
 public:
  ElevateRefused(const char* program, const char* reason);
  ~ElevateRefused() override;
  const plat::String& reason() const { return reason_; }

 private:
  plat::String reason_;
};

// The user refused or could not give administrator rights.
class ElevateCancelled : public plat::Exception {
 public:
  explicit ElevateCancelled(const char* text);
  ~ElevateCancelled() override;
};

}  // namespace os
