// Waking the display against a real X server (Xvfb of the test's own). This
// Xvfb has no DPMS extension: the forced level cannot be seen here, only
// that a server without it counts as awake and is not sent DPMS requests.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "XServer.h"
#include "os/WakeDisplay.h"
#include "plat/Time.h"

namespace {

class StepClock : public plat::Clock {
 public:
  int64_t monotonicNow() const override { return now; }
  int64_t timeNow() const override { return now; }
  int64_t now = 1000 * plat::kTicksPerSecond;
};

int screenSaverState(Display* dpy) {
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  XScreenSaverQueryInfo(dpy, DefaultRootWindow(dpy), info);
  int state = info->state;
  XFree(info);
  return state;
}

void activateScreenSaver(Display* dpy) {
  XForceScreenSaver(dpy, ScreenSaverActive);
  XSync(dpy, False);
}

TEST(WakeDisplayX, resetsTheScreenSaverAtMostOnceInTenSeconds) {
  uitest::XServer x(false, "320x240x24");
  ASSERT_TRUE(x.ok());
  Display* dpy = XOpenDisplay(x.display().c_str());
  ASSERT_NE(dpy, nullptr);
  int event = 0, error = 0;
  const bool hasDpms = DPMSQueryExtension(dpy, &event, &error);
  if (hasDpms) GTEST_LOG_(INFO) << "this X server has DPMS";
  StepClock clock;

  activateScreenSaver(dpy);
  ASSERT_EQ(screenSaverState(dpy), ScreenSaverOn);
  EXPECT_TRUE(os::wakeDisplay(dpy, "test", &clock));
  EXPECT_EQ(screenSaverState(dpy), ScreenSaverOff);

  // A second request within 10 seconds only reports.
  activateScreenSaver(dpy);
  clock.now += 9 * plat::kTicksPerSecond;
  EXPECT_TRUE(os::wakeDisplay(dpy, "test", &clock)) << "no DPMS, or DPMS on: awake";
  EXPECT_EQ(screenSaverState(dpy), ScreenSaverOn);
  clock.now += 2 * plat::kTicksPerSecond;
  EXPECT_TRUE(os::wakeDisplay(dpy, "test", &clock));
  EXPECT_EQ(screenSaverState(dpy), ScreenSaverOff);

  // Without DPMS the display always counts as awake, and no DPMS request
  // (which such a server would refuse) was sent: the connection still works.
  if (!hasDpms) EXPECT_TRUE(os::displayAwake(dpy));
  EXPECT_NE(XDefaultScreenOfDisplay(dpy), nullptr);
  XSync(dpy, False);
  XCloseDisplay(dpy);

  EXPECT_FALSE(os::wakeDisplay(nullptr, "test", &clock));
  EXPECT_FALSE(os::displayAwake(nullptr));
}

}  // namespace
