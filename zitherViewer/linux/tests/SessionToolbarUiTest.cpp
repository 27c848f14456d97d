// The session toolbar's states as a person sees them: the test page plays a
// session's native side in the page and the clicks go through the test link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "UiSession.h"

namespace {

// Waits until the window shows something and its fonts had time to settle.
long waitForDrawing(const std::string& display, unsigned long window) {
  long drawn = 0;
  for (int i = 0; i < 100 && drawn <= 0; i++) {
    drawn = uitest::differentPixels(display, window);
    if (drawn <= 0) usleep(100000);
  }
  usleep(1500000);
  return drawn;
}

// Whether a keyed control shows, waiting for it up to 20 seconds.
bool waitForControl(uitest::AppRun& app, const std::string& key) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (app.linkCommand("state " + key, 2000).rfind("shown 1\n", 0) == 0) return true;
    usleep(100000);
  }
  return false;
}

TEST(SessionToolbar, PinnedFloatingMenusAndDialogsInBothThemes) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  struct Case {
    const char* page;
    std::vector<const char*> clicks;
    const char* opened;  // a key that shows only once the last click took effect
    const char* shot;
  };
  const Case cases[] = {
      {"toolbar,theme=light", {}, "toolbarRebootButton", "session-toolbar-pinned-light.png"},
      {"toolbar,theme=dark", {}, "toolbarRebootButton", "session-toolbar-pinned-dark.png"},
      {"toolbar,theme=light", {"toolbarMenuButton"}, "toolbarMenu_sendClipboardKeystrokes",
       "session-toolbar-menu-light.png"},
      {"toolbar,theme=dark", {"toolbarScalingButton"}, "scalingItem3",
       "session-toolbar-scaling-dark.png"},
      {"toolbar,theme=light", {"toolbarScalingButton"}, "scalingItem3",
       "session-toolbar-scaling-light.png"},
      {"toolbar,theme=light", {"toolbarMenuButton", "toolbarMenu_sessionInfo"}, "sessionInfoRow5",
       "session-info-light.png"},
      {"toolbar,theme=dark", {"toolbarMenuButton", "toolbarMenu_sessionInfo"}, "sessionInfoRow5",
       "session-info-dark.png"},
      {"toolbar,theme=light", {"toolbarMonitorButton"}, "monitorTile-1",
       "monitor-select-light.png"},
      {"toolbar,theme=dark", {"toolbarMonitorButton"}, "monitorTile-1", "monitor-select-dark.png"},
      {"toolbarFloating,theme=light", {}, "unpinnedTappableFabKey",
       "session-toolbar-floating-folded-light.png"},
      {"toolbarFloating,theme=light", {"unpinnedTappableFabKey"}, "unpinnedToolbarMenu",
       "session-toolbar-floating-light.png"},
      {"toolbarFloating,theme=dark", {"unpinnedTappableFabKey"}, "unpinnedToolbarMenu",
       "session-toolbar-floating-dark.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    std::unique_ptr<uitest::AppRun> run;
    unsigned long window = 0;
    // On a loaded machine WebKit now and then never finishes loading the
    // page (nothing reaches it, not even the test link); a second program
    // then shows it. A page that fails twice fails the test.
    for (int attempt = 0; attempt < 2 && !run; attempt++) {
      run = std::make_unique<uitest::AppRun>(
          x, uitest::AppOptions{true, {std::string("_TestPage=controls,view=") + c.page}});
      window = run->waitForWindow();
      ASSERT_NE(window, 0u) << run->log();
      if (waitForControl(*run, "toolbarGallery")) break;
      if (attempt == 1) FAIL() << "the page never loaded\n" << run->log();
      std::fprintf(stderr, "the page never loaded; starting the program again\n");
      run.reset();
    }
    uitest::AppRun& app = *run;
    EXPECT_GT(waitForDrawing(x.display(), window), 0) << "the window shows nothing";
    for (const char* key : c.clicks) {
      ASSERT_TRUE(waitForControl(app, key)) << key << "\n" << app.log();
      ASSERT_EQ(app.linkCommand(std::string("click ") + key), "1\n\n") << key;
      usleep(300000);
    }
    EXPECT_TRUE(waitForControl(app, c.opened)) << c.opened << "\n" << app.log();
    usleep(800000);  // menus and dialogs fade in
    EXPECT_TRUE(
        uitest::saveWindowPng(x.display(), window, std::string(QTM_SCREENSHOT_DIR) + "/" + c.shot));
    EXPECT_TRUE(app.running()) << app.log();
    EXPECT_EQ(app.log().find("Start-up:"), std::string::npos) << app.log();
  }
}

}  // namespace
