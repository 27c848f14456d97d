// A token edit on GTK, on an X server of its own with openbox: typing with
// xdotool shows the suggestions under the field, Escape, a click outside
// and a click into another client's window hide them, and the edit is shot with
// wrapped pills and open suggestions in both themes.
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "ScreenPoint.h"
#include "ShownWindow.h"
#include "TestLabels.h"
#include "mui/MuButton.h"
#include "mui/MuDialog.h"
#include "mui/MuLayout.h"
#include "mui/gtk/MuCommonGtk.h"
#include "muimisc/TokenEdit.h"
#include "muimisc/TokenElem.h"
#include "muimisc/TokenSboxList.h"
#include "muimisc/gtk/ControlsGtk.h"

using namespace muimisc;
using muimisctest::ScreenPoint;
using muimisctest::screenPoint;
using muitest::displayName;
using muitest::settle;
using muitest::showActive;
using muitest::xdotool;
using muitest::xidOf;

namespace {

using muimisctest::uuid;

GtkWidget* widgetOf(mui::MuElement* e) { return mui::MuCommonGtk::widgetOf(e, true); }

// The entry inside a labelled control's container.
GtkWidget* entryIn(GtkWidget* container) {
  // The list returned here is the caller's to free, but the widgets in it still belong to the
  // container. The result is null if there is no entry.
  GList* children = gtk_container_get_children(GTK_CONTAINER(container));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next)
    if (GTK_IS_ENTRY(c->data)) found = GTK_WIDGET(c->data);
  g_list_free(children);
  return found;
}

// Enough labels to wrap, some on paths.
struct Labels : muimisctest::Labels {
  // Customers/Acme and Servers/Build farm sit on paths whose upper levels are not labels
  // themselves.
  Labels() {
    known = {{uuid(1), "Office"}, {uuid(2), "Office/London"},  {uuid(3), "Home"},
             {uuid(4), "Lab"},    {uuid(5), "Customers/Acme"}, {uuid(6), "Servers/Build farm"}};
  }
};

struct Clicks : mui::MuObserver {
  int count = 0;
  void onActivate(mui::MuElement*) override { ++count; }
};

// Clicks at a point of the screen. xdotool's --sync waits for the pointer
// to move, so it is left out when the pointer is there already.
::testing::AssertionResult clickAt(const ScreenPoint& p) {
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  int x = -1, y = -1;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Both positions are in screen coordinates, so they can be compared directly.
  bool there = x == p.x && y == p.y;
  if (xdotool(there ? "click 1" : "mousemove --sync " + p.text() + " click 1"))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "xdotool could not click at " << p.text();
}

// A dialog with a token edit holding enough labels to wrap, a button beside
// and a cancel button that Escape would press.
struct LabelsDialog {
  LabelsDialog() {
    dialog = mui::MuDialog::create("conn", "Connection labels", {380, 300}, 0, nullptr, nullptr);
    page = mui::MuLayout::create(dialog.get(), "labels", mui::MuLayout::kVertical);
    edit = std::make_unique<TokenEdit>(page, &labels, "Labels:", "Type a label", '/',
                                       "Add \u201c%S\u201d");
    // Four labels become pills, enough to wrap at this width, while Office and Office/London stay
    // unchosen and can be suggested.
    edit->setTokens(labels.known, {uuid(3), uuid(4), uuid(5), uuid(6)}, false);
    edit->updateSuggestions();
    other = mui::MuButton::create(page, "other", "Other", 0, 0, 0);
    other->setObserver(&clicks, true);
    cancel = mui::MuButton::create(page, "cancel", "Cancel", 0, 0, 0);
    dialog->setSpecial(mui::MuDialog::kCancelButton, cancel);
    // Laid out once all the children exist; a control added later needs another call.
    dialog->layout();
  }
  bool popupShown() { return edit->superbox()->popupShown(); }
  GtkWidget* popupWindow() {
    return GTK_WIDGET(static_cast<GtkWindow*>(edit->superbox()->popup()->nativeWindow()));
  }
  // popupShown() tells what the edit believes, this also what the display holds: the window must
  // exist, which it does not before the widget is realized, and be mapped.
  bool popupViewable() {
    GdkWindow* w = gtk_widget_get_window(popupWindow());
    return popupShown() && w && gdk_window_is_viewable(w);
  }

  // The edit is declared after the labels and the dialog it points into, so it is destroyed before
  // them.
  Labels labels;
  std::unique_ptr<mui::MuDialog> dialog;
  mui::MuLayout* page = nullptr;
  std::unique_ptr<TokenEdit> edit;
  mui::MuButton* other = nullptr;
  mui::MuButton* cancel = nullptr;
  Clicks clicks;
};

// A window of another X client, as another program has one, at 420,420
// while this lives.
class OtherProgram {
 public:
  OtherProgram() : x_(XOpenDisplay(displayName().c_str())) {
    if (!x_) return;
    window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 420, 420, 120, 80, 0, 0, 0);
    XStoreName(x_, window_, "another program");
    XMapWindow(x_, window_);
    // Sends the buffered requests and waits until the server has handled them. This connection has
    // no event loop that would flush them later. The window manager may still take time to show
    // the window, which is why the test polls viewable().
    XSync(x_, False);
  }
  ~OtherProgram() {
    // Closing the connection makes the server destroy the client's window, so it needs no call of
    // its own.
    if (x_) XCloseDisplay(x_);
  }
  bool started() const { return x_ != nullptr; }
  unsigned long window() const { return window_; }
  // Needs an open connection, so started() has to be checked first.
  bool viewable() {
    XWindowAttributes a;
    return XGetWindowAttributes(x_, window_, &a) && a.map_state == IsViewable;
  }

 private:
  Display* x_;
  ::Window window_ = 0;
};

class TokenEditUi : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so the tests can rely on the display.
    // The GTK factories must be in place before a LabelsDialog creates its elements.
    ASSERT_TRUE(muitest::dialogDisplay()) << "no X server for the test";
    muitest::dialogLoop();
    installGtkFactories();
  }
  // Clicks into the search field and types, then waits for the pop-up.
  void typeInto(LabelsDialog& d, const char* text) {
    ASSERT_TRUE(clickAt(screenPoint(widgetOf(d.edit->superbox()))));
    // The text is put between single quotes on the command line, so it must not contain one.
    ASSERT_TRUE(xdotool(std::string("type --delay 30 '") + text + "'"));
    ASSERT_TRUE(uitest::iterateUntil([&] { return d.popupViewable(); }, 10000))
        << "typing never showed the pop-up";
    settle(300);
  }
};

}  // namespace

TEST_F(TokenEditUi, TypingShowsThePopupUnderTheFieldAndEscapeHidesItWithoutClosing) {
  LabelsDialog d;
  d.dialog->setShown(true);
  ASSERT_TRUE(showActive(d.dialog.get()));
  typeInto(d, "Off");
  EXPECT_EQ(d.edit->superbox()->text(), "Off");
  EXPECT_GE(d.edit->list()->rowCount(), 3);  // adding "Off", Office, Office/London

  // Right below the entry, as wide as it.
  GtkWidget* entry = entryIn(widgetOf(d.edit->superbox()));
  ASSERT_TRUE(entry);
  // The entry's lower left corner on the screen, where the pop-up's upper left corner must be.
  ScreenPoint under = screenPoint(entry, 0, gtk_widget_get_allocated_height(entry));
  int px = 0, py = 0;
  gdk_window_get_origin(gtk_widget_get_window(d.popupWindow()), &px, &py);
  EXPECT_EQ(px, under.x);
  EXPECT_EQ(py, under.y);
  EXPECT_EQ(gtk_widget_get_allocated_width(d.popupWindow()), gtk_widget_get_allocated_width(entry));

  // Escape hides it and goes no further: the dialog stays up.
  ASSERT_TRUE(xdotool("key Escape"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !d.popupShown(); }, 10000))
      << "Escape never hid the pop-up";
  // Gives an Escape that was passed on the time to press the cancel button; without the wait the
  // next check could pass too early.
  settle(300);
  EXPECT_TRUE(d.dialog->isShown()) << "the pop-up's Escape reached the dialog";

  // Down brings it back; Return takes the selected add-new row.
  ASSERT_TRUE(xdotool("key Down"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.popupShown(); }, 10000))
      << "Down never showed the pop-up";
  ASSERT_TRUE(xdotool("key Return"));
  // Nothing before this has reported a change, so a count of 1 can only come from this Return.
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.labels.changes == 1; }, 10000))
      << "Return never chose the top row";
  EXPECT_EQ(d.edit->selectedNewNames(), TokenNames{"Off"});
  EXPECT_EQ(d.edit->superbox()->text(), "");
  EXPECT_FALSE(d.popupShown());
}

TEST_F(TokenEditUi, AClickOutsideHidesThePopupAndIsSwallowedAsIsAClickInAnotherProgram) {
  LabelsDialog d;
  d.dialog->setShown(true);
  ASSERT_TRUE(showActive(d.dialog.get()));
  typeInto(d, "La");
  ASSERT_TRUE(clickAt(screenPoint(widgetOf(d.other))));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !d.popupShown(); }, 10000))
      << "a click outside never hid the pop-up";
  // That a click did not arrive can only be checked after it has had time to, so this waits before
  // reading the count.
  settle(300);
  EXPECT_EQ(d.clicks.count, 0) << "the click that hid the pop-up reached the button";
  // With the pop-up gone, the button takes clicks again.
  ASSERT_TRUE(clickAt(screenPoint(widgetOf(d.other))));
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.clicks.count == 1; }, 10000))
      << "the button never took a click";

  OtherProgram other;
  ASSERT_TRUE(other.started()) << "no second connection to the X server";
  ASSERT_TRUE(uitest::iterateUntil([&] { return other.viewable(); }, 10000))
      << "the other program's window never showed";
  settle(300);
  typeInto(d, "b");
  // The window manager may have moved or framed the window, so its real place is asked for instead
  // of assuming 420,420.
  uitest::Frame f = uitest::frameOf(displayName(), other.window());
  ASSERT_TRUE(clickAt({f.x + f.width / 2, f.y + f.height / 2}));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !d.popupShown(); }, 10000))
      << "a click in another program never hid the pop-up";
}

TEST_F(TokenEditUi, AnOwnerThatThrowsIsStoppedAtTheBoundaryAndTheDialogGoesOn) {
  LabelsDialog d;
  struct Throwing : Labels {
    void tokensChanged(const TokenIds&, const TokenNames&) override {
      // The call comes out of GTK's event handling, which is C code that an exception must not
      // unwind through, so it has to be caught before it gets there.
      throw std::runtime_error("label store gone");
    }
  } throwing;
  // A second edit on the same page, with no placeholder. It is declared after its owner and the
  // dialog and so is destroyed before both.
  auto edit = std::make_unique<TokenEdit>(d.page, &throwing, "More:", nullptr, '/', "Add %S");
  edit->setTokens(throwing.known, {}, false);
  edit->updateSuggestions();
  // The dialog was laid out before this edit existed, so it has to be laid out again to give it a
  // place.
  d.dialog->layout();
  d.dialog->setShown(true);
  ASSERT_TRUE(showActive(d.dialog.get()));
  ASSERT_TRUE(clickAt(screenPoint(widgetOf(edit->superbox()))));
  ASSERT_TRUE(xdotool("type --delay 30 'Lab'"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return edit->superbox()->popupShown(); }, 10000))
      << "typing never showed the pop-up";
  ASSERT_TRUE(xdotool("key Return"));
  // The throwing owner counts no changes, so the pop-up closing is the sign that Return arrived.
  ASSERT_TRUE(uitest::iterateUntil([&] { return !edit->superbox()->popupShown(); }, 10000))
      << "Return never reached the token edit";
  settle(300);
  EXPECT_TRUE(d.dialog->isShown());
  // The field is cleared even though the owner threw while being told of the change.
  EXPECT_EQ(edit->superbox()->text(), "");
}

TEST_F(TokenEditUi, TheEditWithWrappedPillsAndOpenSuggestionsInBothThemes) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // The setting holds for the whole process, which is why it is put back after the loop; later
    // tests would otherwise run in the dark theme.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    settle(300);
    LabelsDialog d;
    d.dialog->setShown(true);
    ASSERT_TRUE(showActive(d.dialog.get()));
    // A last pill lower than the first proves a second row; without one the pictures would not
    // show wrapping.
    ASSERT_GT(d.edit->tokens()->items().back().y, d.edit->tokens()->items().front().y)
        << "the pills are meant to wrap";
    std::string theme = dark ? "dark" : "light";
    EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(d.dialog.get())), 0);
    EXPECT_TRUE(uitest::saveWindowPng(
        displayName(), xidOf(d.dialog.get()),
        std::string(QTM_SCREENSHOT_DIR) + "/muimisc-tokenedit-" + theme + ".png"));
    typeInto(d, "o");
    // Selects the second row, so that the picture shows a selected suggestion among plain ones.
    d.edit->selectSuggestion(1);
    settle(300);
    // The pop-up is an X window of its own, so a picture of the dialog's window does not stand in
    // for it and it is saved separately.
    unsigned long popup = uitest::xidOfWidget(d.popupWindow());
    EXPECT_GT(uitest::waitForDrawing(displayName(), popup, 500), 0);
    EXPECT_TRUE(uitest::saveWindowPng(
        displayName(), popup,
        std::string(QTM_SCREENSHOT_DIR) + "/muimisc-tokenedit-suggestions-" + theme + ".png"));
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}
