#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "ui/Menu.h"

namespace ui {

// One logical menu mirrored into any number of real menus (its instances):
// each item has a counterpart in every instance, the setters reach them
// all, and choosing a counterpart chooses the proxy's item.
class MenuProxy : public Menu, private Menu::ItemManager {
 public:
  class Item;

  explicit MenuProxy(ActionCallback* callback);
  ~MenuProxy() override;

  // Mirrors the items into the menu, placed before `before` (at the end
  // when null); an instance added again is first removed.
  void addInstance(Menu* instance, Menu::Item* before);
  void removeInstance(Menu* instance);
  bool hasInstance(Menu* instance) const { return instances_.count(instance) != 0; }

 private:
  Menu::Item* createItem(const char* text, const char* icon, Menu::Item* before,
                         ActionCallback* callback, uint32_t flags) override;
  void removeItem(Menu::Item* item) override;

  // Each instance and the item of its own before which ours go.
  std::map<Menu*, Menu::Item*> instances_;
};

class MenuProxy::Item : public Menu::Item, private Menu::ActionCallback {
 public:
  Item(MenuProxy* owner, const char* text, const char* icon, Menu::ActionCallback* callback,
       uint32_t flags);
  ~Item() override;

  void setText(const char* text) override;
  void setShortcut(uint32_t keyCode) override;
  void setIcon(const char* icon) override;
  void setEnabled(bool enabled) override;
  bool isEnabled() const override { return enabled_; }
  void setChecked(bool checked) override;
  bool isChecked() const override { return checked_; }
  Menu* submenu() const override { return submenu_.get(); }

  // A counterpart was chosen.
  void activate();
  Menu::Item* counterpart(Menu* instance) const;

 private:
  friend class MenuProxy;
  void menuItemChosen(Menu::Item* item) override { activate(); }
  // Makes the counterpart in the instance before the given item of it.
  void mirrorInto(Menu* instance, Menu::Item* before);
  void dropFrom(Menu* instance);

  uint32_t flags_;
  uint32_t keyCode_ = 0;
  bool enabled_ = true;
  bool checked_ = false;
  std::map<Menu*, Menu::Item*> counterparts_;
  std::unique_ptr<MenuProxy> submenu_;
};

}  // namespace ui
