#include <gtest/gtest.h>
#include <poll.h>

#include <string>

#include "LogCapture.h"
#include "XvfbDisplay.h"
#include "io/IoRunLoopManager.h"
#include "plat/Time.h"
#include "qvutil/KeyboardLayout.h"
#include "qvutil/LayoutWatchOnLoop.h"

namespace {

using qvutil::KeyboardLayout;
using qvutiltest::XvfbDisplay;

// X keycodes of the evdev keymap.
constexpr uint32_t kKeyE = 26, kKeyQ = 24, kKeyY = 29, kKey2 = 11, kKeyApostrophe = 48;
constexpr uint32_t kShift = 0x01, kLevel3 = 0x80;  // Mod5: AltGr

std::string translate(KeyboardLayout& l, uint32_t keyCode, uint32_t mods, uint32_t& dead) {
  uint16_t chars[8] = {};
  int n = -1;
  bool ok = l.translateKey(keyCode, mods, dead, 8, n, chars);
  std::string out = ok ? "" : "!";
  for (int i = 0; i < n; i++) {
    char buf[8];
    snprintf(buf, sizeof buf, "%s%04X", i ? " " : "", chars[i]);
    out += buf;
  }
  return out;
}

struct Counter : KeyboardLayout::Callback {
  int calls = 0;
  std::string lastId;
  void layoutChanged(KeyboardLayout& l) override {
    calls++;
    lastId = l.layoutId();
  }
};

class KeyboardLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x_.ok()) GTEST_SKIP() << "Xvfb did not start";
  }
  XvfbDisplay x_;
};

TEST_F(KeyboardLayoutTest, TranslatesThroughTheCurrentLayout) {
  ASSERT_TRUE(x_.setxkbmap("us"));
  os::LocalNotificationCenter center;
  KeyboardLayout l(false, nullptr, center);
  ASSERT_TRUE(l.hasLayoutData());
  EXPECT_STREQ(l.layoutId(), "us");
  uint32_t dead = 0;
  EXPECT_EQ(translate(l, kKeyY, 0, dead), "0079");
  EXPECT_EQ(translate(l, kKeyY, kShift, dead), "0059");
  EXPECT_EQ(translate(l, kKey2, kShift, dead), "0040");

  ASSERT_TRUE(x_.setxkbmap("de"));
  // Nothing follows the change until update.
  EXPECT_EQ(translate(l, kKeyY, 0, dead), "0079");
  l.update();
  EXPECT_STREQ(l.layoutId(), "de");
  EXPECT_EQ(translate(l, kKeyY, 0, dead), "007A");
  EXPECT_EQ(translate(l, kKeyQ, kLevel3, dead), "0040");
  EXPECT_EQ(translate(l, kKeyE, kLevel3, dead), "20AC");
  EXPECT_EQ(dead, 0u);
}

TEST_F(KeyboardLayoutTest, DeadKeysComposeWithTheNextKey) {
  ASSERT_TRUE(x_.setxkbmap("us -variant intl"));
  os::LocalNotificationCenter center;
  KeyboardLayout l(false, nullptr, center);
  EXPECT_STREQ(l.layoutId(), "us(intl)");
  uint32_t dead = 0;
  // The apostrophe is a dead acute: nothing comes out, but a key is pending.
  EXPECT_EQ(translate(l, kKeyApostrophe, 0, dead), "");
  EXPECT_NE(dead, 0u);
  EXPECT_EQ(translate(l, kKeyE, 0, dead), "00E9");
  EXPECT_EQ(dead, 0u);
  EXPECT_EQ(translate(l, kKeyApostrophe, 0, dead), "");
  EXPECT_EQ(translate(l, kKeyE, kShift, dead), "00C9");
  // A plain key without a pending dead key.
  EXPECT_EQ(translate(l, kKeyE, 0, dead), "0065");
}

TEST_F(KeyboardLayoutTest, FollowsChangesPostedByTheWatch) {
  ASSERT_TRUE(x_.setxkbmap("us"));
  os::LocalNotificationCenter center;
  Counter counter;
  KeyboardLayout l(true, &counter, center);
  KeyboardLayout still(false, nullptr, center);
  qvutil::XkbLayoutWatch watch(center);
  ASSERT_TRUE(x_.setxkbmap("fr"));
  // Events arrive on the watch's connection; wait generously for them.
  for (int i = 0; i < 100 && counter.calls == 0; i++) {
    pollfd p{watch.fd(), POLLIN, 0};
    poll(&p, 1, 600);
    watch.dispatch();
  }
  EXPECT_GE(counter.calls, 1);
  EXPECT_EQ(counter.lastId, "fr");
  EXPECT_STREQ(l.layoutId(), "fr");
  EXPECT_STREQ(still.layoutId(), "us");
  uint32_t dead = 0;
  EXPECT_EQ(translate(l, kKeyQ, 0, dead), "0061");  // AZERTY
}

TEST_F(KeyboardLayoutTest, WatchOnTheGlibLoopPostsChanges) {
  ASSERT_TRUE(x_.setxkbmap("us"));
  os::LocalNotificationCenter center;
  Counter counter;
  KeyboardLayout l(true, &counter, center);
  io::IoRunLoopManager loop(true);
  qvutil::LayoutWatchOnLoop watch(center);
  ASSERT_TRUE(x_.setxkbmap("de"));
  for (int i = 0; i < 3000 && counter.calls == 0; i++) {
    plat::sleepMs(10);
    loop.iterate(false);
  }
  EXPECT_GE(counter.calls, 1);
  EXPECT_STREQ(l.layoutId(), "de");
}

TEST(KeyboardLayoutNoDisplayTest, WithoutADisplayNothingTranslates) {
  std::string old = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  setenv("DISPLAY", ":4095", 1);
  plat::test::LogCapture capture("KeyboardLayout");
  {
    os::LocalNotificationCenter center;
    KeyboardLayout l(false, nullptr, center);
    EXPECT_FALSE(l.hasLayoutData());
    uint32_t dead = 7;
    EXPECT_EQ(translate(l, kKeyE, 0, dead), "!");
    EXPECT_EQ(dead, 7u);
  }
  bool logged = false;
  for (const std::string& t : capture.textsFrom("KeyboardLayout"))
    if (t.find("No layout data for") != std::string::npos) logged = true;
  EXPECT_TRUE(logged);
  if (old.empty())
    unsetenv("DISPLAY");
  else
    setenv("DISPLAY", old.c_str(), 1);
}

}  // namespace
