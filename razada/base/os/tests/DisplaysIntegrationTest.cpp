// The monitors and images of a real X server (Xvfb of the test's own).
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "XServer.h"
#include "os/Displays.h"

namespace {

int run(const std::string& command, const std::string& display) {
  return system(("DISPLAY=" + display + " " + command + " >/dev/null").c_str());
}

TEST(DisplaysX, monitorsImagesAndTheirIndex) {
  uitest::XServer x(false, "320x240x24");
  ASSERT_TRUE(x.ok());
  Display* dpy = XOpenDisplay(x.display().c_str());
  ASSERT_NE(dpy, nullptr);

  os::DisplayList all = os::getActiveDisplays(dpy);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].bounds, rfb::Rect(0, 0, 320, 240));

  ASSERT_EQ(run("xrandr --setmonitor A 200/100x240/100+0+0 screen", x.display()), 0);
  ASSERT_EQ(run("xrandr --setmonitor B 120/100x100/100+200+-20 none", x.display()), 0);
  all = os::getActiveDisplays(dpy);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].name, "B");
  EXPECT_EQ(all[1].bounds, rfb::Rect(200, -20, 320, 80));
  EXPECT_EQ(os::displaysBounds(all), rfb::Rect(0, -20, 320, 240));
  bool any = false;
  EXPECT_EQ(os::getDisplays(dpy, 1, &any).size(), 1u);
  EXPECT_TRUE(any);
  EXPECT_EQ(os::getDisplays(dpy, 1)[0].name, "B");
  EXPECT_EQ(os::getDisplays(dpy, 5).size(), 2u);
  EXPECT_EQ(os::getDisplays(dpy, -1).size(), 2u);

  // A known pixel read back through the monitor's own coordinates.
  GC gc = XCreateGC(dpy, DefaultRootWindow(dpy), 0, nullptr);
  XSetForeground(dpy, gc, 0x00c0ffee);
  XFillRectangle(dpy, DefaultRootWindow(dpy), gc, 210, 30, 4, 2);
  XSync(dpy, False);
  auto image = os::displayImage(dpy, all[1], rfb::Rect(10, 50, 14, 52));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 4);
  EXPECT_EQ(image->height(), 2);
  EXPECT_EQ(image->bitsPerPixel(), 32);
  uint32_t pixel = 0;
  memcpy(&pixel, image->data() + image->bytesPerRow() + 12, 4);
  EXPECT_EQ(pixel & 0xffffff, 0xc0ffeeu);
  // Above the screen (B starts at y -20) there is nothing to read.
  EXPECT_FALSE(os::displayImage(dpy, all[1], rfb::Rect(0, 0, 4, 4)));
  EXPECT_EQ(os::probeDisplayCapture(dpy, all[0]), 1);
  EXPECT_EQ(os::probeDisplayCapture(dpy, all[1]), 1);

  XFreeGC(dpy, gc);
  XCloseDisplay(dpy);
}

}  // namespace
