// Menus, message boxes and the desktop's theme on a display of their own,
// with a window manager and an XSETTINGS manager (xsettingsd) whose theme the
// tests switch while the program runs. Keys and clicks come from xdotool.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiSession.h"
#include "loc/Localize.h"
#include "os/AppInfo.h"
#include "os/Notifications.h"
#include "plat/Colours.h"
#include "ui/AppMenuBar.h"
#include "ui/Colour.h"
#include "ui/Image.h"
#include "ui/gtk/AppMenuBarGtk.h"
#include "ui/gtk/MenuGtk.h"
#include "ui/gtk/MsgBox.h"
#include "ui/gtk/SysColorsGtk.h"
#include "ui/pango/TextMeasure.h"

namespace {

// xsettingsd serving one theme name; rewritten and told to reload.
class Xsettings {
 public:
  explicit Xsettings(const std::string& folder) : config_(folder + "/xsettingsd.conf") {}
  // pid_ stays -1 when nothing was spawned, and kill with -1 would signal every process this one
  // may reach, hence the test. The child was spawned with G_SPAWN_DO_NOT_REAP_CHILD, so waitpid
  // has to collect it here.
  ~Xsettings() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool start(const char* theme) {
    write(theme);
    const char* argv[] = {"xsettingsd", "-c", config_.c_str(), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                   G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, &pid_, &error)) {
      g_error_free(error);
      return false;
    }
    return true;
  }
  // Works only after start() succeeded, since pid_ is the target of the signal. SIGHUP makes
  // xsettingsd read the rewritten file; GTK hears of the new theme later, through X events, so a
  // caller has to turn the main loop until the change shows.
  void switchTo(const char* theme) {
    write(theme);
    kill(pid_, SIGHUP);
  }

 private:
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the spawn or the signal that follows.
  void write(const char* theme) { std::ofstream(config_) << "Net/ThemeName \"" << theme << "\"\n"; }
  std::string config_;
  GPid pid_ = -1;
};

// The order of the members matters: settings takes its path from folder, and destruction runs
// backwards, so xsettingsd is stopped before the X server and the folder go.
struct Desktop {
  uitest::TempDir folder;
  uitest::XServer x{true};
  Xsettings settings{folder.path()};
  bool ok = false;
};

// The display, its window manager and the theme's settings, made before GTK
// opens the display (GTK binds the process to one).
Desktop& desktop() {
  // The initialiser runs once in the process. A display or xsettingsd that fails to start is not
  // tried again: ok stays false and SetUp fails each test. The static unique_ptr deletes the
  // object at normal exit, which stops xsettingsd.
  static Desktop* d = [] {
    auto* made = new Desktop;
    static std::unique_ptr<Desktop> stopAtExit(made);
    if (!made->x.ok()) return made;
    made->x.useInThisProcess();
    os::setAppDisplayName("Rezuroz");
    setenv("LANG", "C.UTF-8", 1);
    loc::Localize::instance().init({});
    // The desktop portal is not asked: the theme is the only source here.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
    // GTK_THEME would override the theme name that xsettingsd serves, and switching it would then
    // change nothing. The memory backend below keeps the user's stored GSettings out of the run.
    unsetenv("GTK_THEME");
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    made->ok = made->settings.start("Adwaita") && gtk_init_check(nullptr, nullptr);
    return made;
  }();
  return *d;
}

// xdotool types into whichever window has the focus, so a caller first waits until its own window
// is active. The effect of the keys comes with a later turn of the main loop.
bool key(const std::string& keys) { return uitest::xdotool(desktop().x, "key " + keys); }

// The middle of a shown widget on the screen.
bool clickOn(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !gtk_widget_get_mapped(widget)) return false;
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  int x = 0, y = 0;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  // The centre goes from the widget's coordinates to the toplevel's, then to the screen's. A 60 by
  // 20 widget at 10,5 in a window whose origin is 100,50 has its centre at 30,10, which becomes
  // 40,15 and is clicked at 140,65.
  gtk_widget_translate_coordinates(widget, top, a.width / 2, a.height / 2, &x, &y);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  return uitest::xdotool(desktop().x, "mousemove --sync " + std::to_string(ox + x) + " " +
                                          std::to_string(oy + y) + " click 1");
}

class Chosen : public ui::Menu::ActionCallback {
 public:
  void menuItemChosen(ui::Menu::Item* item) override { items.push_back(item); }
  std::vector<ui::Menu::Item*> items;
};

// A shown window with a menu bar packed at its top.
struct MenuWindow {
  explicit MenuWindow(GtkWidget* bar) : widget(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    gtk_window_set_default_size(GTK_WINDOW(widget), 320, 200);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(widget), box);
    gtk_widget_show_all(widget);
  }
  ~MenuWindow() { gtk_widget_destroy(widget); }
  bool waitActive() const {
    return uitest::iterateUntil([this] { return gtk_window_is_active(GTK_WINDOW(widget)); }, 10000);
  }
  GtkWidget* widget;
};

class MenusAlerts : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(desktop().ok) << "no X server, openbox or xsettingsd"; }
};

TEST_F(MenusAlerts, AMenuItemChosenWithThePointerReachesItsCallbackOnce) {
  Chosen chosen;
  ui::MenuGtk bar(&chosen, true, GTK_MENU_SHELL(gtk_menu_bar_new()));
  ui::Menu::Item* file = bar.insertItem("&File", nullptr, nullptr, nullptr, ui::Menu::kSubmenu);
  ui::Menu::Item* open = file->submenu()->insertItem("&Open", nullptr, nullptr, nullptr, 0);
  ui::Menu::Item* check = file->submenu()->insertItem("&Check", nullptr, nullptr, nullptr, 0);
  // GTK emits activate when the program turns a check item, just as it does for a click, so the
  // menu must tell the two apart.
  check->setChecked(true);
  // Setting the check is no choice.
  EXPECT_TRUE(chosen.items.empty());
  MenuWindow window(GTK_WIDGET(bar.shell()));
  ASSERT_TRUE(window.waitActive()) << "the window never became active";

  for (ui::Menu::Item* item : {open, check}) {
    GtkWidget* top = bar.nativeItem(file);
    ASSERT_TRUE(clickOn(top));
    GtkWidget* entry = static_cast<ui::MenuGtk*>(file->submenu())->nativeItem(item);
    ASSERT_TRUE(uitest::iterateUntil([entry] { return gtk_widget_get_mapped(entry) != 0; }, 5000))
        << "the File menu never opened";
    ASSERT_TRUE(clickOn(entry));
    uitest::iterateUntil([&] { return !chosen.items.empty(); }, 5000);
    // The wait above ends with the first callback. A condition that is never true turns the loop
    // for the whole 200 ms, which gives a second, unwanted callback time to arrive before the
    // count is checked.
    uitest::iterateUntil([] { return false; }, 200);
    ASSERT_EQ(chosen.items.size(), 1u) << item->text();
    EXPECT_EQ(chosen.items[0], item);
    chosen.items.clear();
  }
  // The check shows what the program set, not what the click turned it to.
  EXPECT_TRUE(check->isChecked());
  EXPECT_TRUE(gtk_check_menu_item_get_active(
      GTK_CHECK_MENU_ITEM(static_cast<ui::MenuGtk*>(file->submenu())->nativeItem(check))));
}

// An item's child is either the label itself or a box whose last child is the label; anything else
// gives an empty string. gtk_label_get_label returns the string as it was set, underscores and
// all, where gtk_label_get_text would drop mnemonic marks. g_list_free frees the list, not the
// widgets.
std::string labelOf(GtkWidget* item) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (GTK_IS_BOX(child)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(child));
    child = GTK_WIDGET(g_list_last(children)->data);
    g_list_free(children);
  }
  return GTK_IS_LABEL(child) ? gtk_label_get_label(GTK_LABEL(child)) : "";
}

TEST_F(MenusAlerts, ItemsShowTheirTextsMnemonicsShortcutsAndSeparators) {
  Chosen chosen;
  ui::MenuGtk withMnemonics(&chosen, true);
  ui::MenuGtk without(&chosen, false);
  const struct {
    const char* text;
    const char* withMarks;
    const char* withoutMarks;
  } cases[] = {
      {"Save &As", "Save _As", "Save As"},
      {"A && B", "A & B", "A & B"},
      {"under_score", "under_score", "under_score"},
  };
  for (const auto& c : cases) {
    ui::Menu::Item* a = withMnemonics.insertItem(c.text, nullptr, nullptr, nullptr, 0);
    ui::Menu::Item* b = without.insertItem(c.text, nullptr, nullptr, nullptr, 0);
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(withMnemonics.nativeItem(a)));
    EXPECT_EQ(gtk_label_get_text(GTK_LABEL(label)), std::string(c.withoutMarks)) << c.text;
    EXPECT_EQ(labelOf(without.nativeItem(b)), c.withoutMarks) << c.text;
    // "under_score" also has an underscore in withMarks, but a literal one, so the first letter S
    // picks out the single case that has a mnemonic.
    if (std::string(c.withMarks).find('_') != std::string::npos && c.text[0] == 'S')
      EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(label)), unsigned(GDK_KEY_a));
  }

  ui::Menu::Item* separator = without.insertItem(nullptr, nullptr, nullptr, nullptr, 0);
  ui::Menu::Item* empty = without.insertItem("", nullptr, nullptr, nullptr, 0);
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(without.nativeItem(separator)));
  EXPECT_FALSE(GTK_IS_SEPARATOR_MENU_ITEM(without.nativeItem(empty)));

  // Keysyms are GDK keyvals; Command is Control.
  const struct {
    // 'Q' with Shift is expected as lower-case q plus GDK_SHIFT_MASK: the case of the letter is
    // dropped and Shift stays in the modifiers. 0x10000e9 is the X keysym form of a Unicode
    // character, 0x1000000 plus U+00E9, and comes back as the named eacute. A code with modifiers
    // but no key is refused.
    uint32_t code;
    bool ok;
    unsigned keyval;
    unsigned mods;
  } keys[] = {
      {GDK_KEY_F5 | ui::Menu::kCommand, true, GDK_KEY_F5, GDK_CONTROL_MASK},
      {'Q' | ui::Menu::kCommand | ui::Menu::kShift, true, GDK_KEY_q,
       GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {'h' | ui::Menu::kCommand | ui::Menu::kOption, true, GDK_KEY_h,
       GDK_CONTROL_MASK | GDK_MOD1_MASK},
      {0x10000e9 | ui::Menu::kCommand, true, GDK_KEY_eacute, GDK_CONTROL_MASK},
      {ui::Menu::kCommand, false, 0, 0},
  };
  for (const auto& k : keys) {
    unsigned keyval = 0, mods = 0;
    ASSERT_EQ(ui::gtkAccelerator(k.code, &keyval, &mods), k.ok) << std::hex << k.code;
    if (!k.ok) continue;
    EXPECT_EQ(keyval, k.keyval) << std::hex << k.code;
    EXPECT_EQ(mods, k.mods) << std::hex << k.code;
  }
}

TEST_F(MenusAlerts, TheMenuBarsShortcutsWorkInItsWindowAndADisabledItemCallsNothing) {
  ui::AppMenuBarGtk::install();
  Chosen chosen;
  auto bar = ui::AppMenuBar::create(&chosen, true, false, true);
  ASSERT_TRUE(bar);
  ui::Menu::Item* open = bar->fileSection().addItem(1, "&Open", nullptr, nullptr, 0);
  open->setShortcut('o' | ui::Menu::kCommand);
  ui::Menu::Item* reload = bar->fileSection().addItem(1, "&Reload", nullptr, nullptr, 0);
  reload->setShortcut(GDK_KEY_F5 | ui::Menu::kShift);
  ui::AppMenuBarGtk* gtkBar = ui::AppMenuBarGtk::of(bar.get());
  ASSERT_TRUE(gtkBar);
  MenuWindow window(gtkBar->showIn(nullptr));
  gtkBar->showIn(GTK_WINDOW(window.widget));
  ASSERT_TRUE(window.waitActive()) << "the window never became active";

  ASSERT_TRUE(key("ctrl+o"));
  uitest::iterateUntil([&] { return !chosen.items.empty(); }, 5000);
  ASSERT_TRUE(key("shift+F5"));
  uitest::iterateUntil([&] { return chosen.items.size() >= 2; }, 5000);
  uitest::iterateUntil([] { return false; }, 200);
  EXPECT_EQ(chosen.items, (std::vector<ui::Menu::Item*>{open, reload}));

  chosen.items.clear();
  open->setEnabled(false);
  ASSERT_TRUE(key("ctrl+o"));
  uitest::iterateUntil([] { return false; }, 500);
  EXPECT_TRUE(chosen.items.empty());
}

TEST_F(MenusAlerts, TheStandardCommandsActOnTheFocusedEntryAndTheWindow) {
  ui::AppMenuBarGtk::install();
  Chosen chosen;
  auto bar = ui::AppMenuBar::create(&chosen, true, false, true);
  ASSERT_TRUE(bar);
  ui::AppMenuBarGtk* gtkBar = ui::AppMenuBarGtk::of(bar.get());
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // GObject sets window to null when the widget is destroyed. The test sees by this that Ctrl+W
  // closed it, and at the end destroys the window only if it is still there.
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), "hello");
  gtk_box_pack_start(GTK_BOX(box), gtkBar->showIn(GTK_WINDOW(window)), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(window);
  ASSERT_TRUE(uitest::iterateUntil(
      [&] { return gtk_window_is_active(GTK_WINDOW(window)) && gtk_widget_has_focus(entry); },
      10000))
      << "the entry never had the focus";
  // By default GTK selects an entry's text when the entry grabs the focus. With the selection
  // cleared, Cut can empty the entry only if Select All worked.
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, 0);

  // Select All, Cut, Paste twice, chosen in the menu bar (the entry's own
  // keys would do the same).
  auto choose = [&](ui::AppMenuBar::Action wanted) {
    // Takes the first item whose action is the wanted one; action is looked at only when actionOf
    // returned true. Activating the widget runs the item without opening the menu, so the entry
    // keeps the focus. False means that no item carries the action, as expected for Hide.
    std::vector<ui::Menu::Item*> items;
    bar->collectItems(items);
    for (ui::Menu::Item* item : items) {
      ui::AppMenuBar::Action action;
      if (bar->actionOf(item, action) && action == wanted) {
        gtk_widget_activate(gtkBar->menu().nativeItem(item));
        return true;
      }
    }
    return false;
  };
  using Action = ui::AppMenuBar::Action;
  ASSERT_TRUE(choose(Action::kSelectAll));
  ASSERT_TRUE(choose(Action::kCut));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "");
  ASSERT_TRUE(choose(Action::kPaste));
  ASSERT_TRUE(choose(Action::kPaste));
  // A paste asks the clipboard and inserts the text when the answer comes, so the result is waited
  // for. Cut emptied the entry of "hello", and two pastes make "hellohello".
  EXPECT_TRUE(uitest::iterateUntil(
      [&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "hellohello"; }, 5000))
      << "pasted: " << gtk_entry_get_text(GTK_ENTRY(entry));
  ASSERT_TRUE(choose(Action::kSelectAll));
  ASSERT_TRUE(choose(Action::kDelete));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "");
  EXPECT_FALSE(choose(Action::kHide)) << "Hide has no meaning here";
  EXPECT_TRUE(chosen.items.empty());
  // Close closes the window: its shortcut, which an entry has not.
  ASSERT_TRUE(key("ctrl+w"));
  EXPECT_TRUE(uitest::iterateUntil([&] { return window == nullptr; }, 5000))
      << "the window was not closed";
  if (window) gtk_widget_destroy(window);
}

// Answers the message box that comes up with the keys, once it has the focus.
struct Answer {
  std::string keys;
  std::function<void(GtkWindow* box)> whileUp;
  bool done = false;
  bool sawBox = false;
};

// Only an active dialog counts, because the keys go to the window that has the focus. The list is
// the caller's to free, the windows in it are not.
GtkWindow* activeMessageBox() {
  GtkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l && !found; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_window_is_active(GTK_WINDOW(l->data)))
      found = GTK_WINDOW(l->data);
  g_list_free(toplevels);
  return found;
}

// Called every 100 ms from the loop that turns while the message box is up, until a box is active.
// whileUp runs before the keys are sent and may destroy the box, so box is not used after it.
// Removing the source ensures that a box is answered once.
gboolean answerWhenUp(gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  GtkWindow* box = activeMessageBox();
  if (!box) return G_SOURCE_CONTINUE;
  answer->sawBox = true;
  if (answer->whileUp) answer->whileUp(box);
  answer->done = key(answer->keys);
  return G_SOURCE_REMOVE;
}

// Both timers are installed before msgBox, which returns only when the box has ended; they have to
// fire while it is up.
bool answered(GtkWindow* parent, unsigned flags, const std::string& keys,
              std::function<void(GtkWindow*)> whileUp = {}) {
  Answer answer{keys, std::move(whileUp)};
  // Gives up after a while, so that a box that never came up ends the test.
  guint poll = g_timeout_add(100, answerWhenUp, &answer);
  guint limit = g_timeout_add(
      15000,
      [](gpointer) -> gboolean {
        if (GtkWindow* box = activeMessageBox()) gtk_window_close(box);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  const bool result = ui::msgBox(parent, "Connection closed: <b>reason</b>", flags, "Caption");
  // poll points at the local answer and must not outlive this function. Once it has seen a box it
  // has removed itself, and GLib complains about removing an id that is gone.
  if (!answer.sawBox) g_source_remove(poll);
  g_source_remove(limit);
  EXPECT_TRUE(answer.sawBox) << "no message box came up and took the focus";
  EXPECT_TRUE(answer.done) << "xdotool failed";
  return result;
}

TEST_F(MenusAlerts, EachMessageBoxKindGivesItsAnswerForReturnAndEscape) {
  // The flags 0x31 and 0x131 differ only in 0x100, and Return gives true for the first and false
  // for the second; 0x04 and 0x104 do the same. Escape gives false in each row that has it, 0x10
  // included.
  const struct {
    unsigned flags;
    const char* keys;
    bool answer;
  } cases[] = {
      {0x10, "Return", true},  {0x10, "Escape", false},  {0x31, "Return", true},
      {0x31, "Escape", false}, {0x131, "Return", false}, {0x04, "Return", true},
      {0x24, "Escape", false}, {0x104, "Return", false}, {0x05, "Return", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(answered(nullptr, c.flags, c.keys), c.answer)
        << std::hex << "flags 0x" << c.flags << " " << c.keys;
}

// A box's only button is drawn as its action; of two, neither is singled out.
TEST_F(MenusAlerts, AnOnlyButtonTakesTheSuggestedActionLook) {
  const struct {
    unsigned flags;
    std::vector<int> suggested, plain;
  } cases[] = {
      {0x10, {GTK_RESPONSE_OK}, {}},
      {0x40, {GTK_RESPONSE_OK}, {}},
      {0x31, {}, {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL}},
      {0x24, {}, {GTK_RESPONSE_YES, GTK_RESPONSE_NO}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    answered(nullptr, c.flags, "Escape", [&](GtkWindow* box) {
      const auto looks = [&](int response) {
        GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), response);
        // A missing button would read as not suggested and pass for a plain one, so it is reported
        // by itself. EXPECT_NE does not stop the test, which is why b is tested again before its
        // style is read.
        EXPECT_NE(b, nullptr) << response;
        return b && gtk_style_context_has_class(gtk_widget_get_style_context(b),
                                                GTK_STYLE_CLASS_SUGGESTED_ACTION);
      };
      for (int r : c.suggested) EXPECT_TRUE(looks(r)) << r;
      for (int r : c.plain) EXPECT_FALSE(looks(r)) << r;
    });
  }
}

TEST_F(MenusAlerts, TheBoxShowsItsTextsAsTheyAreAndTheParentsTitleComesBack) {
  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(parent), "T");
  gtk_window_set_default_size(GTK_WINDOW(parent), 400, 300);
  gtk_widget_show_all(parent);
  std::string titleWhileUp, text;
  bool markup = true;
  EXPECT_TRUE(answered(GTK_WINDOW(parent), 0x30, "Return", [&](GtkWindow* box) {
    titleWhileUp = gtk_window_get_title(GTK_WINDOW(parent));
    gchar* t = nullptr;
    gboolean useMarkup = TRUE;
    // g_object_get hands out a copy of the string, to be freed below. It writes a boolean property
    // as a gboolean, which is wider than a C++ bool, so markup cannot be passed directly.
    g_object_get(box, "text", &t, "use-markup", &useMarkup, nullptr);
    text = t ? t : "";
    markup = useMarkup;
    g_free(t);
    EXPECT_EQ(gtk_window_get_transient_for(box), GTK_WINDOW(parent));
  }));
  EXPECT_NE(titleWhileUp.find("Caption"), std::string::npos) << titleWhileUp;
  EXPECT_EQ(text, "Connection closed: <b>reason</b>");
  EXPECT_FALSE(markup);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(parent)), "T");
  gtk_widget_destroy(parent);
}

TEST_F(MenusAlerts, AParentDestroyedUnderTheBoxEndsItWithNoAndTheErrorBoxComesAndGoes) {
  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(parent), "T");
  gtk_widget_show_all(parent);
  g_object_add_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer*>(&parent));
  // Shift alone answers nothing: only the destruction ends the box.
  EXPECT_FALSE(
      answered(GTK_WINDOW(parent), 0x01, "shift", [&](GtkWindow*) { gtk_widget_destroy(parent); }));
  EXPECT_EQ(parent, nullptr);
  EXPECT_EQ(activeMessageBox(), nullptr);

  Answer answer{"Return", [](GtkWindow* box) {
                  gchar* text = nullptr;
                  g_object_get(box, "secondary-text", &text, nullptr);
                  EXPECT_STREQ(text, "Internal error");
                  g_free(text);
                }};
  guint poll = g_timeout_add(100, answerWhenUp, &answer);
  ui::errorBox("Internal error");
  if (!answer.sawBox) g_source_remove(poll);
  EXPECT_TRUE(answer.sawBox && answer.done) << "the error box never came up";
}

// Saves the pictures of two message boxes in the theme of the moment.
void saveMessageBoxes(const char* theme) {
  for (const auto& [flags, name] : {std::pair<unsigned, const char*>{0x30, "warning"},
                                    std::pair<unsigned, const char*>{0x124, "question"}}) {
    const std::string file =
        std::string(QTM_SCREENSHOT_DIR) + "/msgbox-" + name + "-" + theme + ".png";
    answered(nullptr, flags, "Escape", [&](GtkWindow* box) {
      // Gives the box 300 ms to be drawn before it is captured. GLib does not call a source again
      // from inside its own callback, so turning the loop here cannot answer the box a second
      // time.
      uitest::iterateUntil([] { return false; }, 300);
      EXPECT_TRUE(uitest::saveWindowPng(desktop().x.display(), uitest::xidOfWidget(box), file));
    });
  }
}

class Appearance : public os::NotificationObserver {
 public:
  Appearance() {
    os::NotificationCenter::defaultCenter().addObserver(this, ui::kAppearanceChanged, nullptr);
  }
  ~Appearance() override { os::NotificationCenter::defaultCenter().removeObserver(this); }
  void observe(const os::Notification&) override { changes++; }
  int changes = 0;
};

TEST_F(MenusAlerts, SwitchingTheDesktopsThemeToDarkFlipsTheAppearanceAndTheImages) {
  ui::SysColorsGtk& colours = ui::SysColorsGtk::install();
  Appearance heard;
  ASSERT_FALSE(plat::isDarkMode());
  plat::Rgb lightBg;
  ASSERT_TRUE(plat::getColour("contentBg", lightBg));
  ui::Image image;
  // loadNamed chooses by the appearance of the moment: the light one gives the same picture as
  // uitestDot, the dark one that of uitestDot_darkbg. The test calls it again after each switch to
  // see the new choice.
  image.loadNamed("uitestDot", 0, 0);
  ui::Image plain;
  plain.load("uitestDot", 0, 0, true);
  EXPECT_TRUE(image.sameRep(plain));
  saveMessageBoxes("light");
  // A label drawn in the light theme's colours, its layout kept.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 20);
  cairo_t* cr = cairo_create(surface);
  ui::drawTextInRect(cr, "Label", plat::Markup::Style(), nullptr, 0, 0, 80, 20, 0, 1, 0);
  EXPECT_GE(ui::textLayoutStats().held, 1u);

  desktop().settings.switchTo("Adwaita-dark");
  ASSERT_TRUE(uitest::iterateUntil([] { return plat::isDarkMode(); }, 10000))
      << "the theme never turned dark";
  // The mode and the notification are waited for apart, because the notification may come on a
  // later turn than the one in which the mode reads dark.
  ASSERT_TRUE(uitest::iterateUntil([&] { return heard.changes > 0; }, 5000))
      << "no appearance change was posted";
  EXPECT_GE(colours.changes(), 1);
  EXPECT_EQ(ui::textLayoutStats().held, 0u) << "drawn layouts outlived the theme";
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  plat::Rgb darkBg;
  ASSERT_TRUE(plat::getColour("contentBg", darkBg));
  EXPECT_LT(darkBg.r + darkBg.g + darkBg.b, lightBg.r + lightBg.g + lightBg.b);
  image.loadNamed("uitestDot", 0, 0);
  ui::Image variant;
  variant.load("uitestDot_darkbg", 0, 0, false);
  EXPECT_TRUE(image.sameRep(variant));
  saveMessageBoxes("dark");

  // The tests of this process share one GTK and one xsettingsd, so the light theme has to be back
  // for those that follow.
  desktop().settings.switchTo("Adwaita");
  ASSERT_TRUE(uitest::iterateUntil([] { return !plat::isDarkMode(); }, 10000))
      << "the theme never turned light again";
  image.loadNamed("uitestDot", 0, 0);
  EXPECT_TRUE(image.sameRep(plain));
}

// A session bus of the test's own with a desktop portal that answers the
// appearance's "color-scheme" and can announce a change.
class FakePortal {
 public:
  FakePortal() {
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    int out = -1;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                  nullptr, nullptr, &daemon_, nullptr, &out, nullptr, nullptr))
      return;
    // Stops at the newline: the daemon keeps its stdout open, so reading on would block. An empty
    // line means that it gave no address.
    std::string line;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') line += c;
    close(out);
    if (line.empty()) return;
    address_ = line;
    GError* error = nullptr;
    // This makes a connection of its own, not the shared one that g_bus_get returns, so the
    // destructor can close it. The message bus flag has GDBus register with the daemon, which must
    // happen before a name can be requested.
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) {
      g_error_free(error);
      return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.portal.Settings'>"
        "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='v' direction='out'/></method>"
        "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
          // The & formats borrow from parameters, so ns and key are not freed. GDBus calls this
          // from the main loop, so a read is answered only while the test turns the loop; scheme
          // is taken at that moment, not at registration.
          const char* ns = nullptr;
          const char* key = nullptr;
          g_variant_get(parameters, "(&s&s)", &ns, &key);
          auto* me = static_cast<FakePortal*>(self);
          me->reads++;
          if (std::string(ns) != "org.freedesktop.appearance" ||
              std::string(key) != "color-scheme") {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.portal.Error.NotFound", "no such setting");
            return;
          }
          g_dbus_method_invocation_return_value(
              invocation, g_variant_new("(v)", g_variant_new_uint32(me->scheme)));
        },
        nullptr,
        nullptr,
        {}};
    g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // The name is asked for after the object is registered, so a client that finds the name finds
    // the object as well. ok_ stays false on every path that returned earlier.
    GVariant* owned = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    ok_ = owned != nullptr;
  }
  ~FakePortal() {
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
  }
  bool ok() const { return ok_; }
  const std::string& address() const { return address_; }
  // scheme changes before the signal goes out, so a client that reads again on hearing it gets the
  // same value. The null destination makes it a broadcast. Call this only when ok() is true, since
  // bus_ may be null otherwise.
  void announce(uint32_t value) {
    scheme = value;
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(value)),
                                  nullptr);
  }
  // Starts as 1, the dark preference, while the theme is light: a dark result can then come from
  // the portal alone.
  uint32_t scheme = 1;
  int reads = 0;

 private:
  GPid daemon_ = -1;
  std::string address_;
  GDBusConnection* bus_ = nullptr;
  bool ok_ = false;
};

TEST_F(MenusAlerts, TheDesktopPortalsColourSchemeDecidesOverTheTheme) {
  FakePortal portal;
  ASSERT_TRUE(portal.ok()) << "no private session bus with a portal";
  // Only this provider sees the bus: the process's own never asks one.
  setenv("DBUS_SESSION_BUS_ADDRESS", portal.address().c_str(), 1);
  {
    ui::SysColorsGtk colours;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(uitest::iterateUntil([&] { return colours.portalColorScheme() == 1; }, 10000))
        << "the portal's dark preference never arrived";
    EXPECT_TRUE(colours.isDarkMode());
    EXPECT_EQ(portal.reads, 1);
    // The first answer's change is posted on a later turn: wait for it, so
    // that the next one counts apart.
    ASSERT_TRUE(uitest::iterateUntil([&] { return colours.changes() > 0; }, 10000))
        << "the portal's first answer was not posted as a change";
    uitest::iterateUntil([] { return false; }, 200);
    // After the 200 ms of quiet this includes what the first answer caused, so a higher number
    // later belongs to the announcement.
    const int before = colours.changes();
    portal.announce(2);
    ASSERT_TRUE(uitest::iterateUntil([&] { return colours.changes() > before; }, 10000))
        << "the portal's change was not posted";
    EXPECT_EQ(colours.portalColorScheme(), 2);
    EXPECT_FALSE(colours.isDarkMode());
    // No preference: the theme decides again (Adwaita, light).
    portal.announce(0);
    // Both 2 and the light theme give a light appearance, so the wait is on the scheme itself
    // rather than on changes().
    ASSERT_TRUE(uitest::iterateUntil([&] { return colours.portalColorScheme() == 0; }, 10000))
        << "the portal's 'no preference' never arrived";
    EXPECT_FALSE(colours.isDarkMode());
  }
  // Starts as TRUE, so FALSE below can only have been read from GTK. The settings object is one
  // for the process, and the provider that followed the portal was destroyed at the brace above
  // and must have put back what it set.
  gboolean preferDark = TRUE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &preferDark,
               nullptr);
  EXPECT_FALSE(preferDark) << "GTK's own preference came not back";
}

}  // namespace
