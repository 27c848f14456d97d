/*
 * Keeps an ordered list of owned items and leaves their native side to the item manager. Insertion
 * asks the manager for the item before listing it; removal unlists the item, tells the manager,
 * and deletes it last. A chosen item looks for its callback outwards through the enclosing menus.
 * The base item stores texts only: checking, enabling and shortcuts have no effect until a
 * subclass overrides them.
 */
#include "ui/Menu.h"

#include <algorithm>

namespace ui {

Menu::Menu(ItemManager* manager, ActionCallback* callback)
    : manager_(manager), callback_(callback) {}

Menu::~Menu() { deleteItems(); }

Menu::Item* Menu::insertItem(const char* text, const char* icon, Item* before,
                             ActionCallback* callback, uint32_t flags) {
  Item* item = manager_->createItem(text, icon, before, callback, flags);
  auto at = std::find(items_.begin(), items_.end(), before);
  items_.insert(before ? at : items_.end(), item);
  manager_->changed();
  return item;
}

void Menu::removeItem(Item*& item) {
  if (!item) return;
  auto at = std::find(items_.begin(), items_.end(), item);
  if (at == items_.end()) return;
  if (current_ == item) current_ = nullptr;
  items_.erase(at);
  // The manager gets the item while it is still alive but already out of items().
  manager_->removeItem(item);
  delete item;
  item = nullptr;
  manager_->changed();
}

void Menu::removeAll() {
  current_ = nullptr;
  while (!items_.empty()) {
    // The local copy matters: removeItem takes a reference, and one into the list would name the
    // second item after the erase, which would then be deleted in place of the first.
    Item* first = items_.front();
    removeItem(first);
  }
}

void Menu::collectItems(std::vector<Item*>& out) const {
  for (Item* item : items_) {
    if (Menu* sub = item->submenu()) {
      sub->collectItems(out);
      continue;
    }
    if (!item->isSeparator()) out.push_back(item);
  }
}

void Menu::deleteItems() {
  current_ = nullptr;
  std::vector<Item*> items;
  // The list is emptied before any item is deleted, so an item's destructor never finds deleted
  // entries in it.
  items.swap(items_);
  for (Item* item : items) delete item;
}

int Menu::indexOf(const Item* item) const {
  auto at = std::find(items_.begin(), items_.end(), item);
  return at == items_.end() ? -1 : static_cast<int>(at - items_.begin());
}

Menu::ActionCallback::~ActionCallback() = default;

Menu::ItemManager::~ItemManager() = default;

Menu::Item::Item(Menu* owner, const char* text, const char* icon, ActionCallback* callback)
    : owner_(owner), callback_(callback), text_(text), icon_(icon) {}

Menu::Item::~Item() = default;

void Menu::Item::setText(const char* text) { plat::setStr(text_, text); }
void Menu::Item::setShortcut(uint32_t) {}
void Menu::Item::setIcon(const char* icon) { plat::setStr(icon_, icon); }
void Menu::Item::setEnabled(bool) {}
bool Menu::Item::isEnabled() const { return true; }
bool Menu::Item::isSeparator() const { return !text_ && !icon_; }
void Menu::Item::setChecked(bool) {}
bool Menu::Item::isChecked() const { return false; }
Menu* Menu::Item::submenu() const { return nullptr; }

Menu::ActionCallback* Menu::Item::findCallback() const {
  if (callback_) return callback_;
  for (const Menu* menu = owner_; menu; menu = menu->parent())
    if (menu->callback()) return menu->callback();
  return nullptr;
}

void Menu::Item::choose() {
  ActionCallback* callback = findCallback();
  if (callback && isEnabled()) callback->menuItemChosen(this);
}

}  // namespace ui
