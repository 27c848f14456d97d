#include "os/WakeDisplay.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <mutex>

#include "plat/LogSrc.h"
#include "plat/Time.h"

namespace os {

namespace {

plat::LogSrc vlog("wakeDisplay");

constexpr int64_t kMinInterval = 10 * plat::kTicksPerSecond;

struct Dpms {
  bool usable = false;  // extension present, capable and enabled
  CARD16 level = DPMSModeOn;
};

Dpms queryDpms(Display* dpy) {
  Dpms d;
  int event = 0, error = 0;
  if (!DPMSQueryExtension(dpy, &event, &error) || !DPMSCapable(dpy)) return d;
  BOOL enabled = False;
  if (!DPMSInfo(dpy, &d.level, &enabled)) return d;
  d.usable = enabled;
  return d;
}

}  // namespace

bool displayAwake(Display* dpy) {
  if (!dpy) return false;
  Dpms d = queryDpms(dpy);
  return !d.usable || d.level == DPMSModeOn;
}

bool wakeDisplay(Display* dpy, const char* reason, const plat::Clock* clock) {
  static std::mutex mutex;
  static bool requested = false;
  static int64_t last = 0;
  if (!dpy) {
    vlog.error("No X display to wake (%s)", reason ? reason : "");
    return false;
  }
  const int64_t now = plat::Clock::monotonic(clock);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (requested && now - last < kMinInterval) return displayAwake(dpy);
    requested = true;
    last = now;
  }
  Dpms d = queryDpms(dpy);
  if (d.usable && d.level != DPMSModeOn)
    vlog.debug("Wake display via DPMS (%s)", reason ? reason : "");
  // The reset counts as user activity: it ends a running screen saver and
  // restarts its timeout. Forcing a level is refused unless DPMS is enabled.
  XResetScreenSaver(dpy);
  if (d.usable) DPMSForceLevel(dpy, DPMSModeOn);
  XSync(dpy, False);
  return displayAwake(dpy);
}

}  // namespace os
