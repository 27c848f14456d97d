#pragma once

struct _XDisplay;

namespace plat {
class Clock;
}

namespace os {

// Whether the X display is lit: true unless DPMS is enabled and in a level
// other than on. A server without DPMS is always awake.
bool displayAwake(_XDisplay* dpy);

// Turns a blanked display on for a remote user: resets the screen saver and
// forces DPMS on. At most one request in 10 seconds per process; a request
// within that time only reports. Returns whether the display is awake now.
// clock (not owned) replaces the system's monotonic clock.
bool wakeDisplay(_XDisplay* dpy, const char* reason, const plat::Clock* clock = nullptr);

}  // namespace os
