// Floor control from the session window: qtmconnect connects to a scripted
// server that runs with floor control ("FloorControl_v2"); the pinned
// toolbar's menu holds the item, a real press on "Take control" sends 1, and
// the server's answer relabels the item "Relinquish control", whose press
// sends 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExtensionServer.h"

namespace {

using uitesthelp::ExtensionSession;
using Vec = std::vector<uint8_t>;

constexpr const char* kName = "FloorControl_v2";

TEST(FloorControl, TheToolbarMenuTakesAndRelinquishesControl) {
  for (const uitesthelp::Theme& theme : uitesthelp::themes()) {
    SCOPED_TRACE(theme.suffix);
    ExtensionSession s({kName}, theme.env);
    ASSERT_TRUE(s.x.ok());
    ASSERT_TRUE(s.started()) << "the server's picture was never asked for";
    ASSERT_TRUE(s.control("toolbarMenuButton")) << "no pinned toolbar: " << s.app->log();

    // Before the server's first message the item is there, disabled.
    ASSERT_TRUE(s.press("toolbarMenuButton"));
    ASSERT_TRUE(s.reads("toolbarMenu_fcTakeControl", "label No permission to take control now"))
        << "no disabled item: " << s.state("toolbarMenu_fcTakeControl");
    EXPECT_TRUE(s.reads("toolbarMenu_fcTakeControl", "enabled 0"));
    s.shot("floor-control-menu-disabled-" + theme.suffix);
    ASSERT_TRUE(uitest::xdotool(s.x, "key Escape"));
    ASSERT_TRUE(s.gone("toolbarMenu_fcTakeControl")) << "the menu stayed open";

    s.seen.post([](auto& p) { p.extensionMsg(kName, {1, 0}); });
    ASSERT_TRUE(s.press("toolbarMenuButton"));
    ASSERT_TRUE(s.reads("toolbarMenu_fcTakeControl", "label Take control"))
        << s.state("toolbarMenu_fcTakeControl");
    ASSERT_TRUE(s.reads("toolbarMenu_fcTakeControl", "enabled 1"));
    s.shot("floor-control-menu-" + theme.suffix);
    ASSERT_TRUE(s.press("toolbarMenu_fcTakeControl"));
    ASSERT_TRUE(uitesthelp::waitUntil([&] { return !s.seen.extensionBodies(kName).empty(); }))
        << "no request reached the server";
    EXPECT_EQ(s.seen.extensionBodies(kName), std::vector<Vec>{{1}});

    // The server gives this viewer control.
    s.seen.post([](auto& p) { p.extensionMsg(kName, {1, 1}); });
    ASSERT_TRUE(s.gone("toolbarMenu_fcTakeControl")) << "the menu stayed open";
    ASSERT_TRUE(s.press("toolbarMenuButton"));
    ASSERT_TRUE(s.reads("toolbarMenu_fcReleaseControl", "label Relinquish control"))
        << s.state("toolbarMenu_fcReleaseControl");
    s.shot("floor-control-menu-release-" + theme.suffix);
    ASSERT_TRUE(s.press("toolbarMenu_fcReleaseControl"));
    ASSERT_TRUE(uitesthelp::waitUntil([&] { return s.seen.extensionBodies(kName).size() == 2; }))
        << "the release never reached the server";
    EXPECT_EQ(s.seen.extensionBodies(kName), (std::vector<Vec>{{1}, {0}}));
  }
}

}  // namespace
