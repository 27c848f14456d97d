// Dialogs, frames and buttons on GTK, in this process, on an X server of its
// own with openbox, driven by xdotool.
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ShownWindow.h"
#include "TestFonts.h"
#include "UiSession.h"
#include "io/IoRunLoopManager.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuDialog.h"
#include "mui/MuDialogHeader.h"
#include "mui/MuFrame.h"
#include "mui/MuLayout.h"
#include "mui/gtk/MuButtonGtk.h"
#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuDialogGtk.h"
#include "mui/gtk/MuiGtk.h"
#include "os/AppInfo.h"
#include "plat/Colours.h"
#include "rfb/Rect.h"
#include "ui/AppMenuBar.h"
#include "ui/gtk/AppLoop.h"
#include "ui/gtk/AppMenuBarGtk.h"
#include "ui/gtk/ImageRepPixelBuffer.h"
#include "ui/gtk/SysColorsGtk.h"
#include "ui/pango/AttrString.h"

using namespace mui;

namespace {

bool display() { return muitest::dialogDisplay(); }

io::IoRunLoopManager& loop() { return muitest::dialogLoop(); }

using muitest::displayName;
using muitest::settle;
using muitest::showActive;
using muitest::viewable;
using muitest::windowOf;
using muitest::xdotool;
using muitest::xidOf;

// The output of a program run to its end.
std::string output(const std::vector<std::string>& argv) {
  // mkstemp writes the real name over the six X's in place, so path has to be a writable array and
  // not a pointer to a literal.
  char path[] = "/tmp/mui-dialog-ui-XXXXXX";
  int fd = mkstemp(path);
  // Without a temporary file the answer is "", the same as from a program that printed nothing. A
  // caller that searches the text then fails its own check.
  if (fd < 0) return "";
  // The program is given the path and not the descriptor, so the descriptor is closed at once. The
  // empty file stays behind and keeps the name taken until the output is written.
  close(fd);
  // DISPLAY points the program at the X server of the tests. Without it, it would ask whatever
  // display the environment names, where the window ids mean nothing.
  uitest::runProgram(argv, {"DISPLAY=" + displayName()}, path, 10000);
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  unlink(path);
  return s.str();
}

// A text for the dialogs of the tests: a GtkLabel on one line.
class TestText : public MuElement {
 public:
  TestText(MuContainer* parent, const char* name, const char* text)
      : MuElement(parent, name, text) {
    GtkWidget* label = gtk_label_new(text);
    // GTK centres a label's text by default; 0 puts it at the left edge of whatever width the
    // layout gives the label.
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    setPeer(std::make_unique<MuCommonGtk>(this, label));
  }
  static TestText* add(MuContainer* parent, const char* name, const char* text) {
    auto t = std::make_unique<TestText>(parent, name, text);
    TestText* raw = t.get();
    // The parent owns the text from here on. The pointer returned is good for as long as the
    // parent keeps its child, and must not be deleted.
    parent->addChild(std::move(t));
    return raw;
  }
  // The width offered is ignored, because the label does not wrap. The answer is GTK's natural
  // width; the nullptr leaves out the minimum, at which a text could be cut short.
  int32_t textWidth(int32_t) override {
    int w = 0;
    gtk_widget_get_preferred_width(MuCommonGtk::widgetOf(this, true), nullptr, &w);
    return w;
  }
  // The height of the single line, whatever the width: a narrower column does not make this text
  // taller.
  int32_t textHeight(int32_t width) override {
    int h = 0;
    gtk_widget_get_preferred_height(MuCommonGtk::widgetOf(this, true), nullptr, &h);
    return h;
  }
};

// Records activations as element names.
struct Recorder : MuObserver {
  // Keeps the element's own name and not its path: the button found as "col.plain" is recorded as
  // "plain". The order of the entries is the order of the activations.
  void onActivate(MuElement* source) override { got.push_back(source->name()); }
  std::vector<std::string> got;
};

// Closes its dialog when one of its buttons is activated.
struct Closer : MuObserver {
  void onActivate(MuElement* source) override {
    // The source is a button somewhere below the dialog, so the dialog is looked up from it and
    // one Closer can serve several dialogs. It closes on OK and Cancel alike; a test that has to
    // tell them apart adds a Recorder.
    static_cast<MuDialog*>(MuDialog::dialogOf(source))->close();
  }
};

}  // namespace

TEST(MuDialogUi, ASheetIsTransientForItsParentAndShowsItsTitleThereWhileUp) {
  // A failed ASSERT returns from the test, so nothing below creates a window without a display.
  ASSERT_TRUE(display()) << "no X server for the test";
  loop();
  // This chooses the table that the create calls build their peers from, so it has to come before
  // the first dialog. With another table in place the GTK windows read below would not exist.
  installGtkFactories();
  // Observers outlive the dialogs they watch.
  Recorder recorder;
  Closer closer;
  auto main = MuDialog::create("main", "Main window", {420, 300}, 0, nullptr, nullptr);
  ASSERT_TRUE(showActive(main.get()));
  auto sheet =
      MuDialog::create("sheet", "Save changes?", {320, 120}, MuDialog::kSheet, main.get(), nullptr);
  TestText::add(sheet.get(), "text", "Your changes will be lost.");
  // Declared after the sheet, so it goes out of scope first, while the sheet it was built on still
  // exists.
  MuButtonBar bar(sheet.get(), MuButtonBar::kOk | MuButtonBar::kCancel, true);
  sheet->setObserver(&recorder, true);
  // Both observers have to hear the same activation: the recorder keeps which button it was, the
  // closer takes the sheet down.
  sheet->setObserver(&closer, true);
  ASSERT_TRUE(showActive(sheet.get()));

  // The property is read back from the X server by another program, so this checks what a window
  // manager sees and not what GTK remembers having asked for.
  std::string prop = output({"xprop", "-display", displayName(), "-id",
                             std::to_string(xidOf(sheet.get())), "WM_TRANSIENT_FOR"});
  // The text before the digits has 14 characters and a 64-bit id at most 16 hex digits, so with
  // the closing zero 31 of the 64 bytes are the most that is used.
  char expected[64];
  std::snprintf(expected, sizeof expected, "window id # 0x%lx", xidOf(main.get()));
  // A search and not a comparison, since xprop prints the name and type of the property in front
  // of the id.
  EXPECT_NE(prop.find(expected), std::string::npos) << prop;
  EXPECT_STREQ(gtk_window_get_title(windowOf(main.get())), "Save changes?");
  EXPECT_TRUE(gtk_window_get_modal(windowOf(sheet.get())));

  // Showing it again changes nothing; Escape answers it with Cancel.
  sheet->setShown(true);
  // The key goes to whichever window has the keyboard, which is why the sheet had to be active
  // before this point.
  ASSERT_TRUE(xdotool("key Escape"));
  // The key travels through the X server and GTK's loop. A check straight after xdotool would
  // still see the sheet up, so the loop is run until it has gone or the time is over.
  ASSERT_TRUE(uitest::iterateUntil([&] { return !sheet->isShown(); }, 10000))
      << "Escape never closed the sheet";
  EXPECT_EQ(recorder.got, std::vector<std::string>{"cancel"});
  EXPECT_STREQ(gtk_window_get_title(windowOf(main.get())), "Main window");
}

// A session's question can come before its window is on the screen (a
// known server asking for a key's password at once), and the window is then
// brought forward as it shows: the sheet stays in front of it, with the
// keyboard.
TEST(MuDialogUi, ASheetStaysInFrontOfItsWindowShownAndBroughtForwardAfterIt) {
  ASSERT_TRUE(display()) << "no X server for the test";
  loop();
  installGtkFactories();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Session");
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 360);
  {
    // The owner is a plain GTK window this time, passed as the last argument in place of a parent
    // dialog. The inner block ends the sheet and its bar before that window is destroyed.
    auto sheet =
        MuDialog::create("sheet", "Unlock key", {320, 120}, MuDialog::kSheet, nullptr, window);
    TestText::add(sheet.get(), "text", "Key password:");
    MuButtonBar bar(sheet.get(), MuButtonBar::kOk | MuButtonBar::kCancel, true);
    sheet->setShown(true);
    // Gives the sheet time to reach the screen first. Without the pause both windows could be
    // mapped together, and the order this test is about would not be certain.
    settle(300);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    // An EXPECT, so that the test goes on after a failure: returning from here would skip the
    // destruction of the window at the end and leave it on the screen for the tests that follow.
    EXPECT_TRUE(uitest::iterateUntil(
        [&] { return viewable(sheet.get()) && gtk_window_is_active(windowOf(sheet.get())); },
        10000))
        << "waited for the sheet to have the keyboard in front of its window";
    EXPECT_EQ(gtk_window_get_transient_for(windowOf(sheet.get())), GTK_WINDOW(window));
    // The window brought forward again, as the session's window manager
    // does: it takes the keyboard, and hands it back to its sheet.
    bool windowActivated = false;
    // The window may hold the keyboard just for a moment before the sheet has it again, so a
    // signal records it; a look between two turns of the loop could miss it. The lambda must
    // capture nothing to become a C callback, hence the flag passed as user data.
    const gulong watch = g_signal_connect(window, "notify::is-active",
                                          G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer flag) {
                                            // The signal comes both when the window gains the
                                            // keyboard and when it loses it. Just the gain sets
                                            // the flag, and nothing clears it again.
                                            if (gtk_window_is_active(GTK_WINDOW(w)))
                                              *static_cast<bool*>(flag) = true;
                                          }),
                                          &windowActivated);
    gtk_window_present(GTK_WINDOW(window));
    // The sheet was already active before the window was presented, so its state alone would end
    // this wait at once. The flag makes sure that the keyboard really went to the window and came
    // back.
    EXPECT_TRUE(uitest::iterateUntil(
        [&] { return windowActivated && gtk_window_is_active(windowOf(sheet.get())); }, 10000))
        << "waited for the window brought forward (" << (windowActivated ? "it was" : "it was not")
        << ") to hand the keyboard back to its sheet";
    // The handler writes to a local of this block while the window lives on after it. Left
    // connected, a change during the destruction below would write to a variable that is gone.
    g_signal_handler_disconnect(window, watch);
  }
  gtk_widget_destroy(window);
}

TEST(MuDialogUi, ReturnAndEscapeFromTheKeyboardAndAModalRunTheyEnd) {
  ASSERT_TRUE(display()) << "no X server for the test";
  loop();
  installGtkFactories();
  // Observers outlive the dialogs they watch.
  Recorder recorder;
  Closer closer;
  auto d = MuDialog::create("keys", "Keys", {360, 140}, 0, nullptr, nullptr);
  TestText::add(d.get(), "text", "Return and Escape.");
  MuButtonBar bar(d.get(), MuButtonBar::kOk | MuButtonBar::kCancel, true);
  // No closer on this dialog: OK and Cancel are recorded but leave it open, so the same window can
  // take Return and then Escape twice.
  d->setObserver(&recorder, true);
  ASSERT_TRUE(showActive(d.get()));
  ASSERT_TRUE(xdotool("key Return"));
  // Each key is waited for before the next is sent, which fixes the order of the entries compared
  // below.
  ASSERT_TRUE(uitest::iterateUntil([&] { return recorder.got.size() == 1; }, 10000))
      << "Return never activated the default button";
  ASSERT_TRUE(xdotool("key Escape"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return recorder.got.size() == 2; }, 10000))
      << "Escape never activated the cancel button";
  // A disabled cancel button takes no Escape.
  bar.button(MuButtonBar::kCancel, nullptr)->setEnabled(false);
  ASSERT_TRUE(xdotool("key Escape"));
  // There is no event to wait for when a key should do nothing, so the loop runs for the whole
  // time and the list must still hold just the two earlier entries.
  settle(500);
  EXPECT_EQ(recorder.got, (std::vector<std::string>{"ok", "cancel"}));
  d->setShown(false);

  // An application-modal dialog: the show returns once Escape closed it.
  auto modal =
      MuDialog::create("modal", "Modal", {300, 120}, MuDialog::kAppModal, nullptr, nullptr);
  TestText::add(modal.get(), "text", "Escape ends the run.");
  MuButtonBar modalBar(modal.get(), MuButtonBar::kOk | MuButtonBar::kCancel, true);
  // The closer is what ends the modal run: activating Cancel tells the observers, and one of them
  // has to close the dialog for the show below to return.
  modal->setObserver(&closer, true);
  modal->setObserver(&recorder, true);
  // Escape, once the modal dialog has the keyboard.
  struct Press {
    MuDialog* dialog;
    bool done = false;
  } press{modal.get()};
  // The timer has to be set up before the show, which blocks until the dialog is closed: no
  // statement after it could press the key. It runs in the loop of the modal dialog and uses press
  // from this stack frame, which stays valid until the timer is removed.
  guint timer = g_timeout_add(
      200,
      [](void* p) -> gboolean {
        auto* press = static_cast<Press*>(p);
        // A tick before the dialog is active does nothing, so the key cannot go to another window.
        // A key that xdotool failed to send is tried again at the next tick, and once one was sent
        // no more follow.
        if (!press->done && gtk_window_is_active(windowOf(press->dialog)))
          press->done = xdotool("key Escape");
        // TRUE keeps the timer installed. With FALSE, GLib would drop it by itself and the
        // g_source_remove below would be given an id that no longer exists.
        return TRUE;
      },
      &press);
  modal->setShown(true);
  g_source_remove(timer);
  EXPECT_FALSE(modal->isShown());
  EXPECT_FALSE(modal->runningModal());
  EXPECT_EQ(recorder.got.back(), "cancel");
}

TEST(MuDialogUi, ATransientDialogHidesOnAClickElsewhereAndTheClickIsConsumed) {
  ASSERT_TRUE(display()) << "no X server for the test";
  loop();
  installGtkFactories();
  // Observers outlive the dialogs they watch.
  Recorder recorder;
  Closer closer;
  auto other = MuDialog::create("other", "Other", {300, 160}, 0, nullptr, nullptr);
  MuButton* b = MuButton::create(other.get(), "b", "Press", MuButton::kNormal, 0, 1);
  other->setObserver(&recorder, true);
  other->setPosition({40, 40});
  ASSERT_TRUE(showActive(other.get()));
  auto popup =
      MuDialog::create("popup", "Popup", {200, 100}, MuDialog::kTransient, nullptr, nullptr);
  TestText::add(popup.get(), "text", "Click elsewhere.");
  // Well apart from the other dialog, whose 300 by 160 content starts near 40,40 and ends near
  // 340,200. The button is thus uncovered and a click on it lies outside the popup.
  popup->setPosition({600, 300});
  ASSERT_TRUE(showActive(popup.get()));

  GtkWidget* bw = MuCommonGtk::widgetOf(b, true);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(bw), &ox, &oy);
  GtkAllocation a;
  gtk_widget_get_allocation(bw, &a);
  // The middle of the button on the screen: the origin of its GDK window, its place in that window
  // and half its size. With an origin of 40,60 and an allocation of 80 by 30 at 10,20 this is
  // 90,95.
  std::string at =
      std::to_string(ox + a.x + a.width / 2) + " " + std::to_string(oy + a.y + a.height / 2);
  ASSERT_TRUE(xdotool("mousemove --sync " + at + " click 1"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !popup->isShown(); }, 10000))
      << "the transient dialog never hid";
  // A click passed on to the button might arrive after the popup has gone, so the loop runs on
  // before the list is found empty.
  settle(500);
  EXPECT_TRUE(recorder.got.empty()) << "the dismissing click reached the button";
  // The next click is the button's.
  ASSERT_TRUE(xdotool("click 1"));
  // The pointer was not moved in between: the same spot that was swallowed before now reaches the
  // button.
  ASSERT_TRUE(uitest::iterateUntil([&] { return recorder.got.size() == 1; }, 10000))
      << "the second click never pressed the button";
}

TEST(MuDialogUi, SpaceOnAFocusedHyperlinkActivatesItAndOtherKeysDoNot) {
  ASSERT_TRUE(display()) << "no X server for the test";
  loop();
  installGtkFactories();
  // Observers outlive the dialogs they watch.
  Recorder recorder;
  Closer closer;
  auto d = MuDialog::create("links", "Links", {300, 120}, 0, nullptr, nullptr);
  MuLayout* column = MuLayout::create(d.get(), "col", MuLayout::kVertical);
  MuButton* link = MuButton::create(column, "link", "Open the &help", MuButton::kHyperlink, 0, 1);
  MuButton::create(column, "plain", "&Plain", MuButton::kNormal, 0, 1);
  d->setObserver(&recorder, true);
  ASSERT_TRUE(showActive(d.get()));
  link->setFocus();
  ASSERT_TRUE(uitest::iterateUntil([&] { return link->hasFocus(); }, 5000))
      << "the link never took the focus";
  EXPECT_EQ(d->focusedElement(), link);
  // Tab comes last because it can move the focus off the link, and the other two keys have to be
  // tried on it. For the same reason the focus is set again before Space.
  ASSERT_TRUE(xdotool("key a Return Tab"));
  settle(500);
  EXPECT_TRUE(recorder.got.empty());
  link->setFocus();
  ASSERT_TRUE(xdotool("key space"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return recorder.got.size() == 1; }, 10000))
      << "Space never activated the link";
  EXPECT_EQ(recorder.got, std::vector<std::string>{"link"});
  // The link shows its text without the mark; the button underlines its mnemonic.
  auto* plain = static_cast<MuButtonGtk*>(d->findElement("col.plain"));
  // The letter after the mark is kept in lower case: "&Plain" gives 'p', not 'P'.
  EXPECT_EQ(plain->mnemonic(), uint32_t('p'));
  ASSERT_TRUE(xdotool("key alt+p"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return recorder.got.size() == 2; }, 10000))
      << "Alt+P never pressed the button";
  EXPECT_EQ(recorder.got.back(), "plain");
}

TEST(MuDialogUi, ADialogWithAHeaderBandFramesAndAButtonBarInBothThemes) {
  ASSERT_TRUE(display()) << "no X server for the test";
  loop();
  installGtkFactories();
  // Observers outlive the dialogs they watch.
  Recorder recorder;
  Closer closer;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // The setting belongs to the whole process, so it is put back to light after the loop for the
    // tests that follow. Each pass builds its dialog anew after the change.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    settle(300);
    auto d = MuDialog::create("sample", "Connection options", {460, 300},
                              MuDialog::kFixedSize | MuDialog::kFitHeight, nullptr, nullptr);
    MuDialogHeader header(d.get(), "header", true);
    header.setContent("Choose how this computer shows the remote screen and what it sends to it",
                      "qtmconnect", {unitsToPixels(64), unitsToPixels(64)});
    MuFrame* band = header.band();
    MuLayout* body = MuLayout::create(d.get(), "body", MuLayout::kVertical);
    MuFrame* group = MuFrame::create(body, "display", "Display", MuFrame::kTitled);
    TestText::add(group, "text", "Scale the remote screen to fit the window.");
    MuFrame* bordered = MuFrame::create(body, "note", nullptr, MuFrame::kBordered);
    bordered->setMargins({8, 8});
    TestText::add(bordered, "text", "A bordered frame around a note.");
    MuButtonBar bar(d.get(), MuButtonBar::kOk | MuButtonBar::kCancel, true);
    bar.addButton(MuButtonBar::Custom, "help", "&Help");
    ASSERT_TRUE(showActive(d.get()));
    // The fit: the window is as high as its bands and body ask.
    int32_t want = band->textHeight(460) + bar.frame()->textHeight(460) +
                   body->textHeight(460 - 2 * d->margin()) + 2 * d->margin();
    // The bands are asked at the full width, the body at the width less a margin on each side.
    // With a margin of 12, bands of 70 and 50 and a body of 130 at width 436, the height is 70 +
    // 50 + 130 + 24 = 274, whatever height was passed to create.
    EXPECT_EQ(d->size().height, want);
    // The picture is taken once something has been drawn; a window that is merely mapped could
    // still be blank.
    EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(d.get())), 0);
    EXPECT_TRUE(uitest::saveWindowPng(
        displayName(), xidOf(d.get()),
        std::string(QTM_SCREENSHOT_DIR) + "/mui-dialog-" + (dark ? "dark" : "light") + ".png"));
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

TEST(MuDialogUi, StyleFlagsReachTheWindowAndAChildWindowStaysWithItsParent) {
  ASSERT_TRUE(display()) << "no X server for the test";
  loop();
  installGtkFactories();
  struct Case {
    uint32_t flags;
    bool decorated, deletable, resizable, focusOnMap, popup;
  };
  // Each row gives the flags and then what GTK should report, in the order of the fields above. In
  // the second row the fixed size takes away resizing and the disabled close takes away the close
  // button, while the decoration and the focus on mapping stay.
  const Case cases[] = {
      {0, true, true, true, true, false},
      {MuDialog::kFixedSize | MuDialog::kDisableClose, true, false, false, true, false},
      {MuDialog::kAbsFixedSize | MuDialog::kBorderless, false, true, false, true, false},
      {MuDialog::kNoActivate | MuDialog::kFloating, true, true, true, false, false},
      {MuDialog::kChildWindow, false, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    auto d = MuDialog::create("f", "Flags", {200, 100}, c.flags, nullptr, nullptr);
    GtkWindow* w = windowOf(d.get());
    EXPECT_EQ(bool(gtk_window_get_decorated(w)), c.decorated);
    EXPECT_EQ(bool(gtk_window_get_deletable(w)), c.deletable);
    EXPECT_EQ(bool(gtk_window_get_resizable(w)), c.resizable);
    EXPECT_EQ(bool(gtk_window_get_focus_on_map(w)), c.focusOnMap);
    EXPECT_EQ(gtk_window_get_window_type(w) == GTK_WINDOW_POPUP, c.popup);
    // A popup window is not handled by the window manager and is not to take the keyboard, so this
    // expectation is the reverse of the one before it.
    EXPECT_EQ(bool(gtk_window_get_accept_focus(w)), !c.popup);
  }

  // A child window is placed against its parent and stays put when shown again.
  auto parent = MuDialog::create("parent", "Parent", {400, 300}, 0, nullptr, nullptr);
  parent->setPosition({100, 100});
  ASSERT_TRUE(showActive(parent.get()));
  auto child =
      MuDialog::create("child", nullptr, {120, 60}, MuDialog::kChildWindow, parent.get(), nullptr);
  TestText::add(child.get(), "text", "Child");
  Point origin = parent->screenPosition();
  // Positions are in screen coordinates, for a child window too: a parent at 100,120 puts the
  // child at 130,160.
  child->setPosition({origin.x + 30, origin.y + 40});
  child->setShown(true);
  // Waits for the window to be viewable and not active: a child window takes no keyboard, and the
  // parent is expected to keep it.
  ASSERT_TRUE(uitest::iterateUntil([&] { return viewable(child.get()); }, 10000))
      << "the child window never showed";
  settle(300);
  EXPECT_EQ(gtk_window_get_transient_for(windowOf(child.get())), windowOf(parent.get()));
  EXPECT_EQ(child->position(), (Point{origin.x + 30, origin.y + 40}));
  child->setShown(true);
  settle(200);
  EXPECT_EQ(child->position(), (Point{origin.x + 30, origin.y + 40}));
  EXPECT_TRUE(gtk_window_is_active(windowOf(parent.get())));
}

TEST(MuDialogUi, CustomButtonsRenderTheirImagesAtTheirSizeAndTheDisplayScale) {
  ASSERT_TRUE(display()) << "no X server for the test";
  loop();
  installGtkFactories();
  // Calls the factory directly and without a parent, so the test owns the button. No window is
  // needed, because the checks below read the rendered images.
  std::unique_ptr<MuButton> own = muButtonFactory(nullptr, "b", "Go", MuButton::kCustom, 0, 1);
  auto* b = static_cast<MuButtonGtk*>(own.get());
  b->setSize({0, 0});
  auto image = std::make_unique<ui::ImageRepPixelBuffer>(rfb::Rect(0, 0, 12, 10));
  int32_t stride = 0;
  uint8_t* px = image->getPixelsRW(image->getRect(), &stride);
  // The stride counts pixels, not bytes, since it indexes 32-bit values: the pixel at x 3, y 2 is
  // number 2 * stride + 3. It may be larger than the width of 12, so rows must not be taken as
  // adjoining.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) reinterpret_cast<uint32_t*>(px)[y * stride + x] = 0xff2080c0;
  b->setMargins({3, 3}, {3, 3});
  // release() leaves the unique_ptr empty, so the test no longer frees the image and must not
  // reach it through image again.
  b->setImageSource(image.release(), true, MuButton::kImageNormal);
  // Without a size the image shows at its own.
  EXPECT_EQ(b->rendered(MuButton::kImageNormal).size(), plat::Point(12, 10));
  // The hover state was given no image of its own and reports none; it does not borrow the normal
  // one.
  EXPECT_TRUE(b->rendered(MuButton::kImageHover).empty());
  EXPECT_GE(b->textWidth(0), 12);
  EXPECT_GE(b->textHeight(0), 10);
  b->setSize({80, 30});
  const ui::SurfaceImage& r = b->rendered(MuButton::kImageNormal);
  EXPECT_EQ(r.size(), plat::Point(80, 30));
  int scale = ui::displayScale();
  // The size of the image is in logical pixels, that of its surface in device pixels: at a scale
  // of 2, 80 by 30 is backed by 160 by 60.
  EXPECT_EQ(cairo_image_surface_get_width(r.surface()), 80 * scale);
  EXPECT_EQ(cairo_image_surface_get_height(r.surface()), 30 * scale);
  std::string text = b->describe().c_str();
  EXPECT_NE(text.find("element Button\ntype Custom\n"), std::string::npos) << text;
}

TEST(MuDialogUi, ADialogAskedForAMenuBarShowsItAboveItsContent) {
  ASSERT_TRUE(display()) << "no X server for the test";
  loop();
  installGtkFactories();
  os::setAppInfo("qtmconnect", "Tessaly", "qtmconnect", nullptr, "Rezuroz");
  ui::AppMenuBarGtk::install();
  auto d = MuDialog::create("menus", "Menus", {300, 120}, 0, nullptr, nullptr);
  TestText::add(d.get(), "text", "Below the menu bar.");
  ui::AppMenuBar* bar = d->menuBar(nullptr);
  ASSERT_NE(bar, nullptr);
  // Asking again gives the same bar and not a second one.
  EXPECT_EQ(d->menuBar(nullptr), bar);
  ASSERT_TRUE(showActive(d.get()));
  auto* native = ui::AppMenuBarGtk::of(bar);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->window(), windowOf(d.get()));
  // The content keeps the size asked for, below the bar.
  EXPECT_EQ(d->size(), (Size{300, 120}));
  GtkWidget* content = static_cast<MuDialogGtk*>(d.get())->content();
  int x = 0, y = 0;
  // Turns the content's top left corner into window coordinates, so y is the height of all that
  // lies above the content, the bar included.
  gtk_widget_translate_coordinates(content, GTK_WIDGET(windowOf(d.get())), 0, 0, &x, &y);
  EXPECT_GT(y, 10);
}

TEST(MuDialogUi, ADialogWhoseWindowWasDestroyedFirstStaysSafeToUse) {
  ASSERT_TRUE(display()) << "no X server for the test";
  loop();
  installGtkFactories();
  auto d = MuDialog::create("gone", "Gone", {200, 100}, 0, nullptr, nullptr);
  MuButtonBar bar(d.get(), MuButtonBar::kOk, true);
  ASSERT_TRUE(showActive(d.get()));
  // Destroys the window behind the dialog's back: the C++ object and its elements live on without
  // widgets, and the calls below have to cope with that.
  gtk_widget_destroy(GTK_WIDGET(windowOf(d.get())));
  EXPECT_EQ(windowOf(d.get()), nullptr);
  EXPECT_FALSE(d->isShown());
  d->setSize({300, 120});
  d->setShown(true);
  d->layout();
  // The tree of elements outlives the widgets, so the path still finds the button and its click
  // command still runs.
  EXPECT_TRUE(d->findElement("buttons.layout.ok")->runCommand(MuElement::kCmdClick, nullptr));
  EXPECT_EQ(d->menuBar(nullptr), nullptr);
}
