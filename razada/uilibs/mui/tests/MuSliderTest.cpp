// Sliders, pop-up menus and auto-hidden panels on the headless peers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mui/MuAutoHider.h"
#include "mui/MuButton.h"
#include "mui/MuDialog.h"
#include "mui/MuLayout.h"
#include "mui/MuPopupMenu.h"
#include "mui/MuSlider.h"
#include "mui/MuStatic.h"
#include "mui/Mui.h"

using namespace mui;

namespace {

// Runs sliders, pop-up menus and auto-hidden panels on headless peers, where drags, clicks,
// positions and window changes are plain calls and fields. Slider tests share a fixture whose one
// observer on the root layout records the kind of each event, so a count tells a user's change
// from one made by code. Menu and panel tests stand alone and hand in small callback structs that
// note what was chosen or which slide phase was reported. installHeadlessFactories has to run
// before anything is created, since the tests cast the created objects to their headless classes.
struct Events : MuObserver {
  std::vector<uint32_t> kinds;
  void notify(MuElement*, uint32_t kind) override { kinds.push_back(kind); }
};

class MuSliderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installHeadlessFactories();
    // The root takes over ownership from the factory's result; sliders are then created with it as
    // their parent.
    root.reset(muLayoutFactory(nullptr, "root", MuLayout::kVertical).release());
    // Sliders get no observer of their own: their events reach this one through the root.
    root->setObserver(&events, true);
  }
  // The cast holds because SetUp installed the headless factories before create runs. The range is
  // set here by code, so a test starts with an empty event list.
  MuSliderHeadless* slider(uint32_t flags = 0) {
    auto* s = static_cast<MuSliderHeadless*>(MuSlider::create(root.get(), "level", flags));
    s->setRange(0, 10);
    return s;
  }
  std::unique_ptr<MuLayout> root;
  Events events;
};

}  // namespace

TEST_F(MuSliderTest, ARangeOfZeroToTenStopsOnlyOnItsElevenWholeValues) {
  MuSliderHeadless* s = slider();
  EXPECT_STREQ(s->typeName(), "slider");
  // Marks count both ends: 10 - 0 + 1 = 11.
  EXPECT_EQ(s->marks(), 11);
  struct Drag {
    double to;
    // Drags go to the nearest whole value, a half going up here (6.5 gives 7), and are then held
    // inside the range (42 gives 10, -3 gives 0). The last column is the running total of events:
    // 3.2 lands on the 3 already set and adds none.
    int32_t value;
    size_t events;
  } drags[] = {{3.4, 3, 1}, {3.2, 3, 1}, {6.5, 7, 2}, {42, 10, 3}, {-3, 0, 4}};
  for (const Drag& d : drags) {
    s->userDrag(d.to);
    EXPECT_EQ(s->value(), d.value) << d.to;
    EXPECT_EQ(events.kinds.size(), d.events) << d.to;
  }
  // Code sets values without an event, inside the range.
  s->setValue(4);
  // 11 is cut to the maximum of 10, still without an event, so the total stays at the four from
  // the drags.
  s->setValue(11);
  EXPECT_EQ(s->value(), 10);
  EXPECT_EQ(events.kinds.size(), 4u);
  std::string d = s->describe().c_str();
  EXPECT_NE(d.find("element Slider\nvalue 10\nmin 0\nmax 10\n"), std::string::npos) << d;
  // A maximum below the minimum is the minimum.
  s->setRange(5, 2);
  EXPECT_EQ(s->maximum(), 5);
  // Minimum and maximum are both 5, which leaves 5 - 5 + 1 = 1 mark.
  EXPECT_EQ(s->marks(), 1);
}

// A slider asks for 28 pixels across its track and answers 0 along it, so its length has to come
// from elsewhere.
TEST_F(MuSliderTest, MeasuresGiveOnlyTheCrossSize) {
  MuSlider* h = slider();
  MuSlider* v = slider(MuSlider::kVerticalSlider);
  EXPECT_EQ(h->textHeight(200), 28);
  EXPECT_EQ(h->textWidth(200), 0);
  EXPECT_EQ(v->textWidth(200), 28);
  EXPECT_EQ(v->textHeight(200), 0);
}

TEST_F(MuSliderTest, ClickSetsTheValueOnlyOnAVisibleEnabledSlider) {
  MuSlider* s = slider();
  EXPECT_TRUE(s->runCommand("click", "5"));
  EXPECT_EQ(s->value(), 5);
  // A click through a command counts as the user's: it sends an event, unlike setValue.
  EXPECT_EQ(events.kinds, (std::vector<uint32_t>{0}));
  // A slider knows no select command, so it is refused even while shown and enabled.
  EXPECT_FALSE(s->runCommand("select", "2"));
  s->setShown(false);
  EXPECT_FALSE(s->runCommand("click", "2"));
  s->setShown(true);
  root->setShown(false);  // hidden with an ancestor
  EXPECT_FALSE(s->runCommand("click", "2"));
  root->setShown(true);
  s->setEnabled(false);
  EXPECT_FALSE(s->runCommand("click", "2"));
  // Both entry points refuse a disabled slider. The locked case below goes through runTestCommand.
  EXPECT_FALSE(s->runTestCommand("click", "2"));
  s->setEnabled(true);
  s->setLocked(true);
  EXPECT_FALSE(s->runTestCommand("click", "2"));
  // The value and the single event show that the refused commands had no effect at all, not merely
  // that they returned false.
  EXPECT_EQ(s->value(), 5);
  EXPECT_EQ(events.kinds.size(), 1u);
}

TEST(MuPopupMenuTest, BelowPointAlignsLeftCentreOrRight) {
  struct Case {
    // The point is x = 10 + (element width - menu width) * alignment / 2 and y = 20 + 30 = 50.
    // Dividing toward zero matters for a negative odd difference: 100 - 151 = -51 gives -25 and x
    // = -15, where rounding down would give -16.
    Size element;
    int32_t menu;
    int32_t alignment;
    Point at;
  } cases[] = {
      {{100, 30}, 60, 0, {10, 50}},
      // A 100-pixel element, a 60-pixel menu, centred: 20 pixels right.
      {{100, 30}, 60, 1, {30, 50}},
      {{100, 30}, 60, 2, {50, 50}},
      // Odd differences and wider menus round toward zero.
      {{101, 30}, 60, 1, {30, 50}},
      {{100, 30}, 151, 1, {-15, 50}},
      {{100, 30}, 150, 2, {-40, 50}},
  };
  // The element stands at (10, 20) in each case; sizes and alignment vary.
  for (const Case& c : cases)
    EXPECT_EQ(MuPopupMenu::belowPoint({10, 20}, c.element, c.menu, c.alignment), c.at)
        << c.element.width << " " << c.menu << " " << c.alignment;
}

TEST(MuPopupMenuTest, PopsUpBelowAnElementAndAtScreenPoints) {
  installHeadlessFactories();
  // Declared before the menu that keeps a pointer to it, so it is destroyed after the menu.
  struct Chosen : ui::Menu::ActionCallback {
    std::vector<std::string> texts;
    void menuItemChosen(ui::Menu::Item* item) override { texts.emplace_back(item->text()); }
  } chosen;
  std::unique_ptr<MuDialog> dialog =
      MuDialog::create("dlg", "Dialog", {400, 300}, 0, nullptr, nullptr);
  dialog->setPosition({200, 100});
  MuStatic* anchor = MuStatic::create(dialog.get(), "anchor", "Actions", MuStatic::kText);
  anchor->setPosition({40, 60});
  anchor->setSize({100, 30});
  std::unique_ptr<MuPopupMenu> made = MuPopupMenu::create("actions", &chosen);
  auto* popup = static_cast<MuPopupMenuHeadless*>(made.get());
  ui::Menu::Item* copy = popup->menu().insertItem("&Copy", nullptr, nullptr, nullptr, 0);
  // The headless menu has no text to measure; this field is the width that centring uses.
  popup->width = 60;
  popup->popUpBelow(anchor, MuPopupMenu::kAlignCentre);
  EXPECT_EQ(popup->lastKind, MuPopupMenuHeadless::kAtPoint);
  // The dialog's origin and the anchor's add up to (240, 160). Centring adds (100 - 60) / 2 = 20
  // to x, and the anchor's height adds 30 to y.
  EXPECT_EQ(popup->lastPoint, (Point{260, 190}));
  // The top of the main display stays the top.
  popup->popUpAt({300, 0});
  EXPECT_EQ(popup->lastPoint, (Point{300, 0}));
  popup->popUp();
  EXPECT_EQ(popup->lastKind, MuPopupMenuHeadless::kAtMouse);
  // The callback gets the item's text as it was inserted, with the ampersand.
  copy->choose();
  EXPECT_EQ(chosen.texts, (std::vector<std::string>{"&Copy"}));
}

TEST(MuPopupMenuTest, TheRegistryHoldsLiveMenusByName) {
  installHeadlessFactories();
  std::unique_ptr<MuPopupMenu> first = MuPopupMenu::create("ctx", nullptr);
  EXPECT_EQ(MuPopupMenu::named("ctx"), &first->menu());
  std::unique_ptr<MuPopupMenu> other = MuPopupMenu::create("other", nullptr);
  // Destroying a menu takes its name out of the registry, so a lookup gives null and not a
  // dangling pointer.
  other.reset();
  EXPECT_EQ(MuPopupMenu::named("other"), nullptr);
  // A later menu of the same name takes the entry over and keeps it when
  // the earlier one goes.
  std::unique_ptr<MuPopupMenu> second = MuPopupMenu::create("ctx", nullptr);
  EXPECT_EQ(MuPopupMenu::named("ctx"), &second->menu());
  // Removal has to check that the entry still belongs to the dying menu. Erasing by name alone
  // would drop the second menu here.
  first.reset();
  EXPECT_EQ(MuPopupMenu::named("ctx"), &second->menu());
  second.reset();
  EXPECT_EQ(MuPopupMenu::named("ctx"), nullptr);
}

namespace {

struct Slides : ui::AutoHider::Callback {
  std::vector<std::pair<int, bool>> seen;
  // Keeps the phases in order of arrival, so a test can compare the whole sequence.
  void autoHideChanged(int phase, bool showing, ui::AutoHider&) override {
    seen.emplace_back(phase, showing);
  }
};

}  // namespace

TEST(MuAutoHiderTest, TheDefaultButtonWaitsForAWindow) {
  installHeadlessFactories();
  std::unique_ptr<MuAutoHider> made = MuAutoHider::create("panel", {200, 80}, 1, 6, nullptr);
  auto* panel = static_cast<MuAutoHiderHeadless*>(made.get());
  MuLayout* row = MuLayout::create(panel->container(), "row", MuLayout::kHorizontal);
  MuButton* ok = MuButton::create(row, "ok", "OK", MuButton::kNormal, 0, 0);
  MuStatic* text = MuStatic::create(row, "text", "Ready", MuStatic::kText);
  // With no parent window yet, the button is only remembered; nothing is passed on until
  // setParentWindow.
  panel->setSpecial(0, ok);
  EXPECT_EQ(panel->windowDefault, nullptr);
  EXPECT_EQ(panel->windowDefaultChanges, 0);
  int window = 0;
  panel->setParentWindow(&window);
  EXPECT_EQ(panel->windowDefault, ok);
  // Only a push button becomes the default.
  panel->setSpecial(0, text);
  // The static is stored as the special element, yet the window's default is not touched: the
  // count stays at the one change made when the window came.
  EXPECT_EQ(panel->windowDefaultChanges, 1);
  EXPECT_EQ(panel->special(0), text);
  panel->setParentWindow(nullptr);
  EXPECT_EQ(panel->windowDefaultChanges, 1);
}

TEST(MuAutoHiderTest, APanelSlidesOutOfItsEdgeAndTellsTheOwner) {
  installHeadlessFactories();
  Slides slides;
  std::unique_ptr<MuAutoHider> made = MuAutoHider::create("panel", {100, 80}, 3, 8, &slides);
  auto* panel = static_cast<MuAutoHiderHeadless*>(made.get());
  MuContainer* frame = panel->container();
  EXPECT_STREQ(frame->typeName(), "frame");
  EXPECT_EQ(frame->parent(), nullptr);
  EXPECT_EQ(frame->size(), (Size{100, 80}));
  // Registered as a top-level element: global observers hear it.
  bool registered = false;
  for (auto& [n, e] : Mui::inst().dialogs()) registered |= e == frame;
  EXPECT_TRUE(registered);
  int window = 0;
  panel->setParentSize({400, 300});
  panel->setParentWindow(&window);
  // Fully shown at the right edge: x = 400 - 100 = 300, and centred along it, y = (300 - 80) / 2 =
  // 110.
  EXPECT_EQ(frame->position(), (Point{300, 110}));
  // The slide is over when the call returns: position and callbacks are checked without turning a
  // loop. x becomes 400 - 8 = 392.
  panel->autoHider()->slide(false, 0);
  // Hidden, 8 pixels of it still in the parent.
  EXPECT_EQ(frame->position(), (Point{392, 110}));
  // Phase 1 is reported before phase 0, both with showing false because the panel is going away.
  EXPECT_EQ(slides.seen, (std::vector<std::pair<int, bool>>{{1, false}, {0, false}}));
  // The frame must leave the registry with its panel. From here on the pointer serves only as an
  // address to compare.
  made.reset();
  for (auto& [n, e] : Mui::inst().dialogs()) EXPECT_NE(e, frame);
}
