#include "cmisc/Toolbar.h"

#include <cstring>
#include <map>

namespace cmisc {

namespace {

std::map<const vwr::CSession*, Toolbar*>& registry() {
  static std::map<const vwr::CSession*, Toolbar*> toolbars;
  return toolbars;
}

}  // namespace

Toolbar::Toolbar(vwr::CSession* session) : session_(session) {
  if (session_) registry()[session_] = this;
}

Toolbar::~Toolbar() {
  if (session_) {
    auto it = registry().find(session_);
    if (it != registry().end() && it->second == this) registry().erase(it);
  }
  // Items still held by their modules go with the menu; the modules check
  // holds() before they touch one again.
  menu_.deleteItems();
}

Toolbar& Toolbar::forSession(const vwr::CSession* session) {
  auto it = registry().find(session);
  if (it != registry().end()) return *it->second;
  static Toolbar empty;
  return empty;
}

Toolbar::Item* Toolbar::item(ui::Menu::Item* item) const {
  return holds(item) ? static_cast<Item*>(item) : nullptr;
}

std::vector<Toolbar::Item*> Toolbar::items() const {
  std::vector<Item*> out;
  for (ui::Menu::Item* i : menu_.items())
    if (!i->isSeparator()) out.push_back(static_cast<Item*>(i));
  return out;
}

void Toolbar::itemsChanged() {
  if (listener_) listener_();
}

bool Toolbar::choose(const char* action) {
  if (!action) return false;
  for (Item* i : items()) {
    if (i->isEnabled() && std::strcmp(i->action(), action) == 0) {
      i->choose();
      return true;
    }
  }
  return false;
}

ui::Menu::Item* Toolbar::createItem(const char* text, const char* icon, ui::Menu::Item*,
                                    ui::Menu::ActionCallback* callback, uint32_t) {
  return new Item(&menu_, text, icon, callback);
}

}  // namespace cmisc
