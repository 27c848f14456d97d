// The view, control and screen utilities and styled text on real GTK
// widgets, in this process, on an X server of its own, driven by xdotool.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestFonts.h"
#include "UiSession.h"
#include "Xclip.h"
#include "plat/Colours.h"
#include "plat/Exception.h"
#include "plat/Resources.h"
#include "ui/AutoHider.h"
#include "ui/gtk/AppLoop.h"
#include "ui/gtk/Controls.h"
#include "ui/gtk/NSFormatterCxx.h"
#include "ui/gtk/NSViewAutoHider.h"
#include "ui/gtk/Screens.h"
#include "ui/gtk/StatusBar.h"
#include "ui/gtk/SysColorsGtk.h"
#include "ui/gtk/ViewText.h"
#include "ui/gtk/XibOwner.h"
#include "ui/pango/AttrString.h"
#include "ui/pango/AttrStringMarkup.h"

namespace {

using Texts = std::vector<std::string>;

// The colour service's appearance, as the theme provider will answer it.
struct TestColours : plat::SysColors {
  // No colour is ever supplied and the output is left untouched, so the dark flag is the single
  // thing a test steers through this service.
  bool getColour(const char*, plat::Rgb&) override { return false; }
  bool isDarkMode() override { return dark; }
  bool dark = false;
};

// The first call installs the instance as the process's colour service, and it stays installed for
// the tests that run afterwards. The instance is static as well, so the pointer given to
// setSysColors stays good after the lambda returns.
TestColours& colours() {
  static TestColours* c = [] {
    static TestColours instance;
    plat::setSysColors(&instance);
    return &instance;
  }();
  return *c;
}

// The outcome is worked out once and kept: if the server did not start, later tests in the fixture
// fail at once instead of trying again. The test fonts are set up before the server is asked for,
// and GDK's display is looked at only when the server is up.
bool display() {
  static bool ok = [] {
    uitest::useTestFonts();
    return uitest::inProcessServer().ok() && gdk_display_get_default();
  }();
  return ok;
}

const std::string& displayName() { return uitest::inProcessServer().display(); }

// The condition never holds, so the main loop runs for the whole time given. Use it before
// checking that something did not happen, where there is no change to wait for.
void settle(int ms = 200) {
  uitest::iterateUntil([] { return false; }, ms);
}

// xdotool with its arguments, on this process's server.
bool xdotool(const std::vector<std::string>& args) {
  std::string line;
  // Arguments are joined by spaces with no quoting, so {"key", "End", "BackSpace"} becomes " key
  // End BackSpace". An argument must therefore hold no space of its own.
  for (const std::string& a : args) line += " " + a;
  return uitest::xdotool(uitest::inProcessServer(), line);
}

bool clickAt(ui::DPoint p) {
  // Fractions are cut off, as X takes whole pixels. With --sync xdotool returns once the pointer
  // has moved, so the click lands at the new place; a failed move sends no click.
  return xdotool({"mousemove", "--sync", std::to_string(int(p.x)), std::to_string(int(p.y))}) &&
         xdotool({"click", "1"});
}

// What xprop says of a window's property.
std::string xprop(unsigned long xid, const char* property) {
  // The folder has to live until the file has been read, which is why it is a local here and not a
  // temporary. A file that cannot be opened reads as an empty string.
  uitest::TempDir dir;
  const std::string out = dir.path() + "/xprop.txt";
  uitest::runProgram({"xprop", "-id", std::to_string(xid), property}, {}, out);
  std::ifstream in(out);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A top-level window with a child, placed at a known spot (no window
// manager moves it), destroyed with the holder.
struct Window {
  // The position is set before the window is shown, so it appears there at once. A null child
  // gives an empty window that a test may fill later. The child belongs to the window from here on
  // and goes when the window is destroyed.
  explicit Window(GtkWidget* child, int w = 320, int h = 200, int x = 40, int y = 30)
      : widget(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    gtk_window_set_default_size(GTK_WINDOW(widget), w, h);
    gtk_window_move(GTK_WINDOW(widget), x, y);
    if (child) gtk_container_add(GTK_CONTAINER(widget), child);
    gtk_widget_show_all(widget);
  }
  ~Window() { gtk_widget_destroy(widget); }
  // Null until the widget is realized, which is why viewable() tests it before asking GDK.
  GdkWindow* gdk() const { return gtk_widget_get_window(widget); }
  bool viewable() const { return gdk() && gdk_window_is_viewable(gdk()); }
  // Being viewable does not mean that sizes are allocated and drawing is done, so the loop runs a
  // little longer before coordinates or pixels are used. The result is that of the wait alone.
  bool waitShown() const {
    const bool ok = uitest::iterateUntil([&] { return viewable(); });
    settle();
    return ok;
  }
  // No window manager hands out the focus on this server, so it is set through Xlib directly. X
  // refuses the focus for a window that is not viewable, so call waitShown() first. The flush
  // sends the request now instead of leaving it in Xlib's buffer.
  void focus() const {
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XSetInputFocus(x, GDK_WINDOW_XID(gdk()), RevertToParent, CurrentTime);
    XFlush(x);
  }
  // GTK marks the window active when it handles the focus event, some time after focus() has
  // returned, so keys should be sent only after this wait has succeeded.
  bool waitActive() const {
    return uitest::iterateUntil([&] { return gtk_window_is_active(GTK_WINDOW(widget)); });
  }
  unsigned long xid() const { return GDK_WINDOW_XID(gdk()); }
  GtkWidget* widget;
};

struct Links : plat::Markup::LinkCallback {
  // The URL is copied into a string, so the caller's pointer need not outlast the call.
  void onLink(const char* url) override { got.push_back(url); }
  Texts got;
};

class ViewUtilsUi : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes googletest skip the test body, so no test touches GTK without a
  // display.
  void SetUp() override { ASSERT_TRUE(display()) << "no X server for the test"; }
};

// ---- styled text ----

const char* const kSample =
    "<div>Plain, <b>bold</b>, <i>italic</i> and <u>underlined</u> text.</div>"
    "<div style=\"text-align:center\"><span style=\"font-size:150%\">Larger</span> and "
    "<span style=\"color:#d00000\">red</span></div>"
    "<div style=\"text-align:right;padding-right:1\">See <a href=\"https://example.com/help\" "
    "style=\"color:#1a73e8\">the help</a>.</div>";

// Pixels near a colour in the window.
long pixelsLike(unsigned long xid, uint32_t rgb) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  // A failed grab answers -1, which no "more than" check can take for a count.
  if (!uitest::grabWindow(displayName(), xid, pixels, w, h)) return -1;
  auto near = [](uint32_t a, uint32_t b, int shift) {
    // A channel matches when it differs by less than 40, which lets in the softened edges of
    // glyphs. For 0xd00000 a red of 0xb0 matches (208 - 176 = 32) and one of 0xa0 does not (208 -
    // 160 = 48).
    return std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) < 40;
  };
  long n = 0;
  // The three channel tests must all hold, and their joint truth value adds 0 or 1 for the pixel.
  for (uint32_t p : pixels) n += near(p, rgb, 16) && near(p, rgb, 8) && near(p, rgb, 0);
  return n;
}

// Where a byte of a label's text lies on the screen.
ui::DPoint labelCharOnScreen(GtkLabel* label, int index) {
  PangoRectangle r;
  // Pango takes a byte index and answers in its own units, hence the division by PANGO_SCALE
  // below. The label draws into its parent's window, so the point is that window's origin plus the
  // layout's offset plus the character's place. The extra 3 and 5 pixels move the click from the
  // corner into the character.
  pango_layout_index_to_pos(gtk_label_get_layout(label), index, &r);
  gint lx = 0, ly = 0, ox = 0, oy = 0;
  gtk_label_get_layout_offsets(label, &lx, &ly);
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(label)), &ox, &oy);
  return ui::DPoint{ox + lx + r.x / double(PANGO_SCALE) + 3,
                    oy + ly + r.y / double(PANGO_SCALE) + 5};
}

ui::DPoint textViewCharOnScreen(GtkTextView* view, int charOffset) {
  // Unlike the label's helper this takes a count of characters, not bytes. The place found is in
  // buffer coordinates, which ignore scrolling, so it is turned into window coordinates before the
  // window's origin is added. The click goes 3 pixels in, at half the line's height.
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_offset(gtk_text_view_get_buffer(view), &it, charOffset);
  GdkRectangle r;
  gtk_text_view_get_iter_location(view, &it, &r);
  gint wx = 0, wy = 0, ox = 0, oy = 0;
  gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_TEXT, r.x, r.y, &wx, &wy);
  gdk_window_get_origin(gtk_text_view_get_window(view, GTK_TEXT_WINDOW_TEXT), &ox, &oy);
  return ui::DPoint{double(ox + wx + 3), double(oy + wy + r.height / 2)};
}

TEST_F(ViewUtilsUi, MarkedUpTextShowsItsFontsColoursAndLinksInALabelAndATextView) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // The colour service and GTK's own preference are switched together, before the text is parsed
    // and the widgets are made, so both follow the same theme in a pass.
    colours().dark = dark;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    GtkWidget* label = gtk_label_new("");
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    const ui::AttrStringMarkup text(kSample);
    ui::setViewAttributedText(label, text);
    ui::setViewAttributedText(view, text);
    // Declared before the window so that it is destroyed after it: the widgets hold its address as
    // long as they live.
    Links links;
    ui::setLinkCallback(label, &links);
    ui::setLinkCallback(view, &links);
    Window w(box, 460, 240);
    ASSERT_TRUE(w.waitShown()) << "the window never showed";
    EXPECT_TRUE(uitest::saveWindowPng(
        displayName(), w.xid(),
        std::string(QTM_SCREENSHOT_DIR) + "/native-markup-" + (dark ? "dark" : "light") + ".png"));

    // The label and the view carry the same text; bold, larger and the
    // colours show in both.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), text.utf8().c_str());
    EXPECT_GT(pixelsLike(w.xid(), 0xd00000), 20);
    EXPECT_GT(pixelsLike(w.xid(), 0x1a73e8), 20);
    // Text in the theme's text colour: dark on light, light on dark.
    EXPECT_GT(pixelsLike(w.xid(), dark ? 0xffffff : 0x000000), 50);

    ASSERT_EQ(text.links().size(), 1u);
    // The link's start is a byte position in the UTF-8 text, which is what the label's helper
    // takes.
    const int index = text.links().front().start;
    ASSERT_TRUE(clickAt(labelCharOnScreen(GTK_LABEL(label), index)));
    ASSERT_TRUE(uitest::iterateUntil([&] { return links.got.size() == 1; }))
        << "the label's link never opened";
    // The text buffer counts characters, so the byte position is converted; the two part ways as
    // soon as a character of more than one byte comes before the link.
    const int offset = static_cast<int>(
        g_utf8_pointer_to_offset(text.utf8().c_str(), text.utf8().c_str() + index));
    ASSERT_TRUE(clickAt(textViewCharOnScreen(GTK_TEXT_VIEW(view), offset)));
    ASSERT_TRUE(uitest::iterateUntil([&] { return links.got.size() == 2; }))
        << "the view's link never opened";
    EXPECT_EQ(links.got, (Texts{"https://example.com/help", "https://example.com/help"}));
    // Clicking plain text opens nothing.
    ASSERT_TRUE(clickAt(textViewCharOnScreen(GTK_TEXT_VIEW(view), 2)));
    // There is no event to wait for when nothing should open, so time is allowed for a wrong call
    // to arrive before counting.
    settle();
    EXPECT_EQ(links.got.size(), 2u);
  }
  // Both settings belong to the whole process and the last pass left them dark, so they are put
  // back for the tests that follow.
  colours().dark = false;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

// The desktop's font, changed while the program runs, reaches the texts the
// toolkit draws itself once GTK has it, as it reaches GTK's own widgets.
TEST_F(ViewUtilsUi, ADesktopFontChangeReachesTheTextsTheToolkitDraws) {
  // The watcher must exist before the font changes, as its count is how the test learns that a
  // change has been taken.
  ui::SysColorsGtk watcher;
  GtkSettings* settings = gtk_settings_get_default();
  gchar* name = nullptr;
  g_object_get(settings, "gtk-font-name", &name, nullptr);
  // The name got from GTK is an allocated copy: it is kept in a string and freed, and later used
  // to put the desktop's font back.
  const std::string was = name ? name : "";
  g_free(name);
  // Kept as a string rather than a pointer, because it is compared after the default family has
  // changed and changed back.
  const std::string family = ui::defaultFontFamily();
  const float size = ui::defaultFontSize();
  auto change = [&](const char* font) {
    // The count is read before the setting is written, so a change handled inside g_object_set
    // itself is noticed as well.
    const int seen = watcher.changes();
    g_object_set(settings, "gtk-font-name", font, nullptr);
    return uitest::iterateUntil([&] { return watcher.changes() > seen; }, 10000);
  };
  ASSERT_TRUE(change("DejaVu Serif 15")) << "waited for the font change to be taken";
  EXPECT_STREQ(ui::defaultFontFamily(), "DejaVu Serif");
  EXPECT_EQ(ui::defaultFontSize(), 15);
  ui::FontDesc drawn = ui::systemFont(0, false);
  EXPECT_STREQ(pango_font_description_get_family(drawn.get()), "DejaVu Serif");
  // Going back to the first font tests a second change and also leaves the process-wide setting as
  // it was found.
  ASSERT_TRUE(change(was.c_str())) << "waited for the first font to come back";
  EXPECT_EQ(ui::defaultFontFamily(), family);
  EXPECT_EQ(ui::defaultFontSize(), size);
}

TEST_F(ViewUtilsUi, TextsGoWhereEachKindOfWidgetShowsThem) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* button = gtk_check_button_new();
  GtkWidget* label = gtk_label_new("");
  GtkWidget* entry = gtk_entry_new();
  GtkWidget* frame = gtk_frame_new(nullptr);
  GtkWidget* item = gtk_menu_item_new();
  GtkWidget* view = gtk_text_view_new();
  GtkWidget* area = gtk_drawing_area_new();
  std::vector<GtkWidget*> widgets = {button, label, entry, frame, item, view, area};
  // These widgets never get a parent, so nobody would take their floating references; the test
  // takes them itself and gives them up at the end. The window is not in the list because GTK owns
  // top-level windows.
  for (GtkWidget* w : widgets) g_object_ref_sink(w);

  // The drawing area has no place for a text. It is in the list to show that such a widget is
  // passed over without harm, and nothing is checked on it below.
  for (GtkWidget* w : widgets) ui::setViewText(w, "Go");
  ui::setViewText(window, "Title");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Title");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Go");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Go");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "Go");
  EXPECT_STREQ(gtk_frame_get_label(GTK_FRAME(frame)), "Go");
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(item)), "Go");
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buffer, &a, &b);
  // GTK returns a new string, which must be freed here, unlike the texts of the label and the
  // entry, which belong to their widgets.
  gchar* shown = gtk_text_buffer_get_text(buffer, &a, &b, FALSE);
  EXPECT_STREQ(shown, "Go");
  g_free(shown);
  // A null text is an empty one; a styled text replaces a plain one.
  ui::setViewText(label, nullptr);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "");
  ui::setViewAttributedText(entry, ui::AttrStringMarkup("<b>Bold</b>"));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "Bold");
  // The entry's text is plain, so the bold can be seen only in its attribute list.
  EXPECT_NE(gtk_entry_get_attributes(GTK_ENTRY(entry)), nullptr);
  ui::setViewAttributedText(entry, ui::AttrString());
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "");
  // A label's "_" is no mnemonic, and a label's markup characters are text.
  ui::setViewAttributedText(label, ui::AttrString("a_b <i>"));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "a_b <i>");

  for (GtkWidget* w : widgets) {
    // Destroying makes a widget drop what it holds, but the memory stays until the reference taken
    // above is released, so both calls are needed.
    gtk_widget_destroy(w);
    g_object_unref(w);
  }
  gtk_widget_destroy(window);
}

TEST_F(ViewUtilsUi, AButtonsMnemonicOutlivesItsTextsAndAltPressesIt) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  GtkWidget* entry = gtk_entry_new();
  GtkWidget* button = gtk_button_new();
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  // An array and not a pointer to a literal, because the mark is stripped in place: "&Save_all"
  // becomes "Save_all" and 's' is answered. The underscore is there to show that it is not taken
  // for GTK's own mark.
  char label[] = "&Save_all";
  // The mark is given while the button still has no title, so it has to be remembered apart from
  // the text for the titles set below.
  EXPECT_EQ(ui::setMnemonicKeyEquivalent(button, label, true), 's');
  EXPECT_STREQ(label, "Save_all");
  // The title set afterwards, plain and then styled, keeps the mark.
  ui::setViewText(button, label);
  ui::setViewAttributedText(button, ui::AttrString(label, true, 14));
  // The label inside the button exists once a title has been set, so it is fetched after both
  // calls.
  GtkLabel* child = GTK_LABEL(gtk_bin_get_child(GTK_BIN(button)));
  EXPECT_STREQ(gtk_label_get_text(child), "Save_all");
  EXPECT_EQ(gtk_label_get_mnemonic_keyval(child), static_cast<guint>(GDK_KEY_s));
  EXPECT_NE(gtk_label_get_attributes(child), nullptr);
  int clicks = 0;
  // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast. The
  // counter travels as user data and is declared before the window, so it outlives the button.
  g_signal_connect(button, "clicked",
                   G_CALLBACK(+[](GtkButton*, gpointer n) { ++*static_cast<int*>(n); }), &clicks);
  Window w(box);
  ASSERT_TRUE(w.waitShown());
  w.focus();
  ASSERT_TRUE(w.waitActive()) << "the window never got the focus";
  // With the focus in the entry, the button can be pressed by the mnemonic alone and not by a key
  // sent straight to it.
  gtk_widget_grab_focus(entry);
  ASSERT_TRUE(xdotool({"key", "alt+s"}));
  ASSERT_TRUE(uitest::iterateUntil([&] { return clicks == 1; }))
      << "Alt+S never pressed the button";
}

// ---- formatters ----

// Takes tabs and line feeds out, as single-line edits do; counts the
// validity checks; refuses digits by answering the text before the edit,
// and upper case through the validity check.
class Filter : public ui::NSFormatterCxx::Callback {
 public:
  // The entry is borrowed, not owned, and must outlive the filter.
  explicit Filter(GtkEntry* entry) : entry_(entry) {}
  // The text passed in is the one the edit would give, while the entry still holds the one before
  // it. A digit is refused by answering the entry's present text; otherwise tabs and line feeds
  // are dropped, so "x\tyab" gives "xyab". A null string says that nothing needs correcting.
  plat::String fixText(const char* text, GtkWidget*) override {
    std::string out;
    bool digit = false;
    for (const char* p = text; *p; ++p) {
      if (*p >= '0' && *p <= '9') digit = true;
      if (*p != '\t' && *p != '\n') out += *p;
    }
    // The digit is looked at first, so a paste holding both a digit and a tab is refused whole
    // rather than stripped.
    if (digit) return plat::String(gtk_entry_get_text(entry_));
    return out == text ? plat::String() : plat::String(out.c_str());
  }
  bool isTextValid(const char* text, GtkWidget*) override {
    // The text is noted before it is judged, so the list also holds those that are refused and its
    // length counts all checks.
    checked.push_back(text);
    for (const char* p = text; *p; ++p)
      if (*p >= 'A' && *p <= 'Z') return false;
    // An empty text is invalid, so an edit that would clear the entry is refused.
    return *text != 0;
  }
  Texts checked;

 private:
  GtkEntry* entry_;
};

struct EntryWindow {
  // Members are built in the order they are declared, so the entry exists by the time the window
  // takes it as its child.
  EntryWindow() : entry(gtk_entry_new()), window(entry) {}
  bool ready() {
    if (!window.waitShown()) return false;
    window.focus();
    // gtk_widget_grab_focus returns nothing, so the comma supplies the true. The entry is focused
    // only in an active window, since typed keys go to the window that has the X focus.
    return window.waitActive() && (gtk_widget_grab_focus(entry), true);
  }
  std::string text() const { return gtk_entry_get_text(GTK_ENTRY(entry)); }
  int cursor() const { return gtk_editable_get_position(GTK_EDITABLE(entry)); }
  GtkWidget* entry;
  Window window;
};

TEST_F(ViewUtilsUi, AFormatterThatRemovesATabLeavesTheCursorAtTheEndOfItsText) {
  // The entry's window comes first, then the filter, then the formatter. They are destroyed the
  // other way round, so the formatter lets go while its callback and its entry still exist.
  EntryWindow e;
  Filter filter(GTK_ENTRY(e.entry));
  ui::NSFormatterCxx formatter(&filter, GTK_ENTRY(e.entry));
  ASSERT_TRUE(e.ready()) << "the entry never got the focus";
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "ab"}));
  ASSERT_TRUE(uitest::iterateUntil([&] { return e.text() == "ab"; })) << "typed: " << e.text();
  // One check for each typed character. The two entries also serve as the base for the count after
  // the paste.
  EXPECT_EQ(filter.checked, (Texts{"a", "ab"}));
  // A tab cannot be typed into an entry (it moves the focus): it comes
  // with pasted text, here at the start.
  ASSERT_TRUE(xdotool({"key", "Home"}));
  // The paste goes in at the cursor, so the Home key must have been handled before it is sent.
  ASSERT_TRUE(uitest::iterateUntil([&] { return e.cursor() == 0; }));
  ASSERT_TRUE(uitest::xclipCopy("x\ty"));
  ASSERT_TRUE(xdotool({"key", "ctrl+v"}));
  ASSERT_TRUE(uitest::iterateUntil([&] { return e.text() != "ab"; })) << "the paste never arrived";
  // The wait above ends at the first change of the text; the pause lets any later step of the
  // correction finish before text and cursor are compared.
  settle();
  EXPECT_EQ(e.text(), "xyab");
  // The paste adds three characters at the start, which would put the cursor at 3. The corrected
  // text has four, and the cursor belongs at its end.
  EXPECT_EQ(e.cursor(), 4);
  // The correction is not asked about.
  EXPECT_EQ(filter.checked.size(), 2u);
}

TEST_F(ViewUtilsUi, RefusedEditsKeepTheTextBeforeThem) {
  EntryWindow e;
  Filter filter(GTK_ENTRY(e.entry));
  ui::NSFormatterCxx formatter(&filter, GTK_ENTRY(e.entry));
  ASSERT_TRUE(e.ready()) << "the entry never got the focus";
  // "1" is corrected to the text before it, "B" found invalid.
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "a1Bc"}));
  // Key by key: "a" is taken, "a1" is corrected back to "a", "aB" is found invalid and leaves "a",
  // and "c" then gives "ac".
  ASSERT_TRUE(uitest::iterateUntil([&] { return e.text() == "ac"; })) << "typed: " << e.text();
  EXPECT_EQ(e.cursor(), 2);
  // Deleting everything leaves an empty text, which is invalid too.
  ASSERT_TRUE(xdotool({"key", "ctrl+a", "BackSpace"}));
  // The right outcome is no change at all, so there is nothing to wait for but time.
  settle(400);
  EXPECT_EQ(e.text(), "ac");
  // Deleting one character is fine.
  ASSERT_TRUE(xdotool({"key", "End", "BackSpace"}));
  ASSERT_TRUE(uitest::iterateUntil([&] { return e.text() == "a"; })) << e.text();
  // Text set by code passes unchecked, and the binding ends with its owner.
  const size_t checks = filter.checked.size();
  // "SET 9" holds capitals and a digit, so the filter would refuse it on both grounds if it were
  // typed. That it goes in shows that text set by code bypasses both callbacks.
  ui::setViewText(e.entry, "SET 9");
  ui::setViewAttributedText(e.entry, ui::AttrString("SET 10"));
  EXPECT_EQ(e.text(), "SET 10");
  EXPECT_EQ(filter.checked.size(), checks);
}

// ---- the auto-hider ----

struct Slides : ui::AutoHider::Callback {
  void autoHideChanged(int phase, bool showing, ui::AutoHider&) override {
    // Only phase 0 is noted, so that one slide leaves one entry in the list and the tests can
    // compare it whole.
    if (phase == 0) got.push_back(showing ? "shown" : "hidden");
  }
  Texts got;
};

TEST_F(ViewUtilsUi, TheAutoHiderHidesItsPanelWhenThePointerLeavesItForTheParent) {
  ui::AppLoop loop;  // runs the animation's timers
  // A GtkLayout can place a child at a negative position, which the panel needs to slide out past
  // the top edge.
  GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
  gtk_widget_set_size_request(layout, 400, 300);
  GtkWidget* panel = gtk_button_new_with_label("Panel");
  gtk_widget_set_size_request(panel, 200, 40);
  Slides slides;
  ui::NSViewAutoHider hider(panel, ui::AutoHider::kTop, 4, &slides);
  EXPECT_FALSE(hider.isAttached());
  // The window starts empty so that the layout goes in and becomes the hider's parent before the
  // layout and the panel are shown together.
  Window w(nullptr, 400, 300, 100, 100);
  gtk_container_add(GTK_CONTAINER(w.widget), layout);
  hider.setParent(layout);
  gtk_widget_show_all(w.widget);
  ASSERT_TRUE(w.waitShown());
  hider.update();
  EXPECT_TRUE(hider.isAttached());
  auto panelTop = [&] {
    gint x = 0, y = 0;
    // The panel's own corner is expressed in the layout's coordinates: 0 when it is fully in,
    // negative as it slides out above.
    gtk_widget_translate_coordinates(panel, layout, 0, 0, &x, &y);
    return y;
  };
  ASSERT_TRUE(uitest::iterateUntil([&] { return panelTop() == 0; }));
  // With no window manager there is no frame round the window, so the layout's corner is exactly
  // where the window was placed, at 100,100.
  const ui::DRect area = ui::viewRectToScreen(layout, ui::DRect{0, 0, 400, 300});
  EXPECT_EQ(area.x, 100);
  EXPECT_EQ(area.y, 100);

  // Over the panel: it stays; onto the rest of the parent: it slides out,
  // leaving its 4-pixel strip.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", "200", "120"}));
  // Screen point 200,120 is 20 pixels below the layout's top, inside the 40-pixel panel, so no
  // slide is expected.
  settle();
  EXPECT_TRUE(slides.got.empty());
  // This is 200 pixels below the layout's top: off the panel but still on the parent, which is
  // what starts the slide.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", "200", "300"}));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !slides.got.empty(); }))
      << "the panel never slid out";
  EXPECT_EQ(slides.got, Texts{"hidden"});
  EXPECT_FALSE(hider.showing());
  // The panel is 40 pixels high and 4 of them stay in view, so its top ends at 4 - 40 = -36.
  ASSERT_TRUE(uitest::iterateUntil([&] { return panelTop() == -36; })) << "at " << panelTop();
  // Leaving the parent changes nothing, nor does coming back onto it.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", "700", "600"}));
  // The window covers 100 to 500 across and 100 to 400 down. The point before this one lies
  // outside it; this one is back on the parent but clear of the strip.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", "300", "300"}));
  settle(500);
  EXPECT_EQ(slides.got, Texts{"hidden"});
  // Onto the strip that shows: it slides in.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", "200", "102"}));
  // The pointer is now 2 pixels below the layout's top, within the 4 that still show.
  ASSERT_TRUE(uitest::iterateUntil([&] { return slides.got.size() == 2; }))
      << "the panel never came back";
  EXPECT_EQ(slides.got, (Texts{"hidden", "shown"}));
  ASSERT_TRUE(uitest::iterateUntil([&] { return panelTop() == 0; }));
  // The hider is declared before the window and so outlives it. It is detached here while the
  // layout and the panel still exist.
  hider.setParent(nullptr);
  EXPECT_FALSE(hider.isAttached());
}

// ---- screens, windows and sizes ----

TEST_F(ViewUtilsUi, PointsConvertBetweenWidgetsAndTheScreenAndWindowsArePlacedOnIt) {
  GtkWidget* fixed = gtk_fixed_new();
  GtkWidget* child = gtk_label_new("here");
  gtk_fixed_put(GTK_FIXED(fixed), child, 10, 20);
  Window w(fixed, 300, 200, 100, 50);
  ASSERT_TRUE(w.waitShown());
  // The child sits at 10,20 in a window at 100,50, so its corner is at 110,70 on the screen and
  // 5.5,5 lands on 115.5,75. The fraction must survive the trip both ways.
  EXPECT_EQ(ui::viewPointToScreen(child, ui::DPoint{5.5, 5}), (ui::DPoint{115.5, 75}));
  EXPECT_EQ(ui::screenPointToView(child, ui::DPoint{115.5, 75}), (ui::DPoint{5.5, 5}));
  // Only the corner moves, to 110 + 1 and 70 + 2; the size is kept.
  EXPECT_EQ(ui::viewRectToScreen(child, ui::DRect{1, 2, 30, 40}), (ui::DRect{111, 72, 30, 40}));

  const std::vector<ui::ScreenInfo> all = ui::screens();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].geometry, rfb::Rect(0, 0, 1280, 800));
  EXPECT_EQ(ui::backingScale(), 1);
  // Numbers start at 0 and convert both ways; a number past the last screen answers null.
  GdkMonitor* monitor = ui::screenWithNumber(0);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(ui::screenNumber(monitor), 0u);
  EXPECT_EQ(ui::screenWithNumber(1), nullptr);

  // Beyond the screen's right and bottom edges: pulled in.
  ui::placeWindowTopLeft(GTK_WINDOW(w.widget), plat::Point(1200, 700), monitor);
  // The window is 300 by 200 on a 1280 by 800 screen, so asking for 1200,700 would overrun it on
  // both sides. It is moved back to 1280 - 300 = 980 and 800 - 200 = 600.
  ASSERT_TRUE(uitest::iterateUntil([&] {
    gint x = 0, y = 0;
    gdk_window_get_origin(w.gdk(), &x, &y);
    return x == 980 && y == 600;
  })) << "the window never moved to 980,600";
  // Without a screen: where it was asked.
  ui::placeWindowTopLeft(GTK_WINDOW(w.widget), plat::Point(-20, 10), nullptr);
  // A negative position that stays as asked shows that no limits are applied when there is no
  // screen.
  ASSERT_TRUE(uitest::iterateUntil([&] {
    gint x = 0, y = 0;
    gdk_window_get_origin(w.gdk(), &x, &y);
    return x == -20 && y == 10;
  }));
}

TEST_F(ViewUtilsUi, FittedAndDefaultSizesComeFromGtksOwnMeasures) {
  GtkWidget* button = gtk_button_new_with_label("A longer label");
  g_object_ref_sink(button);
  // A request smaller than the button needs is set first, to show that it does not spoil the
  // measure and that measuring alone leaves it in place.
  gtk_widget_set_size_request(button, 7, 9);
  const ui::DSize fitted = ui::sizeToFit(button, true);
  gint w = 0, h = 0;
  gtk_widget_get_size_request(button, &w, &h);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 9);
  EXPECT_GT(fitted.width, 50);
  // With false the same size is measured but is also made the widget's size request, which
  // replaces the 7 by 9.
  EXPECT_EQ(ui::sizeToFit(button, false), fitted);
  gtk_widget_get_size_request(button, &w, &h);
  EXPECT_EQ(w, int(fitted.width));
  EXPECT_EQ(h, int(fitted.height));
  EXPECT_EQ(ui::sizeToFit(nullptr, true), ui::DSize());
  gtk_widget_destroy(button);
  g_object_unref(button);

  const ui::DSize field = ui::defaultTextFieldSize();
  const ui::DSize push = ui::defaultButtonSize(ui::kButtonTypeMomentaryPushIn, 1);
  const ui::DSize check = ui::defaultButtonSize(ui::kButtonTypeSwitch, 1);
  EXPECT_GT(field.height, 15);
  EXPECT_GT(push.height, 15);
  EXPECT_GT(check.width, 0);
  EXPECT_LT(check.width, push.width + 40);

  // An image button is its image's size, with a tooltip.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 24, 18);
  ui::SurfaceImage image(s, plat::Point(24, 18));
  // The test gives up its own reference here, so the image must hold one for the button that is
  // made from it next.
  cairo_surface_destroy(s);
  GtkWidget* imageButton = ui::makeImageButton(image, image, "Close");
  g_object_ref_sink(imageButton);
  // The fitted size equals the image exactly, so the button may add no padding or border of its
  // own.
  EXPECT_EQ(ui::sizeToFit(imageButton, true), (ui::DSize{24, 18}));
  gchar* tip = gtk_widget_get_tooltip_text(imageButton);
  EXPECT_STREQ(tip, "Close");
  g_free(tip);
  gtk_widget_destroy(imageButton);
  g_object_unref(imageButton);
}

TEST_F(ViewUtilsUi, ScrollSizesAgreeWithTheContentGtkAllocates) {
  for (GtkShadowType shadow : {GTK_SHADOW_NONE, GTK_SHADOW_IN}) {
    SCOPED_TRACE(shadow);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    // Overlay scroll bars float above the content and take no room, which would leave nothing to
    // measure. With them off and the policy set to always, both bars are there and have a width.
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroll), FALSE);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_ALWAYS,
                                   GTK_POLICY_ALWAYS);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), shadow);
    ui::disableElasticScrolling(GTK_SCROLLED_WINDOW(scroll));
    EXPECT_FALSE(gtk_scrolled_window_get_kinetic_scrolling(GTK_SCROLLED_WINDOW(scroll)));
    GtkWidget* content = gtk_drawing_area_new();
    gtk_widget_set_size_request(content, 1000, 1000);
    // A drawing area cannot scroll by itself, so GTK wraps it in a viewport. That viewport, not
    // the content, is the child fetched below, and its allocation is the room left inside the
    // frame and the bars.
    gtk_container_add(GTK_CONTAINER(scroll), content);
    gtk_widget_set_size_request(scroll, 300, 200);
    // A GtkFixed gives its child the size it asks for, so the scrolled window gets 300 by 200
    // whatever the window round it does.
    GtkWidget* fixed = gtk_fixed_new();
    gtk_fixed_put(GTK_FIXED(fixed), scroll, 0, 0);
    Window w(fixed, 300, 200);
    ASSERT_TRUE(w.waitShown());
    GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(scroll));
    GtkAllocation a;
    gtk_widget_get_allocation(viewport, &a);
    const ui::DSize content_ =
        ui::scrollContentSize(GTK_SCROLLED_WINDOW(scroll), true, true, ui::DSize{300, 200});
    EXPECT_EQ(content_, (ui::DSize{double(a.width), double(a.height)}));
    EXPECT_LT(content_.width, 300);
    // The opposite calculation must lead from the content's size back to the 300 by 200 it came
    // from.
    EXPECT_EQ(ui::scrollFrameSize(GTK_SCROLLED_WINDOW(scroll), true, true, content_),
              (ui::DSize{300, 200}));
    // Without bars only the frame counts; each bar takes its own room.
    GtkScrolledWindow* sw = GTK_SCROLLED_WINDOW(scroll);
    const ui::DSize frameOnly = ui::scrollContentSize(sw, false, false, ui::DSize{300, 200});
    const ui::DSize verticalOnly = ui::scrollContentSize(sw, false, true, ui::DSize{300, 200});
    // A vertical bar narrows the content and leaves its height alone: the width matches the case
    // with both bars, the height the case with none.
    EXPECT_EQ(verticalOnly, (ui::DSize{content_.width, frameOnly.height}));
    if (shadow == GTK_SHADOW_NONE)
      EXPECT_EQ(frameOnly, (ui::DSize{300, 200}));
    else
      EXPECT_LT(frameOnly.width, 300);
  }
}

TEST_F(ViewUtilsUi, FocusEndingAnEditAndBringingWindowsForward) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  GtkWidget* entry = gtk_entry_new();
  GtkWidget* combo = gtk_combo_box_text_new_with_entry();
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), combo, FALSE, FALSE, 0);
  Window a(box), b(nullptr, 200, 100, 500, 400);
  ASSERT_TRUE(a.waitShown() && b.waitShown());
  a.focus();
  ASSERT_TRUE(a.waitActive());
  gtk_widget_grab_focus(entry);
  EXPECT_TRUE(ui::hasFocus(entry));
  EXPECT_FALSE(ui::hasFocus(combo));
  EXPECT_FALSE(ui::hasFocus(nullptr));
  int ended = 0;
  // Returning FALSE lets GTK's own focus handling go on; the handler just counts.
  g_signal_connect(entry, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer n) {
                     ++*static_cast<int*>(n);
                     return FALSE;
                   }),
                   &ended);
  ui::endFieldEditing(GTK_WINDOW(a.widget));
  EXPECT_FALSE(ui::hasFocus(entry));
  // Read without running the loop, so the focus must leave the entry, with a single focus-out
  // event, before endFieldEditing returns.
  EXPECT_EQ(ended, 1);
  // The entry inside a combo box counts for the combo box.
  gtk_widget_grab_focus(gtk_bin_get_child(GTK_BIN(combo)));
  EXPECT_TRUE(ui::hasFocus(combo));
  // A drop-down without an entry takes the focus on a button of its own.
  GtkWidget* choice = gtk_combo_box_text_new();
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(choice), "High");
  gtk_combo_box_set_active(GTK_COMBO_BOX(choice), 0);
  gtk_box_pack_start(GTK_BOX(box), choice, FALSE, FALSE, 0);
  // The window's widgets were shown when it was made, so one added later has to be shown by
  // itself, and must be mapped before it can be given the focus.
  gtk_widget_show(choice);
  ASSERT_TRUE(uitest::iterateUntil([&] { return gtk_widget_get_mapped(choice) != 0; }))
      << "the drop-down never showed";
  gtk_widget_grab_focus(choice);
  // First makes sure that the focus really went to a widget inside the drop-down, so that the
  // check after it tests the search through the parents and not a direct match.
  ASSERT_TRUE(gtk_widget_is_ancestor(gtk_window_get_focus(GTK_WINDOW(a.widget)), choice));
  EXPECT_TRUE(ui::hasFocus(choice));
  EXPECT_FALSE(ui::hasFocus(combo));
  EXPECT_TRUE(ui::isFullKeyboardAccess());

  ui::activateWindow(GTK_WINDOW(b.widget));
  ASSERT_TRUE(b.waitActive()) << "the second window never came forward";
  EXPECT_FALSE(gtk_window_is_active(GTK_WINDOW(a.widget)));
  // The application comes forward with its active window.
  ui::activateApp();
  // The second window was already active, so success changes nothing that could be waited for.
  settle();
  EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(b.widget)));
}

TEST_F(ViewUtilsUi, PointerEventsAreFoundInChildWindowsAndMovedToOthers) {
  Window parent(nullptr, 300, 200, 0, 0);
  GtkWidget* childWidget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The transient link is what makes this top-level a child window of the parent. It covers 400 to
  // 500 across and 300 to 400 down, well away from the parent.
  gtk_window_set_transient_for(GTK_WINDOW(childWidget), GTK_WINDOW(parent.widget));
  gtk_window_set_default_size(GTK_WINDOW(childWidget), 100, 100);
  gtk_window_move(GTK_WINDOW(childWidget), 400, 300);
  gtk_widget_show_all(childWidget);
  ASSERT_TRUE(parent.waitShown());
  ASSERT_TRUE(uitest::iterateUntil([&] { return gtk_widget_get_mapped(childWidget); }));
  settle();

  GdkEvent* click = gdk_event_new(GDK_BUTTON_PRESS);
  // Freeing an event releases its window, so the event must be given a reference of its own. The
  // parent sits at 0,0, which makes the window and the screen coordinates the same.
  click->button.window = GDK_WINDOW(g_object_ref(parent.gdk()));
  click->button.x = 450;
  click->button.y = 350;
  click->button.x_root = 450;
  click->button.y_root = 350;
  EXPECT_TRUE(ui::isMouseInChildWindow(click, GTK_WINDOW(parent.widget), GTK_TYPE_WINDOW));
  // The window under the pointer is a plain GtkWindow, so asking for dialogs finds none. The next
  // check asks about a window that has no child windows.
  EXPECT_FALSE(ui::isMouseInChildWindow(click, GTK_WINDOW(parent.widget), GTK_TYPE_DIALOG));
  EXPECT_FALSE(ui::isMouseInChildWindow(click, GTK_WINDOW(childWidget), GTK_TYPE_WINDOW));

  // The answer is a separate event, freed on its own. The screen point 450,350 seen from a window
  // at 400,300 is 50,50.
  GdkEvent* moved = ui::mouseEventForWindow(click, GTK_WINDOW(childWidget));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->button.window, gtk_widget_get_window(childWidget));
  EXPECT_EQ(moved->button.x, 50);
  EXPECT_EQ(moved->button.y, 50);
  EXPECT_EQ(moved->type, GDK_BUTTON_PRESS);
  gdk_event_free(moved);
  gdk_event_free(click);
  gtk_widget_destroy(childWidget);
}

TEST_F(ViewUtilsUi, TheBadgeTitlesTheMainWindowsAndAsksForAttentionUntilFocused) {
  Window main(gtk_label_new("main"));
  gtk_window_set_title(GTK_WINDOW(main.widget), "qtmconnect");
  // Being transient for another window keeps this one from counting as a main window, so the badge
  // must leave its title alone.
  GtkWidget* dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(main.widget));
  gtk_window_set_title(GTK_WINDOW(dialog), "Dialog");
  ASSERT_TRUE(main.waitShown());
  // With no window manager the focus follows the pointer: away with it.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", "1200", "780"}));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !gtk_window_is_active(GTK_WINDOW(main.widget)); }));
  const char* kUrgent = "urgency hint bit is set";

  ui::setDockBadge("server.example");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(main.widget)), "server.example");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Dialog");
  // The hint is read back by another program, so it must have reached the X server and not just
  // GTK's own state.
  ASSERT_TRUE(uitest::iterateUntil(
      [&] { return xprop(main.xid(), "WM_HINTS").find(kUrgent) != std::string::npos; }, 5000))
      << xprop(main.xid(), "WM_HINTS");
  // Looking at the window answers the request.
  main.focus();
  ASSERT_TRUE(main.waitActive());
  ASSERT_TRUE(uitest::iterateUntil(
      [&] { return xprop(main.xid(), "WM_HINTS").find(kUrgent) == std::string::npos; }, 5000))
      << "the urgency hint stayed";
  // A null badge brings back the title that the window had before the badge replaced it.
  ui::setDockBadge(nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(main.widget)), "qtmconnect");
  gtk_widget_destroy(dialog);
}

// ---- interface files and icons ----

TEST_F(ViewUtilsUi, InterfaceFilesComeFromTheBuiltInResourcesWithTheirActions) {
  static const char kPanel[] =
      "<interface><object class=\"GtkWindow\" id=\"window\"><child>"
      "<object class=\"GtkButton\" id=\"okButton\"><property name=\"label\">OK</property>"
      "<signal name=\"clicked\" handler=\"action\"/></object></child></object></interface>";
  // The size leaves out the literal's closing zero byte. The bytes are static, so they stay in
  // place for as long as the resource may be read. The file is added as "TestPanel.ui" and asked
  // for below without the ending.
  plat::Resources::add("TestPanel.ui", sizeof kPanel - 1, kPanel);
  struct Recorder : ui::ActionCallback {
    void action(GObject* sender) override { got.push_back(sender); }
    std::vector<GObject*> got;
  } recorder;
  {
    ui::XibOwner owner(&recorder, "TestPanel");
    GObject* ok = owner.object("okButton");
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(owner.object("window"), nullptr);
    EXPECT_EQ(owner.object("nothing"), nullptr);
    // The signal is emitted inside this call, so the recorder can be read straight after it
    // without running the loop.
    gtk_button_clicked(GTK_BUTTON(ok));
    EXPECT_EQ(recorder.got, std::vector<GObject*>{ok});
  }
  EXPECT_THROW(ui::XibOwner(&recorder, "Missing"), plat::Exception);
  try {
    // Loaded a second time to get at the message, since EXPECT_THROW checks the type and discards
    // the exception.
    ui::XibOwner owner(&recorder, "Missing");
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Could not load Missing XIB resource");
  }
  // Well-formed XML that names an unknown class: the resource is found, and the failure comes from
  // building it.
  static const char kBad[] = "<interface><object class=\"NoSuchClass\"/></interface>";
  plat::Resources::add("Bad.ui", sizeof kBad - 1, kBad);
  ui::ActionTarget target(&recorder);
  EXPECT_THROW(ui::loadXib("Bad", target), plat::Exception);
  // A null name loads nothing and does not throw; lookups in such an owner answer null.
  ui::XibOwner none(&recorder, nullptr);
  EXPECT_EQ(none.object("okButton"), nullptr);
}

TEST_F(ViewUtilsUi, FilesGetTheIconOfTheirKind) {
  uitest::TempDir dir;
  const std::string text = dir.path() + "/notes.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its icon is looked up.
  std::ofstream(text) << "notes";
  // An existing file, a folder, and a path that does not exist, for which the name is all there is
  // to go by.
  for (const std::string& path : {text, dir.path(), std::string("/no/such/folder/report.pdf")}) {
    SCOPED_TRACE(path);
    const ui::SurfaceImage icon = ui::iconForFile(path.c_str(), 32);
    ASSERT_FALSE(icon.empty());
    EXPECT_EQ(icon.size(), plat::Point(32, 32));
    EXPECT_EQ(cairo_image_surface_get_width(icon.surface()), 32);
  }
  EXPECT_TRUE(ui::iconForFile(nullptr).empty());
}

}  // namespace

namespace {

TEST_F(ViewUtilsUi, ADialogIsUpOnAWindowOnlyWhileATransientOfItIsShown) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  gtk_widget_show(other);
  EXPECT_FALSE(ui::hasDialogUp(GTK_WINDOW(window)));
  EXPECT_FALSE(ui::hasDialogUp(nullptr));
  // Another window's dialog is not this one's.
  gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(other));
  gtk_widget_show(dialog);
  EXPECT_FALSE(ui::hasDialogUp(GTK_WINDOW(window)));
  EXPECT_TRUE(ui::hasDialogUp(GTK_WINDOW(other)));
  gtk_widget_hide(dialog);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(window));
  // The link to the window is set but the dialog is still hidden, so it does not count; showing it
  // is what changes the answer.
  EXPECT_FALSE(ui::hasDialogUp(GTK_WINDOW(window)));
  gtk_widget_show(dialog);
  EXPECT_TRUE(ui::hasDialogUp(GTK_WINDOW(window)));
  // The dialog goes first, before the window it is transient for.
  for (GtkWidget* w : {dialog, other, window}) gtk_widget_destroy(w);
}

}  // namespace
