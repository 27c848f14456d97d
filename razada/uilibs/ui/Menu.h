#pragma once

#include <cstdint>
#include <vector>

#include "plat/String.h"

namespace ui {

// A platform-neutral menu: an ordered list of items whose native side is
// made by an item manager, the only part that knows the platform. A menu
// owns its items; an item that carries a submenu owns the submenu.
class Menu {
 public:
  class Item;
  class ItemManager;
  class ActionCallback;

  // Item flags: the item carries a submenu. Other bits go to the manager.
  static constexpr uint32_t kSubmenu = 4;

  // Shortcut key codes: an X keysym in the low 25 bits and these modifiers.
  static constexpr uint32_t kKeysymMask = 0x1FFFFFF;
  static constexpr uint32_t kShift = 1u << 25;
  static constexpr uint32_t kCommand = 1u << 26;
  static constexpr uint32_t kOption = 1u << 27;

  Menu(ItemManager* manager, ActionCallback* callback);
  // Deletes what is left without telling the manager; managers that own
  // native items clear them first (deleteItems).
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  // Asks the manager for the item, then places it before `before` (at the
  // end when before is null or not in this menu).
  Item* insertItem(const char* text, const char* icon, Item* before, ActionCallback* callback,
                   uint32_t flags);
  // Removes, deletes and nulls the caller's pointer; nothing for an item
  // that is not here.
  void removeItem(Item*& item);
  void removeAll();
  // Appends, depth first, every item that is neither a separator nor the
  // holder of a submenu (whose items come instead).
  void collectItems(std::vector<Item*>& out) const;
  // Deletes every item without telling the manager.
  void deleteItems();

  ItemManager* manager() const { return manager_; }
  ActionCallback* callback() const { return callback_; }
  void setCallback(ActionCallback* callback) { callback_ = callback; }
  Menu* parent() const { return parent_; }
  void setParent(Menu* parent) { parent_ = parent; }
  const std::vector<Item*>& items() const { return items_; }
  Item* currentItem() const { return current_; }
  // The position of the item in this menu, -1 when it is not here.
  int indexOf(const Item* item) const;

 private:
  ItemManager* manager_;
  ActionCallback* callback_;
  Menu* parent_ = nullptr;
  std::vector<Item*> items_;
  Item* current_ = nullptr;
};

// Receives the items chosen in the menus it serves.
class Menu::ActionCallback {
 public:
  virtual ~ActionCallback();
  virtual void menuItemChosen(Item* item) = 0;
};

// One entry of a menu; with neither text nor icon it is a separator. The
// base keeps the texts; managers add what their platform shows.
class Menu::Item {
 public:
  // Text may hold "&" mnemonic marks ("&&" for an ampersand); null text and
  // icon make a separator.
  Item(Menu* owner, const char* text, const char* icon, ActionCallback* callback);
  virtual ~Item();
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;

  virtual void setText(const char* text);
  virtual void setShortcut(uint32_t keyCode);
  virtual void setIcon(const char* icon);
  virtual void setEnabled(bool enabled);
  virtual bool isEnabled() const;
  virtual bool isSeparator() const;
  virtual void setChecked(bool checked);
  virtual bool isChecked() const;
  virtual Menu* submenu() const;

  Menu* owner() const { return owner_; }
  ActionCallback* callback() const { return callback_; }
  const char* text() const { return text_.get(); }
  const char* icon() const { return icon_.get(); }

  // The item's own callback, else its menu's, else those of the enclosing
  // menus; null when none has one.
  ActionCallback* findCallback() const;
  // What choosing the item does: the callback found hears of it, unless
  // the item is disabled. Exceptions go to the caller.
  void choose();

 protected:
  Menu* owner_;
  ActionCallback* callback_;
  plat::String text_;
  plat::String icon_;
};

// The native side of a menu.
class Menu::ItemManager {
 public:
  virtual ~ItemManager();
  // Makes the item and places its native form before before's (at the end
  // when before is null).
  virtual Item* createItem(const char* text, const char* icon, Item* before,
                           ActionCallback* callback, uint32_t flags) = 0;
  // Takes the item's native form away; the menu deletes the item.
  virtual void removeItem(Item* item) = 0;
  // The item list changed.
  virtual void changed() {}
};

}  // namespace ui
