/*
 * Implements a menu without any native counterpart, which logs the insertions and removals it is
 * asked for and describes itself as text. It passes itself to ui::Menu as the manager, so
 * createItem() and removeItem() are called from there while the base keeps the list of items.
 * describe() and find() walk that list and go down into submenus.
 */
#include "RecordingMenu.h"

namespace uitest {

RecordingMenu::Item::Item(RecordingMenu* owner, const char* text, const char* icon,
                          ui::Menu::ActionCallback* callback, uint32_t flags)
    : ui::Menu::Item(owner, text, icon, callback), flags_(flags) {
  if (flags & ui::Menu::kSubmenu) {
    submenu_ = std::make_unique<RecordingMenu>(callback);
    // The link to the parent lets an item of the submenu find a callback further up.
    submenu_->setParent(owner);
  }
}

RecordingMenu::RecordingMenu(ui::Menu::ActionCallback* callback) : ui::Menu(this, callback) {}

// Done here because virtual calls no longer reach this class once the base's destructor runs.
RecordingMenu::~RecordingMenu() { deleteItems(); }

ui::Menu::Item* RecordingMenu::createItem(const char* text, const char* icon,
                                          ui::Menu::Item* before,
                                          ui::Menu::ActionCallback* callback, uint32_t flags) {
  const int at = before ? indexOf(before) : -1;
  // The new item is not in the list yet, so the list's size is the position it gets at the end:
  // "c" added to two items logs "+c@2".
  calls_.push_back("+" + std::string(text ? text : "-") + "@" +
                   std::to_string(at < 0 ? static_cast<int>(items().size()) : at));
  return new Item(this, text, icon, callback, flags);
}

void RecordingMenu::removeItem(ui::Menu::Item* item) {
  calls_.push_back("-" + std::string(item->text() ? item->text() : "-"));
}

std::string RecordingMenu::describe() const {
  std::string out;
  for (ui::Menu::Item* entry : items()) {
    auto* i = static_cast<Item*>(entry);
    if (!out.empty()) out += ",";
    if (i->isSeparator()) {
      out += "-";
      continue;
    }
    // An item without text must have an icon here, as one with neither is a separator and was
    // dealt with above.
    out += i->text() ? i->text() : "(" + std::string(i->icon()) + ")";
    if (!i->isEnabled()) out += "~";
    if (i->isChecked()) out += "*";
    if (i->recordingSubmenu()) out += "[" + i->recordingSubmenu()->describe() + "]";
  }
  return out;
}

// Searches depth first and returns the first match, an item before the contents of its submenu.
// The text is compared as given, so a mark has to be included, as in "&Edit".
RecordingMenu::Item* RecordingMenu::find(const std::string& text) const {
  for (ui::Menu::Item* entry : items()) {
    auto* i = static_cast<Item*>(entry);
    if (i->text() && text == i->text()) return i;
    if (i->recordingSubmenu())
      if (Item* found = i->recordingSubmenu()->find(text)) return found;
  }
  return nullptr;
}

}  // namespace uitest
