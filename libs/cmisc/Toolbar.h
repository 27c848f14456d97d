#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "plat/String.h"
#include "ui/Menu.h"
#include "ui/MenuBar.h"

namespace vwr {
class CSession;
}

namespace cmisc {

// A menu of a session's window as modules see it: an item section to which
// they add their items, and a change notice they give after adding or
// relabelling one. Whoever shows the menu makes one for the session and
// listens to the notice; the items carry the action identifier the shown
// form hands back when the user chooses one.
class SessionMenu : private ui::Menu::ItemManager {
 public:
  class Item : public ui::Menu::Item {
   public:
    using ui::Menu::Item::Item;
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    bool isEnabled() const override { return enabled_; }
    void setAction(const char* action) { action_ = plat::String(action); }
    const char* action() const { return action_.c_str(); }

   private:
    bool enabled_ = true;
    plat::String action_;
  };
  using Registry = std::map<const vwr::CSession*, SessionMenu*>;

  ~SessionMenu() override;
  SessionMenu(const SessionMenu&) = delete;
  SessionMenu& operator=(const SessionMenu&) = delete;

  ui::MenuBar::Section& section() { return section_; }
  // Every item of the section is one of ours; null for another.
  Item* item(ui::Menu::Item* item) const;
  bool holds(const ui::Menu::Item* item) const { return menu_.indexOf(item) >= 0; }
  // The items in their order, separators left out.
  std::vector<Item*> items() const;

  // Modules call it after changing the items; the owner hears it.
  void itemsChanged();
  void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

  // The user chose the enabled item with this action identifier; false when
  // none such is there.
  bool choose(const char* action);
  // The user chose the enabled item with this text; false when none such is
  // there (for items without an action identifier).
  bool chooseText(const char* text);
  // The user pressed the mnemonic letter of an enabled item (the "o" of
  // "Pr&operties...", lower case); false when no item has it.
  bool chooseMnemonic(uint32_t key);

 protected:
  // Registered in registry while it lives (null session: unregistered).
  SessionMenu(Registry& registry, const vwr::CSession* session);
  static SessionMenu* find(Registry& registry, const vwr::CSession* session);

 private:
  ui::Menu::Item* createItem(const char* text, const char* icon, ui::Menu::Item* before,
                             ui::Menu::ActionCallback* callback, uint32_t flags) override;
  void removeItem(ui::Menu::Item*) override {}

  Registry& registry_;
  const vwr::CSession* session_;
  ui::Menu menu_{this, nullptr};
  ui::MenuBar::Section section_{&menu_};
  std::function<void()> listener_;
};

// The toolbar of a session's window.
class Toolbar : public SessionMenu {
 public:
  explicit Toolbar(vwr::CSession* session = nullptr) : SessionMenu(registry(), session) {}
  // The session's toolbar, or an empty one that nobody shows.
  static Toolbar& forSession(const vwr::CSession* session);

 private:
  static Registry& registry();
};

// The menu a session's window opens with F8.
class F8Menu : public SessionMenu {
 public:
  explicit F8Menu(vwr::CSession* session = nullptr) : SessionMenu(registry(), session) {}
  // The session's F8 menu, or an empty one that nobody shows.
  static F8Menu& forSession(const vwr::CSession* session);

 private:
  static Registry& registry();
};

}  // namespace cmisc
