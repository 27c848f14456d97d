/*
 * Connects modules that add menu items with the window that shows them, through one registry per
 * kind of menu. A menu made for a session enters itself in the registry and leaves it when
 * destroyed; forSession finds it there. Choices come back by action, text or mnemonic and run the
 * first enabled match in menu order.
 */
#include "cmisc/Toolbar.h"

#include <cstring>

#include "ui/MenuLabel.h"

namespace cmisc {

SessionMenu::SessionMenu(Registry& registry, const vwr::CSession* session)
    : registry_(registry), session_(session) {
  // A second menu for the same session takes over the entry.
  if (session_) registry_[session_] = this;
}

SessionMenu::~SessionMenu() {
  if (session_) {
    auto it = registry_.find(session_);
    // The entry may by now belong to a later menu of the session, which must stay findable.
    if (it != registry_.end() && it->second == this) registry_.erase(it);
  }
  // Items still held by their modules go with the menu; the modules check
  // holds() before they touch one again.
  menu_.deleteItems();
}

SessionMenu* SessionMenu::find(Registry& registry, const vwr::CSession* session) {
  auto it = registry.find(session);
  return it != registry.end() ? it->second : nullptr;
}

SessionMenu::Item* SessionMenu::item(ui::Menu::Item* item) const {
  // The cast is valid only for items of this menu, so membership is tested first, by pointer.
  return holds(item) ? static_cast<Item*>(item) : nullptr;
}

std::vector<SessionMenu::Item*> SessionMenu::items() const {
  std::vector<Item*> out;
  for (ui::Menu::Item* i : menu_.items())
    if (!i->isSeparator()) out.push_back(static_cast<Item*>(i));
  return out;
}

void SessionMenu::itemsChanged() {
  if (listener_) listener_();
}

bool SessionMenu::choose(const char* action) {
  if (!action) return false;
  for (Item* i : items()) {
    if (i->isEnabled() && std::strcmp(i->action(), action) == 0) {
      i->choose();
      return true;
    }
  }
  return false;
}

bool SessionMenu::chooseText(const char* text) {
  if (!text) return false;
  for (Item* i : items()) {
    if (i->isEnabled() && i->text() && std::strcmp(i->text(), text) == 0) {
      i->choose();
      return true;
    }
  }
  return false;
}

bool SessionMenu::chooseMnemonic(uint32_t key) {
  // Zero is refused so that it cannot match a label whose mnemonic is 0.
  if (key == 0) return false;
  for (Item* i : items()) {
    if (i->isEnabled() && ui::menuLabel(i->text()).mnemonic == key) {
      i->choose();
      return true;
    }
  }
  return false;
}

ui::Menu::Item* SessionMenu::createItem(const char* text, const char* icon, ui::Menu::Item*,
                                        ui::Menu::ActionCallback* callback, uint32_t) {
  return new Item(&menu_, text, icon, callback);
}

SessionMenu::Registry& Toolbar::registry() {
  static Registry toolbars;
  return toolbars;
}

Toolbar& Toolbar::forSession(const vwr::CSession* session) {
  // The downcast holds because this registry is private to Toolbar and filled only through its
  // constructor.
  if (SessionMenu* m = find(registry(), session)) return *static_cast<Toolbar*>(m);
  // Shared by all sessions without a toolbar, and made with a null session, so it never enters the
  // registry.
  static Toolbar empty;
  return empty;
}

SessionMenu::Registry& F8Menu::registry() {
  static Registry menus;
  return menus;
}

F8Menu& F8Menu::forSession(const vwr::CSession* session) {
  if (SessionMenu* m = find(registry(), session)) return *static_cast<F8Menu*>(m);
  static F8Menu empty;
  return empty;
}

}  // namespace cmisc
