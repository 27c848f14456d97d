/*
 * Tests ui::AppMenuBar against a native side that records instead of acting, so that menu
 * contents, shortcuts and the routing of choices can be compared as plain text. The fixture's
 * make() hands a RecordingNative over to the bar and keeps a raw pointer to it for looking at the
 * recorded menu. Native commands end up in `performed`, other choices in a Chooser. The locale is
 * set for the whole suite and the application's name before each test, since the expected texts
 * depend on both.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordingMenu.h"
#include "TestLocales.h"
#include "os/AppInfo.h"
#include "ui/AppMenuBar.h"

namespace {

using Action = ui::AppMenuBar::Action;
using uitest::RecordingMenu;

// The main menu records; `full` has every command (as macOS has), else
// Hide, Hide Others and Show All are missing (as on Linux).
class RecordingNative : public ui::AppMenuBar::Native {
 public:
  RecordingNative(ui::Menu::ActionCallback* callback, bool full, std::vector<Action>* performed)
      : menu_(callback), full_(full), performed_(performed) {}
  ui::Menu& mainMenu() override { return menu_; }
  bool hasAction(Action action) const override {
    return full_ ||
           (action != Action::kHide && action != Action::kHideOthers && action != Action::kShowAll);
  }
  void perform(Action action) override { performed_->push_back(action); }
  // A title is recorded with a trailing "+" when autoEnable is set, so "Edit+" is the Edit menu
  // inserted with autoEnable true.
  void menuInserted(ui::Menu::Item*, const char* title, bool autoEnable) override {
    inserted.push_back(std::string(title) + (autoEnable ? "+" : ""));
  }
  RecordingMenu& menu() { return menu_; }
  std::vector<std::string> inserted;

 private:
  RecordingMenu menu_;
  bool full_;
  std::vector<Action>* performed_;
};

struct Chooser : ui::Menu::ActionCallback {
  std::vector<std::string> chosen;
  void menuItemChosen(ui::Menu::Item* item) override { chosen.push_back(item->text()); }
};

// The texts in English, whatever the machine's settings.
class AppMenuBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { locale_ = std::make_unique<loctest::LocaleParamScope>("en_US"); }
  static void TearDownTestSuite() { locale_.reset(); }
  void SetUp() override { os::setAppDisplayName("Rezuroz"); }
  // The raw pointer has to be taken before the move, which leaves `native` empty. Each call points
  // native_, and with it menu(), at the newest bar's native side.
  std::unique_ptr<ui::AppMenuBar> make(bool full, bool about, bool preferences, bool hide) {
    auto native = std::make_unique<RecordingNative>(&chooser, full, &performed);
    native_ = native.get();
    return std::make_unique<ui::AppMenuBar>(std::move(native), &chooser, about, preferences, hide);
  }
  RecordingMenu& menu() { return native_->menu(); }

  Chooser chooser;
  std::vector<Action> performed;
  // Not owned: the object belongs to the bar that make() returned, so menu() may be used only
  // while that bar lives.
  RecordingNative* native_ = nullptr;
  static std::unique_ptr<loctest::LocaleParamScope> locale_;
};

std::unique_ptr<loctest::LocaleParamScope> AppMenuBarTest::locale_;

TEST_F(AppMenuBarTest, TheApplicationMenuFollowsItsSwitches) {
  for (int full = 0; full < 2; full++) {
    for (int bits = 0; bits < 8; bits++) {
      // Each switch is one bit: bits 5 is binary 101, which turns about and hide on and leaves
      // preferences off.
      const bool about = bits & 1, preferences = bits & 2, hide = bits & 4;
      SCOPED_TRACE(testing::Message() << "full " << full << " about " << about << " preferences "
                                      << preferences << " hide " << hide);
      // The bar has to go at the end of each round, because a second one must not be made while
      // the first exists.
      auto bar = make(full, about, preferences, hide);
      std::vector<std::string> groups;
      if (about) groups.push_back("About Rezuroz");
      if (preferences) groups.push_back("Preferences...");
      // Without the full set the hide switch changes nothing: the whole group is left out, and its
      // separator with it. With full 1 and bits 5 the result is "About Rezuroz,-,Hide Rezuroz,Hide
      // Others,Show All,-,Quit Rezuroz".
      if (full)
        groups.push_back(hide ? "Hide Rezuroz,Hide Others,Show All" : "Hide Others,Show All");
      groups.push_back("Quit Rezuroz");
      std::string expected;
      for (const std::string& g : groups) expected += (expected.empty() ? "" : ",-,") + g;
      EXPECT_EQ(static_cast<RecordingMenu*>(bar->appMenu()->submenu())->describe(), expected);
    }
  }
}

TEST_F(AppMenuBarTest, StandardMenusHaveTheirCommandsShortcutsAndOrder) {
  auto bar = make(false, true, false, true);
  EXPECT_EQ(ui::MenuBar::instance(), bar.get());
  EXPECT_EQ(menu().describe(),
            "Rezuroz[About Rezuroz,-,Quit Rezuroz],"
            "&Edit[Undo,Redo,-,Cut,Copy,Paste,Delete,Select All],"
            "&Window[Close,Minimize,Zoom,-,Bring All to Front]");
  // The order of insertion is not the order in the bar: Window is inserted before Edit but stands
  // after it.
  EXPECT_EQ(native_->inserted, (std::vector<std::string>{"Rezuroz+", "Window+", "Edit+"}));
  struct {
    const char* text;
    uint32_t keyCode;
  } keys[] = {
      {"Quit Rezuroz", 'q' | ui::Menu::kCommand},
      {"About Rezuroz", 0},
      {"Redo", 'z' | ui::Menu::kCommand | ui::Menu::kShift},
      {"Select All", 'a' | ui::Menu::kCommand},
      {"Delete", 0},
      {"Minimize", 'm' | ui::Menu::kCommand},
  };
  // A key code of 0 is expected for the items that have no shortcut, such as Delete.
  for (const auto& k : keys) EXPECT_EQ(menu().find(k.text)->keyCode(), k.keyCode) << k.text;

  // The other menus come on request, in the bar's order.
  bar->helpSection().addItem(0, "Manual", nullptr, nullptr, 0);
  // Asking for the menu is enough to make it; "&View" is among the titles below although nothing
  // was added to it.
  bar->viewMenu();
  bar->createMenu("Extra", nullptr);
  bar->fileSection().addItem(1, "Open", nullptr, nullptr, 0);
  std::vector<std::string> titles;
  for (ui::Menu::Item* top : menu().items()) titles.push_back(top->text());
  EXPECT_EQ(titles, (std::vector<std::string>{"Rezuroz", "&File", "&Edit", "&View", "Extra",
                                              "&Window", "&Help"}));
  EXPECT_EQ(bar->cachedFileItem("x", 0), nullptr);
  std::vector<ui::Menu::Item*> all;
  bar->collectItems(all);
  // Two items in the application menu, seven in Edit, four in Window, and the added Open and
  // Manual make 15. Separators and the menus' own titles are not counted.
  EXPECT_EQ(all.size(), 15u);
}

TEST_F(AppMenuBarTest, CommandsGoToTheNativeSideAndOtherItemsToTheCallback) {
  auto bar = make(true, true, true, true);
  Chooser own;
  // An item with a callback of its own reports there, so this text must not turn up in `chooser`.
  bar->addItem(bar->appSection(), 1, "Check for Updates", nullptr, 0, &own);
  menu().find("Quit Rezuroz")->choose();
  menu().find("Paste")->choose();
  menu().find("Hide Others")->choose();
  menu().find("About Rezuroz")->choose();
  menu().find("Preferences...")->choose();
  menu().find("Check for Updates")->choose();
  EXPECT_EQ(performed, (std::vector<Action>{Action::kQuit, Action::kPaste, Action::kHideOthers}));
  EXPECT_EQ(chooser.chosen, (std::vector<std::string>{"About Rezuroz", "Preferences..."}));
  EXPECT_EQ(own.chosen, std::vector<std::string>{"Check for Updates"});
  EXPECT_EQ(bar->aboutItem(5), menu().find("About Rezuroz"));
  EXPECT_EQ(menu().find("Preferences...")->keyCode(), ',' | ui::Menu::kCommand);
}

TEST_F(AppMenuBarTest, OneMenuBarAtATime) {
  {
    auto bar = make(false, false, false, false);
    // EXPECT_DEATH runs the statement in a child process, so the bar made above and native_ stay
    // as they are here. "inst_" is a pattern that the child's error output has to match.
    EXPECT_DEATH(make(false, false, false, false), "inst_");
  }
  EXPECT_EQ(ui::MenuBar::instance(), nullptr);
  // Without a native side installed none is made.
  ui::AppMenuBar::setNativeFactory(nullptr);
  EXPECT_EQ(ui::AppMenuBar::create(&chooser, true, false, true), nullptr);
  // This factory does not set native_, so menu() must not be used with a bar made through it.
  ui::AppMenuBar::setNativeFactory([this](ui::Menu::ActionCallback* callback) {
    return std::make_unique<RecordingNative>(callback, false, &performed);
  });
  auto bar = ui::AppMenuBar::create(&chooser, true, false, true);
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->quitItem());
  // The factory has captured `this`, so it must not stay installed once the fixture is destroyed.
  ui::AppMenuBar::setNativeFactory(nullptr);
}

}  // namespace
