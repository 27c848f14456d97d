#include "ui/AppMenuBar.h"

#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "os/AppInfo.h"
#include "plat/Markup.h"
#include "qvutil/QvutilStrings.h"
#include "ui/UiStrings.h"

namespace ui {

namespace {

// Its texts are there before any menu bar is made.
[[maybe_unused]] const bool gRegistered =
    (qvutil::registerMessages(), registerMessages(), registerAppMenuBarMessages(), true);

AppMenuBar::NativeFactory& nativeFactory() {
  static AppMenuBar::NativeFactory factory;
  return factory;
}

constexpr uint32_t kCommand = Menu::kCommand;

uint32_t key(char c, uint32_t modifiers) { return static_cast<uint32_t>(c) | modifiers; }

}  // namespace

AppMenuBar::Native::~Native() = default;

void AppMenuBar::setNativeFactory(NativeFactory factory) { nativeFactory() = std::move(factory); }

bool AppMenuBar::hasNativeFactory() { return static_cast<bool>(nativeFactory()); }

std::unique_ptr<AppMenuBar> AppMenuBar::create(Menu::ActionCallback* callback, bool about,
                                               bool preferences, bool hide) {
  if (!nativeFactory()) return nullptr;
  return std::make_unique<AppMenuBar>(nativeFactory()(callback), callback, about, preferences,
                                      hide);
}

AppMenuBar::AppMenuBar(std::unique_ptr<Native> native, Menu::ActionCallback*, bool about,
                       bool preferences, bool hide)
    : native_(std::move(native)), commands_(*this) {
  name_ = plat::String(os::getAppDisplayNameRegistered(false));

  appMenu_ = insertMenu(name_.c_str(), nullptr, true);
  appSection_.setMenu(appMenu_->submenu());
  quit_ = addStandard(appSection_, 4, named("ui_appmenubar_appmenu_quit").c_str(), Action::kQuit,
                      key('q', kCommand));

  window_ = insertMenu(LOC_TEXT("ui_menu_window"), nullptr, true);
  windowSection_.setMenu(window_->submenu());
  edit_ = insertMenu(LOC_TEXT("ui_menu_edit"), window_, true);
  editSection_.setMenu(edit_->submenu());

  if (about) aboutItem(0);
  if (preferences) preferencesItem(nullptr, 0);
  if (hide && native_->hasAction(Action::kHide))
    addStandard(appSection_, 3, named("ui_appmenubar_appmenu_hide").c_str(), Action::kHide,
                key('h', kCommand));

  struct Standard {
    Section* section;
    int position;
    const char* id;
    Action action;
    uint32_t keyCode;
  };
  const Standard standard[] = {
      {&appSection_, 3, "ui_appmenubar_appmenu_hideothers", Action::kHideOthers,
       key('h', kCommand | Menu::kOption)},
      {&appSection_, 3, "ui_appmenubar_appmenu_showall", Action::kShowAll, 0},
      {&editSection_, 1, "ui_appmenubar_editmenu_undo", Action::kUndo, key('z', kCommand)},
      {&editSection_, 1, "ui_appmenubar_editmenu_redo", Action::kRedo,
       key('z', kCommand | Menu::kShift)},
      {&editSection_, 2, "qvutil_editmenu_cut", Action::kCut, key('x', kCommand)},
      {&editSection_, 2, "qvutil_editmenu_copy", Action::kCopy, key('c', kCommand)},
      {&editSection_, 2, "qvutil_editmenu_paste", Action::kPaste, key('v', kCommand)},
      {&editSection_, 2, "ui_appmenubar_editmenu_delete", Action::kDelete, 0},
      {&editSection_, 2, "qvutil_editmenu_select_all", Action::kSelectAll, key('a', kCommand)},
      {&windowSection_, 1, "ui_appmenubar_windowmenu_close", Action::kClose, key('w', kCommand)},
      {&windowSection_, 1, "ui_appmenubar_windowmenu_minimize", Action::kMinimize,
       key('m', kCommand)},
      {&windowSection_, 1, "ui_appmenubar_windowmenu_zoom", Action::kZoom, 0},
      {&windowSection_, 2, "ui_appmenubar_windowmenu_bringalltofront", Action::kBringAllToFront, 0},
  };
  for (const Standard& s : standard) {
    if (!native_->hasAction(s.action)) continue;
    addStandard(*s.section, s.position, LOC_TEXT(s.id), s.action, s.keyCode);
  }
}

AppMenuBar::~AppMenuBar() = default;

plat::String AppMenuBar::named(const char* id) const {
  plat::String text;
  loc::FmtArgs args(name_.c_str());
  loc::formatArgs(text, LOC_RAW(id), args.head());
  return text;
}

Menu::Item* AppMenuBar::addStandard(Section& section, int position, const char* text, Action action,
                                    uint32_t keyCode) {
  return addItem(section, position, text, &action, keyCode, nullptr);
}

Menu::Item* AppMenuBar::addItem(Section& section, int position, const char* text,
                                const Action* action, uint32_t keyCode,
                                Menu::ActionCallback* callback) {
  Menu::Item* item = section.addItem(position, text, nullptr, action ? &commands_ : callback, 0);
  if (action) actions_[item] = *action;
  if (keyCode) item->setShortcut(keyCode);
  return item;
}

bool AppMenuBar::actionOf(const Menu::Item* item, Action& action) const {
  auto at = actions_.find(item);
  if (at == actions_.end()) return false;
  action = at->second;
  return true;
}

void AppMenuBar::Commands::menuItemChosen(Menu::Item* item) {
  Action action;
  if (bar_.actionOf(item, action)) bar_.native().perform(action);
}

Menu::Item* AppMenuBar::insertMenu(const char* title, Menu::Item* before, bool autoEnable) {
  Menu::Item* top = mainMenu().insertItem(title, nullptr, before, nullptr, Menu::kSubmenu);
  plat::String plain(title);
  if (plain) plat::stripMnemonic(plain.buf());
  native_->menuInserted(top, plain.c_str(), autoEnable);
  return top;
}

Menu::Item* AppMenuBar::fileMenu() {
  if (!file_) file_ = insertMenu(LOC_TEXT("ui_menu_file"), editMenu(), false);
  return file_;
}

Menu::Item* AppMenuBar::viewMenu() {
  if (!view_) view_ = insertMenu(LOC_TEXT("ui_menu_view"), windowMenu(), true);
  return view_;
}

Menu::Item* AppMenuBar::helpMenu() {
  if (!help_) help_ = insertMenu(LOC_TEXT("ui_menu_help"), nullptr, false);
  return help_;
}

Menu::Item* AppMenuBar::aboutItem(int) {
  if (!about_) {
    about_ =
        appSection_.addItem(1, named("ui_appmenubar_appmenu_about").c_str(), nullptr, nullptr, 0);
  }
  return about_;
}

Menu::Item* AppMenuBar::preferencesItem(const char*, int) {
  if (!preferences_) {
    preferences_ = addItem(appSection_, 2, LOC_TEXT("ui_appmenubar_appmenu_preferences"), nullptr,
                           key(',', kCommand), nullptr);
  }
  return preferences_;
}

Menu::Item* AppMenuBar::cachedFileItem(const char*, int) { return nullptr; }

Menu::Item* AppMenuBar::addAppItem(const char*, int, int appPosition,
                                   Menu::ActionCallback* callback) {
  return appSection_.addItem(appPosition, "", nullptr, callback, 0);
}

Menu::Item* AppMenuBar::createMenu(const char* title, Menu::Item* before) {
  return insertMenu(title, before ? before : windowMenu(), false);
}

void AppMenuBar::collectItems(std::vector<Menu::Item*>& out) { mainMenu().collectItems(out); }

}  // namespace ui
