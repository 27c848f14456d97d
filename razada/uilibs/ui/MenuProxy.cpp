/*
 * Mirrors one menu into other menus. The proxy is its own item manager, so each insertion or
 * removal in it comes back to createItem or removeItem, which repeat it in every registered
 * instance. A proxy item maps each instance to its counterpart there and passes state changes on.
 * Submenus are proxies too, linked and unlinked along with the items that carry them.
 */
#include "ui/MenuProxy.h"

namespace ui {

// The Menu constructor only stores the manager pointer, so the proxy can name itself before it is
// fully built.
MenuProxy::MenuProxy(ActionCallback* callback) : Menu(this, callback) {}

MenuProxy::~MenuProxy() {
  // The counterparts belong to their instances, which may outlive us.
  while (!instances_.empty()) removeInstance(instances_.begin()->first);
  // Done here because ~Menu would delete the items only after the proxy's own members are gone.
  deleteItems();
}

void MenuProxy::addInstance(Menu* instance, Menu::Item* before) {
  if (!instance) return;
  // Adding an instance again first drops its old counterparts, so no item appears twice.
  removeInstance(instance);
  instances_[instance] = before;
  for (Menu::Item* item : items()) static_cast<Item*>(item)->mirrorInto(instance, before);
}

void MenuProxy::removeInstance(Menu* instance) {
  auto at = instances_.find(instance);
  if (at == instances_.end()) return;
  instances_.erase(at);
  for (Menu::Item* item : items()) static_cast<Item*>(item)->dropFrom(instance);
}

Menu::Item* MenuProxy::createItem(const char* text, const char* icon, Menu::Item* before,
                                  ActionCallback* callback, uint32_t flags) {
  auto* item = new Item(this, text, icon, callback, flags);
  for (auto& [instance, mark] : instances_) {
    // An item appended to the proxy goes before the instance's own mark, so the mirrored items
    // stay together ahead of it.
    Menu::Item* at = before ? static_cast<Item*>(before)->counterpart(instance) : mark;
    item->mirrorInto(instance, at);
  }
  return item;
}

void MenuProxy::removeItem(Menu::Item* item) {
  auto* proxyItem = static_cast<Item*>(item);
  for (auto& entry : instances_) proxyItem->dropFrom(entry.first);
}

MenuProxy::Item::Item(MenuProxy* owner, const char* text, const char* icon,
                      Menu::ActionCallback* callback, uint32_t flags)
    : Menu::Item(owner, text, icon, callback), flags_(flags) {
  if (flags & Menu::kSubmenu) {
    submenu_ = std::make_unique<MenuProxy>(callback);
    // The parent link lets findCallback go on from the submenu to the enclosing menus.
    submenu_->setParent(owner);
  }
}

MenuProxy::Item::~Item() = default;

Menu::Item* MenuProxy::Item::counterpart(Menu* instance) const {
  auto at = counterparts_.find(instance);
  return at == counterparts_.end() ? nullptr : at->second;
}

void MenuProxy::Item::mirrorInto(Menu* instance, Menu::Item* before) {
  Menu::Item* mirror = instance->insertItem(text(), icon(), before, this, flags_);
  counterparts_[instance] = mirror;
  // Only what differs from a new item is passed on: unchecked, enabled and without a shortcut is
  // taken as the start.
  if (checked_) mirror->setChecked(true);
  if (!enabled_) mirror->setEnabled(false);
  if (keyCode_) mirror->setShortcut(keyCode_);
  if (submenu_ && mirror->submenu()) submenu_->addInstance(mirror->submenu(), nullptr);
}

void MenuProxy::Item::dropFrom(Menu* instance) {
  auto at = counterparts_.find(instance);
  if (at == counterparts_.end()) return;
  Menu::Item* mirror = at->second;
  counterparts_.erase(at);
  // The submenu is unlinked while the mirror still exists; removing the mirror first would leave
  // the pointer to its submenu unusable.
  if (submenu_ && mirror->submenu()) submenu_->removeInstance(mirror->submenu());
  instance->removeItem(mirror);
}

void MenuProxy::Item::setText(const char* text) {
  // The base keeps the text too, so that instances added later are given the current one.
  Menu::Item::setText(text);
  for (auto& entry : counterparts_) entry.second->setText(text);
}

void MenuProxy::Item::setShortcut(uint32_t keyCode) {
  keyCode_ = keyCode;
  for (auto& entry : counterparts_) entry.second->setShortcut(keyCode);
}

void MenuProxy::Item::setIcon(const char* icon) {
  Menu::Item::setIcon(icon);
  for (auto& entry : counterparts_) entry.second->setIcon(icon);
}

void MenuProxy::Item::setEnabled(bool enabled) {
  enabled_ = enabled;
  for (auto& entry : counterparts_) entry.second->setEnabled(enabled);
}

void MenuProxy::Item::setChecked(bool checked) {
  checked_ = checked;
  for (auto& entry : counterparts_) entry.second->setChecked(checked);
}

void MenuProxy::Item::activate() { choose(); }

}  // namespace ui
