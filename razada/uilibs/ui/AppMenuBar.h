#pragma once

#include <functional>
#include <map>
#include <memory>

#include "plat/String.h"
#include "ui/MenuBar.h"

namespace ui {

// The application's main menu: the application menu (About, Preferences,
// Hide, Quit), Edit and Window with their standard commands and shortcuts,
// and the other standard menus on request. The menus are a ui::Menu whose
// native side the platform gives; commands the platform has no meaning for
// are left out.
class AppMenuBar : public MenuBar {
 public:
  // The standard commands.
  enum class Action {
    kQuit,
    kHide,
    kHideOthers,
    kShowAll,
    kUndo,
    kRedo,
    kCut,
    kCopy,
    kPaste,
    kDelete,
    kSelectAll,
    kClose,
    kMinimize,
    kZoom,
    kBringAllToFront,
  };

  // The platform's side: the top-level menu and the standard commands.
  class Native {
   public:
    virtual ~Native();
    // The menu whose items are the top-level menus; made with the menu
    // bar's callback, which items without one of their own reach.
    virtual Menu& mainMenu() = 0;
    virtual bool hasAction(Action action) const = 0;
    virtual void perform(Action action) = 0;
    // A top-level menu was added; its title without mnemonic marks.
    virtual void menuInserted(Menu::Item* top, const char* title, bool autoEnable) {}
  };
  using NativeFactory = std::function<std::unique_ptr<Native>(Menu::ActionCallback* callback)>;

  // The platform layer installs its maker once.
  static void setNativeFactory(NativeFactory factory);
  static bool hasNativeFactory();
  // A menu bar on the installed native side; null when there is none (a
  // process without an interface).
  static std::unique_ptr<AppMenuBar> create(Menu::ActionCallback* callback, bool about,
                                            bool preferences, bool hide);

  AppMenuBar(std::unique_ptr<Native> native, Menu::ActionCallback* callback, bool about,
             bool preferences, bool hide);
  ~AppMenuBar() override;

  // Adds the text at the position of the section; with an action, choosing
  // it performs the command; a key code (keysym with modifier bits) makes a
  // shortcut.
  Menu::Item* addItem(Section& section, int position, const char* text, const Action* action,
                      uint32_t keyCode, Menu::ActionCallback* callback);

  Menu::Item* fileMenu() override;
  Menu::Item* viewMenu() override;
  Menu::Item* helpMenu() override;
  Menu::Item* aboutItem(int position) override;
  Menu::Item* preferencesItem(const char* text, int position) override;
  Menu::Item* cachedFileItem(const char* text, int position) override;
  Menu::Item* addAppItem(const char* text, int filePosition, int appPosition,
                         Menu::ActionCallback* callback) override;
  Menu::Item* createMenu(const char* title, Menu::Item* before) override;
  void collectItems(std::vector<Menu::Item*>& out) override;

  Native& native() const { return *native_; }
  Menu& mainMenu() const { return native_->mainMenu(); }
  Menu::Item* appMenu() const { return appMenu_; }
  Section& appSection() { return appSection_; }
  Menu::Item* quitItem() const { return quit_; }
  // The command an item performs; false for other items.
  bool actionOf(const Menu::Item* item, Action& action) const;

 private:
  // Items of the standard commands choose through this.
  class Commands : public Menu::ActionCallback {
   public:
    explicit Commands(AppMenuBar& bar) : bar_(bar) {}
    void menuItemChosen(Menu::Item* item) override;

   private:
    AppMenuBar& bar_;
  };

  Menu::Item* insertMenu(const char* title, Menu::Item* before, bool autoEnable);
  // The text of a catalogue entry with the application's name.
  plat::String named(const char* id) const;
  Menu::Item* addStandard(Section& section, int position, const char* text, Action action,
                          uint32_t keyCode);

  std::unique_ptr<Native> native_;
  Commands commands_;
  std::map<const Menu::Item*, Action> actions_;
  plat::String name_;
  Menu::Item* appMenu_ = nullptr;
  Section appSection_;
  Menu::Item* quit_ = nullptr;
};

}  // namespace ui
