// The GTK half of the native interface layer in this process, on an X
// server of its own (at scale 2): real windows, focus, menus, keys and the
// desktop's clipboard with xclip as the other program.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UiSession.h"
#include "Xclip.h"
#include "rfb/Rect.h"
#include "ui/AppDelegate.h"
#include "ui/gtk/ActionTarget.h"
#include "ui/gtk/AppEventFilter.h"
#include "ui/gtk/AppLoop.h"
#include "ui/gtk/ClipboardManager.h"
#include "ui/gtk/ImageRepPixelBuffer.h"

namespace {

using Texts = std::vector<std::string>;

bool display() {
  static bool ok = [] {
    // The monitor's scale, as a HiDPI desktop sets it.
    setenv("GDK_SCALE", "2", 1);
    return uitest::inProcessServer().ok() && gdk_display_get_default();
  }();
  return ok;
}

// Turns the loop for a while, so that whatever was going to arrive has.
void settle(int ms = 200) {
  uitest::iterateUntil([] { return false; }, ms);
}

// A shown top-level window, destroyed with the holder.
struct Window {
  Window() : widget(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    gtk_window_set_default_size(GTK_WINDOW(widget), 200, 100);
    gtk_widget_show_all(widget);
  }
  ~Window() { gtk_widget_destroy(widget); }
  GdkWindow* gdk() const { return gtk_widget_get_window(widget); }
  bool viewable() const { return gdk() && gdk_window_is_viewable(gdk()); }
  // Gives it the X input focus, as a window manager would.
  void focus() const {
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XSetInputFocus(x, GDK_WINDOW_XID(gdk()), RevertToParent, CurrentTime);
    XFlush(x);
  }
  GtkWidget* widget;
};

// Another program's window, on a connection of its own.
class OtherProgram {
 public:
  OtherProgram() : x_(XOpenDisplay(nullptr)) {
    if (!x_) return;
    window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 600, 500, 100, 100, 0, 0, 0);
    XMapWindow(x_, window_);
    XSync(x_, False);
  }
  ~OtherProgram() {
    if (x_) XCloseDisplay(x_);
  }
  bool ok() const { return x_ != nullptr; }
  // Takes the focus, as a click into it would.
  void focus() {
    XSetInputFocus(x_, window_, RevertToParent, CurrentTime);
    XSync(x_, False);
  }

 private:
  Display* x_;
  ::Window window_ = 0;
};

// Types keys (xdotool names) with XTEST into the window that has the focus.
bool typeKeys(const char* keys) {
  std::string command = std::string("xdotool key ") + keys;
  gint status = -1;
  return g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr) &&
         g_spawn_check_wait_status(status, nullptr);
}

class Filter : public ui::AppEventFilter {
 public:
  Filter(Texts* trace, std::string name, uint64_t mask = 0)
      : trace_(trace), name_(std::move(name)), mask_(mask) {}
  bool filterEvent(GdkEvent* e) override {
    if (e->type != GDK_KEY_PRESS || !swallow) return false;
    trace_->push_back(name_ + " key " + gdk_keyval_name(e->key.keyval));
    return e->key.keyval == swallow;
  }
  uint64_t globalEventMask() override { return mask_; }
  void onGlobalEvent(GdkEvent* e) override {
    trace_->push_back(name_ + (e->type == GDK_BUTTON_PRESS ? " click elsewhere" : " other"));
  }
  void menuDidBeginTracking() override { trace_->push_back(name_ + " menu"); }
  guint swallow = 0;

 private:
  Texts* trace_;
  std::string name_;
  uint64_t mask_;
};

class Delegate : public ui::AppDelegate {
 public:
  explicit Delegate(Texts* trace) : trace_(trace) {}
  void didBecomeActive() override { trace_->push_back("active"); }

 private:
  Texts* trace_;
};

class NativeLayer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(display()) << "no X server for the test"; }
  Texts trace;
};

TEST_F(NativeLayer, TheDisplayScaleIsTheMonitorsAndImagesAreShownAtIt) {
  ui::AppLoop loop;
  EXPECT_EQ(ui::displayScale(), 2);
  ui::ImageRepPixelBuffer pb(rfb::Rect(0, 0, 100, 60));
  EXPECT_EQ(pb.toImage().size(), (plat::Point{50, 30}));
  EXPECT_EQ(pb.toImage({100, 60}).size(), (plat::Point{100, 60}));
}

TEST_F(NativeLayer, AKeyAFilterConsumesNeverReachesTheWindow) {
  ui::AppLoop loop;
  Window w;
  Texts reached;
  g_signal_connect(w.widget, "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer data) {
                     static_cast<Texts*>(data)->push_back(gdk_keyval_name(e->keyval));
                     return FALSE;
                   }),
                   &reached);
  ASSERT_TRUE(uitest::iterateUntil([&] { return w.viewable(); })) << "the window never showed";
  w.focus();
  ASSERT_TRUE(uitest::iterateUntil([&] { return gtk_window_is_active(GTK_WINDOW(w.widget)); }))
      << "the window never got the focus";
  Filter filter(&trace, "filter");
  filter.swallow = GDK_KEY_a;
  filter.install(true);
  ASSERT_TRUE(typeKeys("a b"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !reached.empty(); }))
      << "no key reached the window";
  settle();
  EXPECT_EQ(reached, Texts{"b"});
  EXPECT_EQ(trace, (Texts{"filter key a", "filter key b"}));
  // Without the filter the same key goes through.
  filter.install(false);
  ASSERT_TRUE(typeKeys("a"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return reached.size() == 2; })) << "a never arrived";
  EXPECT_EQ(reached, (Texts{"b", "a"}));
}

TEST_F(NativeLayer, ActivationReachesTheDelegateAndLosingItToAnotherProgramIsAClickElsewhere) {
  OtherProgram other;
  ASSERT_TRUE(other.ok());
  other.focus();
  ui::AppLoop loop;
  Delegate delegate(&trace);
  Filter clicks(&trace, "clicks", uint64_t{1} << GDK_BUTTON_PRESS);
  Filter keysOnly(&trace, "keys", uint64_t{1} << GDK_KEY_PRESS);
  Filter none(&trace, "none");
  clicks.install(true);
  keysOnly.install(true);
  none.install(true);
  Window a, b;
  ASSERT_TRUE(uitest::iterateUntil([&] { return a.viewable() && b.viewable(); }));
  settle();
  trace.clear();

  a.focus();
  ASSERT_TRUE(uitest::iterateUntil([&] { return !trace.empty(); })) << "never became active";
  // From one window of the process to another: no change of application.
  b.focus();
  ASSERT_TRUE(uitest::iterateUntil([&] { return gtk_window_is_active(GTK_WINDOW(b.widget)); }));
  settle();
  EXPECT_EQ(trace, Texts{"active"});

  other.focus();
  ASSERT_TRUE(uitest::iterateUntil([&] { return trace.size() == 2; })) << "no click elsewhere";
  a.focus();
  ASSERT_TRUE(uitest::iterateUntil([&] { return trace.size() == 3; })) << "not active again";
  EXPECT_EQ(trace, (Texts{"active", "clicks click elsewhere", "active"}));
}

// Holds back the focus's arrival in one window, as a loaded machine may
// deliver it a turn of the loop after the focus left another window.
class LateFocus : public ui::AppEventFilter {
 public:
  explicit LateFocus(GdkWindow* target) : target_(target) { install(true); }
  ~LateFocus() override {
    if (held_) gdk_event_free(held_);
  }
  bool filterEvent(GdkEvent* e) override {
    if (held_ || e->type != GDK_FOCUS_CHANGE || !e->focus_change.in ||
        e->focus_change.window != target_)
      return false;
    held_ = gdk_event_copy(e);
    return true;
  }
  bool holding() const { return held_ != nullptr; }
  // The held arrival goes on as it came.
  void release() {
    install(false);
    if (held_) gdk_event_put(held_);
  }

 private:
  GdkWindow* target_;
  GdkEvent* held_ = nullptr;
};

TEST_F(NativeLayer, AFocusArrivingLateInTheNextWindowIsNoClickElsewhere) {
  ui::AppLoop loop;
  Delegate delegate(&trace);
  Filter clicks(&trace, "clicks", uint64_t{1} << GDK_BUTTON_PRESS);
  clicks.install(true);
  Window a, b;
  ASSERT_TRUE(uitest::iterateUntil([&] { return a.viewable() && b.viewable(); }))
      << "the windows never showed";
  settle();
  trace.clear();
  a.focus();
  ASSERT_TRUE(uitest::iterateUntil([&] { return !trace.empty(); })) << "never became active";

  LateFocus late(b.gdk());
  b.focus();
  ASSERT_TRUE(uitest::iterateUntil([&] {
    return late.holding() && !gtk_window_is_active(GTK_WINDOW(a.widget));
  })) << "the focus never left the first window";
  // No window of the process is active now, but the focus is in one of them.
  settle();
  EXPECT_EQ(trace, Texts{"active"});
  late.release();
  ASSERT_TRUE(uitest::iterateUntil([&] { return gtk_window_is_active(GTK_WINDOW(b.widget)); }))
      << "the second window never became active";
  settle();
  EXPECT_EQ(trace, Texts{"active"});
}

TEST_F(NativeLayer, ShowingAMenuTellsTheFiltersThatTrackingBegan) {
  ui::AppLoop loop;
  Filter first(&trace, "first"), second(&trace, "second");
  first.install(true);
  second.install(true);
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("Item"));
  // What a pop-up does to the menu (show_all shows only its items).
  gtk_widget_show(menu);
  EXPECT_EQ(trace, (Texts{"first menu", "second menu"}));
  gtk_widget_destroy(menu);
  g_object_unref(menu);
}

TEST_F(NativeLayer, AnAccessoryApplicationKeepsItsWindowsOutOfTheTaskBar) {
  ui::AppLoop loop;
  Window before;
  ui::setAccessoryApp(true);
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(before.widget)));
  Window after;
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(after.widget)));
  ui::setAccessoryApp(false);
  EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(before.widget)));
  EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(after.widget)));
}

TEST_F(NativeLayer, ButtonsAndTreeViewsDeliverTheirActions) {
  struct Recorder : ui::ActionCallback {
    void action(GObject* sender) override { got.push_back(G_OBJECT_TYPE_NAME(sender)); }
    void doubleAction(GObject* sender) override {
      got.push_back(std::string("double ") + G_OBJECT_TYPE_NAME(sender));
    }
    Texts got;
  } recorder;
  GtkWidget* button = gtk_check_button_new_with_label("Check");
  g_object_ref_sink(button);
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  gtk_list_store_insert_with_values(store, nullptr, -1, 0, "row", -1);
  GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_ref_sink(tree);
  {
    ui::ActionTarget target(&recorder, G_OBJECT(button));
    EXPECT_TRUE(target.bind(G_OBJECT(tree)));
    gtk_button_clicked(GTK_BUTTON(button));
    GtkTreePath* path = gtk_tree_path_new_first();
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(tree), path, nullptr, FALSE);
    gtk_tree_view_row_activated(GTK_TREE_VIEW(tree), path, nullptr);
    gtk_tree_path_free(path);
  }
  gtk_button_clicked(GTK_BUTTON(button));
  EXPECT_EQ(recorder.got, (Texts{"GtkCheckButton", "GtkTreeView", "double GtkTreeView"}));
  g_object_unref(tree);
  g_object_unref(store);
  g_object_unref(button);
}

// ---- the clipboard ----

struct Copies : ui::ClipboardManager::Callback {
  void clipboardChanged(int length, const char* text) override {
    got.push_back(text ? std::string(text, static_cast<size_t>(length)) : "<none>");
  }
  Texts got;
};

// Copies by xclip until the watchers have heard the marker: everything they
// were going to hear before it has arrived by then.
bool copyAndAwait(const std::string& text, const std::vector<Copies*>& watchers) {
  if (!uitest::xclipCopy(text)) return false;
  return uitest::iterateUntil([&] {
    for (Copies* w : watchers)
      if (w->got.empty() || w->got.back() != text) return false;
    return true;
  });
}

TEST_F(NativeLayer, AnotherProgramsCopyIsReportedOnceAndNothingFromBefore) {
  ASSERT_TRUE(uitest::xclipCopy("from before"));
  Copies copies;
  ui::ClipboardManager manager(&copies, true);
  ASSERT_TRUE(uitest::iterateUntil([&] { return manager.getText() == "from before"; }))
      << "the clipboard's text never arrived";
  manager.setWatching(true);
  settle();
  EXPECT_TRUE(copies.got.empty());

  const uint64_t count = ui::ClipboardManager::changeCount();
  ASSERT_TRUE(copyAndAwait("first copy", {&copies})) << "the copy was never reported";
  ASSERT_TRUE(copyAndAwait("second copy", {&copies}));
  EXPECT_EQ(copies.got, (Texts{"first copy", "second copy"}));
  EXPECT_EQ(ui::ClipboardManager::changeCount(), count + 2);
  EXPECT_EQ(manager.getText(), "second copy");

  // Not watching: nothing is reported, until checkNow asks.
  manager.setWatching(false);
  ASSERT_TRUE(uitest::xclipCopy("unwatched"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return manager.getText() == "unwatched"; }));
  EXPECT_EQ(copies.got.size(), 2u);
  manager.checkNow();
  manager.checkNow();
  EXPECT_EQ(copies.got.back(), "unwatched");
  EXPECT_EQ(copies.got.size(), 3u);
}

TEST_F(NativeLayer, ThisProcesssOwnWritesAreNeverReported) {
  Copies watcher, writer;
  ui::ClipboardManager watching(&watcher, true), writing(&writer, true);
  watching.setWatching(true);
  writing.setWatching(true);
  // Invalid UTF-8 is repaired and a NUL ends the text.
  writing.setText(std::string("mine \xff\xfe ok\0hidden", 17));
  const std::optional<std::string> pasted = uitest::xclipPaste();
  ASSERT_TRUE(pasted) << "xclip could not read this process's text";
  EXPECT_TRUE(g_utf8_validate(pasted->data(), static_cast<gssize>(pasted->size()), nullptr));
  EXPECT_EQ(pasted->substr(0, 5), "mine ");
  EXPECT_EQ(pasted->substr(pasted->size() - 3), " ok");
  EXPECT_EQ(watching.getText(), pasted);

  ASSERT_TRUE(copyAndAwait("theirs", {&watcher, &writer}));
  EXPECT_EQ(watcher.got, Texts{"theirs"});
  EXPECT_EQ(writer.got, Texts{"theirs"});
}

TEST_F(NativeLayer, AnotherProgramsBadUtf8ArrivesRepaired) {
  Copies copies;
  ui::ClipboardManager manager(&copies, true);
  manager.setWatching(true);
  ASSERT_TRUE(uitest::xclipCopy("ok \xc3 end"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !copies.got.empty(); })) << "nothing reported";
  const std::string& got = copies.got.front();
  EXPECT_TRUE(g_utf8_validate(got.data(), static_cast<gssize>(got.size()), nullptr)) << got;
  EXPECT_EQ(got.substr(0, 3), "ok ");
}

}  // namespace
