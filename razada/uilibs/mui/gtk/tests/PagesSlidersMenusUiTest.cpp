// Pagers, scroll areas, sliders, pop-up menus and auto-hidden panels on GTK,
// in this process, on an X server of its own with openbox, driven by
// xdotool with the mouse and the keyboard.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <string>
#include <vector>

#include "ShownWindow.h"
#include "mui/MuAutoHider.h"
#include "mui/MuButton.h"
#include "mui/MuCheck.h"
#include "mui/MuDialog.h"
#include "mui/MuFrame.h"
#include "mui/MuLayout.h"
#include "mui/MuPager.h"
#include "mui/MuPopupMenu.h"
#include "mui/MuSlider.h"
#include "mui/MuStatic.h"
#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuPagerGtk.h"
#include "mui/gtk/MuSliderGtk.h"
#include "mui/gtk/MuiGtk.h"

using namespace mui;
using muitest::displayName;
using muitest::settle;
using muitest::showActive;
using muitest::windowOf;
using muitest::xdotool;
using muitest::xidOf;

namespace {

// Keeps each notification in order of arrival, with the source's name and the kind. A source
// without a name is stored under an empty string.
struct Events : MuObserver {
  std::vector<std::pair<std::string, uint32_t>> seen;
  void notify(MuElement* source, uint32_t kind) override {
    seen.emplace_back(source->name() ? source->name() : "", kind);
  }
  // Counts changes alone: the comparison adds 1 when both name and kind match, else 0. Activations
  // stay in the list without disturbing the totals.
  int count(const char* name) const {
    int n = 0;
    for (auto& [s, k] : seen) n += s == name && k == kEventChanged;
    return n;
  }
};

// The middle of a widget on the screen.
std::string centreOf(GtkWidget* w, int dx = 0) {
  // The result is "x y", ready to be appended to an xdotool command; dx shifts the point sideways
  // from the middle. The widget's window must be realized first, as the origin is read from its
  // toplevel's GdkWindow. For example, a middle at 50, 20 in a window whose origin is 300, 200
  // gives "350 220".
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  int x = 0, y = 0;
  GtkWidget* top = gtk_widget_get_toplevel(w);
  gtk_widget_translate_coordinates(w, top, a.width / 2 + dx, a.height / 2, &x, &y);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  return std::to_string(ox + x) + " " + std::to_string(oy + y);
}

// The settings dialog of the screenshots: tabs, a scroll area with more
// options than fit, and a slider.
struct Settings {
  std::unique_ptr<MuDialog> dialog;
  // Plain pointers into the dialog's tree, which Settings never deletes itself.
  MuPagerGtk* pager = nullptr;
  MuScroll* scroll = nullptr;
  MuSliderGtk* slider = nullptr;
  Events events;

  Settings() {
    dialog = MuDialog::create("settings", "Connection settings", {460, 360}, 0, nullptr, nullptr);
    // One observer on the dialog hears the pager and the slider too, under their own names, which
    // is why the tests can count "pages" and "quality" separately.
    dialog->setObserver(&events, true);
    MuLayout* body = MuLayout::create(dialog.get(), "body", MuLayout::kVertical);
    // The cast holds because the fixture installed the GTK factories before any test builds a
    // Settings; the slider below relies on the same order.
    pager = static_cast<MuPagerGtk*>(MuPager::create(body, "pages", 0));
    body->setChildMode(pager, MuLayout::kStretch, 1);
    const char* titles[] = {"Display", "Security", "Advanced"};
    MuLayout* contents[3];
    for (int i = 0; i < 3; ++i) {
      std::string n = "p" + std::to_string(i);
      MuFrame* page = MuFrame::create(pager, n.c_str(), nullptr, MuFrame::kPlain);
      pager->setPageTitle(page, titles[i]);
      contents[i] = MuLayout::create(page, "content", MuLayout::kVertical);
    }
    // Page 0: the options in a scroll area, then the slider with its label.
    MuLayout* page = contents[0];
    scroll = MuScroll::create(page, "options", MuScroll::kVertical | MuScroll::kBezel);
    page->setChildMode(scroll, MuLayout::kStretch, 1);
    // The scroll area gets one child that holds all the options. The tests reach it as childAt(0)
    // and measure its height against the area's.
    MuFrame* inside = MuFrame::create(scroll, "inside", nullptr, MuFrame::kPlain);
    MuLayout* list = MuLayout::create(inside, "list", MuLayout::kVertical);
    const char* options[] = {"Scale the picture to the window",
                             "Show the remote cursor",
                             "Share the clipboard",
                             "Send special keys to the server",
                             "Play the remote computer's sound",
                             "Keep the screen awake",
                             "Reconnect when the connection drops",
                             "Warn before closing",
                             "Remember the window's place"};
    int i = 0;
    for (const char* o : options) {
      std::string n = "o" + std::to_string(i);
      // The name is built from i before the argument increments it, so names run from o0 to o8.
      // The boxes at 1, 4 and 7 are left unchecked, as those leave a remainder of 1.
      MuCheck::create(list, n.c_str(), o, MuCheck::kNormal, nullptr, nullptr)
          ->setValue(i++ % 3 != 1);
    }
    MuStatic::create(page, "qualityLabel", "Picture quality:", MuStatic::kText);
    slider = static_cast<MuSliderGtk*>(MuSlider::create(page, "quality", 0));
    slider->setRange(0, 10);
    // Value 6 in a range of 0 to 10 puts the knob a tenth of the range right of the middle, where
    // the drag test takes hold of it.
    slider->setValue(6);
    MuStatic::create(contents[1], "text", "Encryption and sign-in choices.", MuStatic::kText);
    // Comes last, when the whole tree exists to be measured.
    dialog->layout();
  }
};

// Gives each test the display, the loop and the GTK factories before its body runs, and remembers
// where the pointer was last sent.
class PagesSlidersMenusUi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(muitest::dialogDisplay()) << "no X server for the test";
    muitest::dialogLoop();
    installGtkFactories();
  }
  // Moves the pointer there unless it is there already (a synchronous move
  // to where it is waits in vain).
  void moveTo(const std::string& at) {
    // A failed move leaves this function before pointer_ is updated, so the same place can be
    // tried again.
    if (at != pointer_) ASSERT_TRUE(xdotool("mousemove --sync " + at));
    pointer_ = at;
  }
  // The last position in the "x y" form of centreOf; empty means unknown. Code that moves the
  // pointer without moveTo must clear it, or a later move could be skipped wrongly.
  std::string pointer_;
};

}  // namespace

// Follows one pager through a click, a key, code, a scripted command and a removal. After each,
// the pager and the GTK notebook must agree on the page, while the count of notifications grows
// for some of these and not for others.
TEST_F(PagesSlidersMenusUi, ATabClickedOrTheArrowKeySwitchesThePageAndTells) {
  Settings s;
  ASSERT_TRUE(showActive(s.dialog.get()));
  EXPECT_EQ(s.pager->currentPage(), 0);
  moveTo(centreOf(s.pager->tabOf(2)));
  ASSERT_TRUE(xdotool("click 1"));
  // xdotool returns before GTK has handled the click, so the loop is turned until the page changes
  // or five seconds pass.
  ASSERT_TRUE(uitest::iterateUntil([&] { return s.pager->currentPage() == 2; }, 5000))
      << "the third tab never became current";
  EXPECT_EQ(s.events.count("pages"), 1);
  // Exactly one page element is shown at a time, here the one at index 2.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.pager->childAt(i)->isShown(), i == 2) << i;
  EXPECT_EQ(gtk_notebook_get_current_page(s.pager->notebook()), 2);
  // The clicked tab has the focus: Left goes one page back.
  ASSERT_TRUE(xdotool("key Left"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return s.pager->currentPage() == 1; }, 5000))
      << "Left never moved to the second page";
  EXPECT_EQ(s.events.count("pages"), 2);
  // Code switching pages tells nobody; the scripted select does, once.
  s.pager->selectPage(0);
  // Gives an unwanted notification time to arrive; counting at once could miss it.
  settle();
  EXPECT_EQ(gtk_notebook_get_current_page(s.pager->notebook()), 0);
  EXPECT_EQ(s.events.count("pages"), 2);
  // The command counts as a user's choice: the total goes from 2 to 3, where selectPage left it
  // alone.
  EXPECT_TRUE(s.pager->runCommand("select", "2"));
  settle();
  EXPECT_EQ(gtk_notebook_get_current_page(s.pager->notebook()), 2);
  EXPECT_EQ(s.events.count("pages"), 3);
  // Removing the current page keeps the notebook on the pager's page.
  s.pager->selectPage(1);
  // Page 1 is current when it is removed, so the pager has to fall back to page 0, and the
  // notebook and the shown state must follow.
  s.pager->removeChild(s.pager->childAt(1));
  settle();
  EXPECT_EQ(s.pager->currentPage(), 0);
  EXPECT_EQ(gtk_notebook_get_current_page(s.pager->notebook()), 0);
  EXPECT_TRUE(s.pager->childAt(0)->isShown());
}

TEST_F(PagesSlidersMenusUi, PagesAndTheScrollAreaTakeTheRoomGtkGivesThem) {
  Settings s;
  ASSERT_TRUE(showActive(s.dialog.get()));
  // The notebook's own widget for the page. GTK decides its size, and the page element has to take
  // over exactly that allocation.
  GtkWidget* holder = gtk_notebook_get_nth_page(s.pager->notebook(), 0);
  MuElement* page = s.pager->childAt(0);
  EXPECT_EQ(page->size().width, gtk_widget_get_allocated_width(holder));
  EXPECT_EQ(page->size().height, gtk_widget_get_allocated_height(holder));
  // Below the tabs on the screen.
  EXPECT_GT(page->position().y, 10);
  // The options need more height than the area: a real vertical bar, whose
  // width the child gave up.
  auto* scroll = static_cast<MuScrollGtk*>(s.scroll);
  EXPECT_TRUE(scroll->hasVerticalScroller());
  EXPECT_FALSE(scroll->hasHorizontalScroller());
  // Read from the running scroll area rather than fixed, since the theme decides how wide a bar
  // is.
  int32_t bar = scroll->verticalScrollerWidth();
  EXPECT_GT(bar, 4);
  EXPECT_GE(scroll->borderSize(), 1);
  MuElement* list = scroll->childAt(0);
  // Both borders and the bar come off the width. With an area 400 wide, a border of 1 and a bar of
  // 12, the child would be 400 - 2 - 12 = 386 wide.
  EXPECT_EQ(list->size().width, scroll->size().width - 2 * scroll->borderSize() - bar);
  EXPECT_GT(list->size().height, scroll->size().height);
  GtkWidget* vbar = gtk_scrolled_window_get_vscrollbar(scroll->view());
  // Asks GTK as well, so that a bar that is merely reported but not on screen fails.
  EXPECT_TRUE(gtk_widget_get_mapped(vbar));
  // Scrolling moves the elements inside it.
  int32_t before = list->position().y;
  scroll->scrollTo({0, 40});
  settle();
  // The position reads back unchanged because the options overflow by at least 40 pixels, so
  // nothing had to be cut to the range.
  EXPECT_EQ(scroll->scrollPosition(), (Point{0, 40}));
  // The child's position counts the scrolling: a child at y 1 would now stand at -39.
  EXPECT_EQ(list->position().y, before - 40);
}

TEST_F(PagesSlidersMenusUi, ADraggedSliderStopsOnAWholeValueAndTellsOnceAtTheEnd) {
  Settings s;
  ASSERT_TRUE(showActive(s.dialog.get()));
  GtkWidget* scale = MuCommonGtk::widgetOf(s.slider, true);
  int width = gtk_widget_get_allocated_width(scale);
  EXPECT_EQ(s.slider->value(), 6);
  // From the knob at 6 towards about 2.3, in steps, with the button held.
  moveTo(centreOf(scale, int(width * 0.1)));
  // Press and release are separate commands, so the button stays down through all the moves
  // between them.
  ASSERT_TRUE(xdotool("mousedown 1"));
  // The offset from the middle runs from 0.06 down to 0.1 - 0.32 = -0.22 of the width. The moves
  // bypass moveTo, and the pause after each lets GTK handle the motion before the next.
  for (int step = 1; step <= 8; ++step) {
    std::string at = centreOf(scale, int(width * (0.1 - 0.04 * step)));
    ASSERT_TRUE(xdotool("mousemove --sync " + at));
    settle(60);
  }
  EXPECT_EQ(s.events.count("quality"), 0) << "told before the drag ended";
  ASSERT_TRUE(xdotool("mouseup 1"));
  // The drag left the pointer somewhere moveTo does not know about.
  pointer_.clear();
  ASSERT_TRUE(uitest::iterateUntil([&] { return s.events.count("quality") > 0; }, 5000))
      << "the drag's end never told";
  // The wait above ends at the first notification; this pause lets a second one show itself, so
  // that the count of 1 means something.
  settle();
  EXPECT_EQ(s.events.count("quality"), 1);
  double shown = gtk_range_get_value(s.slider->range());
  // GTK keeps the range's value as a double, so a knob resting between two marks would differ from
  // its rounded value.
  EXPECT_EQ(shown, std::round(shown)) << "stopped between marks";
  // The bounds are loose because the exact stop depends on the theme's margins around the trough.
  EXPECT_LT(s.slider->value(), 6);
  EXPECT_GE(s.slider->value(), 0);
  // The keyboard: one step, one change.
  int32_t was = s.slider->value();
  // The key goes to the widget with the focus. The expected value is one more than whatever the
  // drag left, so the test does not depend on where that was.
  gtk_widget_grab_focus(scale);
  ASSERT_TRUE(xdotool("key Right"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return s.slider->value() == was + 1; }, 5000))
      << "Right never moved the slider";
  // One for the whole drag and one for the key.
  EXPECT_EQ(s.events.count("quality"), 2);
  // Code sets values quietly.
  s.slider->setValue(9);
  settle();
  EXPECT_EQ(s.events.count("quality"), 2);
}

TEST_F(PagesSlidersMenusUi, AnItemOfAPopUpMenuIsChosenWithTheMouseAndTheKeyboard) {
  // Records the text of each chosen item as it was inserted, with the ampersand still in it.
  struct Chosen : ui::Menu::ActionCallback {
    std::vector<std::string> texts;
    void menuItemChosen(ui::Menu::Item* item) override { texts.emplace_back(item->text()); }
  } chosen;
  std::unique_ptr<MuDialog> dialog =
      MuDialog::create("menus", "Actions", {360, 220}, 0, nullptr, nullptr);
  MuLayout* body = MuLayout::create(dialog.get(), "body", MuLayout::kVertical);
  MuButton* button = MuButton::create(body, "actions", "Actions", MuButton::kNormal, 0, 0);
  body->setChildMode(button, MuLayout::kNatural | MuLayout::kCentre, 0);
  dialog->layout();
  ASSERT_TRUE(showActive(dialog.get()));
  std::unique_ptr<MuPopupMenu> popup = MuPopupMenu::create("actions", &chosen);
  // A menu can be found by its name while it exists; the last line of the test checks that the
  // name is gone with it.
  EXPECT_EQ(MuPopupMenu::named("actions"), &popup->menu());
  for (const char* t : {"&Copy", "&Paste", "&Delete"})
    popup->menu().insertItem(t, nullptr, nullptr, nullptr, 0);
  auto* gtkMenu = static_cast<MuPopupMenuGtk*>(popup.get());
  // The menu's GTK widget, whose mapped state tells whether the menu is on screen. It is used for
  // both showings and no longer after the popup is destroyed.
  GtkWidget* shell = GTK_WIDGET(gtkMenu->menuGtk().shell());
  popup->popUpBelow(button, MuPopupMenu::kAlignLeft);
  ASSERT_TRUE(uitest::iterateUntil([&] { return gtk_widget_get_mapped(shell); }, 5000))
      << "the menu never showed";
  settle(300);
  // Its top left under the button's bottom left.
  int mx = 0, my = 0;
  // Takes the origin of the toplevel window the menu sits in, which is what gets placed on the
  // screen.
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(shell)), &mx, &my);
  Point b = button->screenPosition();
  EXPECT_NEAR(mx, b.x, 8);
  // A button at y 80 and 34 high would put the menu's top at about 114, give or take 8 pixels.
  EXPECT_NEAR(my, b.y + button->size().height, 8);
  // Looks up the widget of the item at index 1, so the pointer can be sent to its middle.
  GtkWidget* paste = gtkMenu->menuGtk().nativeItem(popup->menu().items()[1]);
  moveTo(centreOf(paste));
  ASSERT_TRUE(xdotool("click 1"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !chosen.texts.empty(); }, 5000))
      << "no item was chosen";
  EXPECT_EQ(chosen.texts, (std::vector<std::string>{"&Paste"}));
  // The first menu must be gone before the second showing, or the wait for a mapped menu below
  // would be satisfied by the old one.
  ASSERT_TRUE(uitest::iterateUntil([&] { return !gtk_widget_get_mapped(shell); }, 5000));
  // At a screen point, from the button pressed with the keyboard (as a
  // user's key brings it up), then Down three times and Return.
  struct PopUpAt : MuObserver {
    MuPopupMenu* menu;
    void onActivate(MuElement*) override { menu->popUpAt({200, 150}); }
  } opener;
  opener.menu = popup.get();
  // Declared after the dialog and the opener, so it is destroyed before either of them.
  ScopedObserver observing(button, &opener);
  button->setFocus();
  // Space reaches whatever has the focus, so the key must wait until the button really has it.
  ASSERT_TRUE(uitest::iterateUntil([&] { return button->hasFocus(); }, 5000));
  ASSERT_TRUE(xdotool("key space"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return gtk_widget_get_mapped(shell); }, 5000))
      << "the menu never showed at the point";
  settle(300);
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(shell)), &mx, &my);
  EXPECT_NEAR(mx, 200, 8);
  EXPECT_NEAR(my, 150, 8);
  // No item is selected at first: the first Down lands on Copy, the second on Paste and the third
  // on Delete.
  ASSERT_TRUE(xdotool("key Down Down Down Return"));
  // One text came from the mouse, so the second has to come from the keys.
  ASSERT_TRUE(uitest::iterateUntil([&] { return chosen.texts.size() == 2; }, 5000))
      << "the keyboard chose nothing";
  EXPECT_EQ(chosen.texts.back(), "&Delete");
  popup.reset();
  EXPECT_EQ(MuPopupMenu::named("actions"), nullptr);
}

namespace {

// Records each step the hider reports, as a phase and whether it is showing.
struct Slides : ui::AutoHider::Callback {
  std::vector<std::pair<int, bool>> seen;
  void autoHideChanged(int phase, bool showing, ui::AutoHider&) override {
    seen.emplace_back(phase, showing);
  }
  // True when the latest report has phase 0 for the wanted direction. Looking at the last entry
  // alone keeps an earlier slide from counting: after sliding in, ended(false) stays false until
  // the way out is finished.
  bool ended(bool showing) const {
    return !seen.empty() && seen.back() == std::make_pair(0, showing);
  }
};

}  // namespace

TEST_F(PagesSlidersMenusUi, AnAutoHiddenPanelSlidesInAtItsEdgeAndOutWhenThePointerLeaves) {
  std::unique_ptr<MuDialog> dialog =
      MuDialog::create("viewer", "Viewer", {480, 320}, 0, nullptr, nullptr);
  MuStatic::create(dialog.get(), "text", "The remote desktop shows here.", MuStatic::kText);
  dialog->layout();
  Slides slides;
  // The panel is 140 by 90, and 10 pixels of it stay visible when it is hidden, as the positions
  // below show. The callback is declared first, so it outlives the panel.
  std::unique_ptr<MuAutoHider> panel = MuAutoHider::create("tools", {140, 90}, 3, 10, &slides);
  MuLayout* column = MuLayout::create(panel->container(), "column", MuLayout::kVertical);
  MuButton* ok = MuButton::create(column, "ok", "OK", MuButton::kNormal, 0, 0);
  MuStatic::create(column, "label", "Tools", MuStatic::kText);
  panel->layout();
  // Given before the panel has a window, the choice is kept: the dialog has no default widget
  // until setParentWindow attaches the panel, and then it is this button.
  panel->setSpecial(0, ok);  // no window yet
  ASSERT_TRUE(showActive(dialog.get()));
  EXPECT_EQ(gtk_window_get_default_widget(windowOf(dialog.get())), nullptr);
  panel->setParentWindow(windowOf(dialog.get()));
  GtkWidget* okWidget = MuCommonGtk::widgetOf(ok, true);
  EXPECT_EQ(gtk_window_get_default_widget(windowOf(dialog.get())), okWidget);
  // Starts from the hidden state without waiting for the pointer. Hidden, the frame stands at 480
  // - 10 = 470 across and (320 - 90) / 2 = 115 down.
  panel->autoHider()->slide(false, 0);
  settle();
  MuContainer* frame = panel->container();
  EXPECT_EQ(frame->position().x, 480 - 10);
  EXPECT_EQ(frame->position().y, (320 - 90) / 2);
  // The window did not grow for the panel's hidden part.
  EXPECT_EQ(dialog->size().width, 480);
  // Turns window positions into screen positions for the pointer. The point 475, 160 lies in the
  // strip from 470 to 480 and within the panel's rows 115 to 205; 100, 160 lies left of the open
  // panel, whose edge is at 340.
  Point origin = dialog->screenPosition();
  // Onto the strip that shows: it slides in.
  moveTo(std::to_string(origin.x + 475) + " " + std::to_string(origin.y + 160));
  ASSERT_TRUE(uitest::iterateUntil([&] { return slides.ended(true); }, 5000))
      << "the panel never slid in";
  EXPECT_EQ(frame->position().x, 480 - 140);
  GtkWidget* w = static_cast<MuAutoHiderGtk*>(panel.get())->panel();
  settle(300);
  // Checks GTK's own allocation besides the element's position, since the two could disagree.
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  EXPECT_EQ(a.x, 480 - 140);
  // Onto the rest of the window: it slides out.
  moveTo(std::to_string(origin.x + 100) + " " + std::to_string(origin.y + 160));
  ASSERT_TRUE(uitest::iterateUntil([&] { return slides.ended(false); }, 5000))
      << "the panel never slid out";
  EXPECT_EQ(frame->position().x, 480 - 10);
  // Detaches the panel while its dialog still exists. The widget must then have no parent, which
  // is read before the panel is destroyed.
  panel->setParentWindow(nullptr);
  EXPECT_EQ(gtk_widget_get_parent(w), nullptr);
  panel.reset();
}

// Draws the same dialog under both themes and saves a picture of each, named after the theme.
TEST_F(PagesSlidersMenusUi, TheTabbedDialogInBothThemes) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    settle(300);
    // Built anew in each pass, after the theme has changed, and destroyed before the next change.
    Settings s;
    ASSERT_TRUE(showActive(s.dialog.get()));
    EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(s.dialog.get())), 0);
    EXPECT_TRUE(uitest::saveWindowPng(
        displayName(), xidOf(s.dialog.get()),
        std::string(QTM_SCREENSHOT_DIR) + "/mui-pager-" + (dark ? "dark" : "light") + ".png"));
  }
  // Puts the shared setting back to light for whatever runs next in this process.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}
