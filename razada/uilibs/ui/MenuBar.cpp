/*
 * Makes the standard top-level menus on first use and keeps their items in numbered groups. A
 * section's slots_ holds the first entry of each group by position: an item for the lowest group,
 * a separator for the later ones. addItem and removeItem both keep that rule, because a group's
 * extent is read from it: the group runs from its own anchor up to the next filled slot. The
 * section accessors make the menu if needed and attach its submenu before the section is returned.
 */
#include "ui/MenuBar.h"

#include "loc/Localize.h"
#include "plat/Assert.h"
#include "ui/UiStrings.h"

namespace ui {

namespace {
// The menu bar's texts are there before any is made.
[[maybe_unused]] const bool gRegistered = (registerMessages(), true);
}  // namespace

MenuBar* MenuBar::inst_ = nullptr;

// The entry before which the group at this position ends; null means that it runs to the end of
// the menu.
Menu::Item* MenuBar::Section::nextAnchor(size_t position) const {
  for (size_t i = position + 1; i < slots_.size(); i++)
    if (slots_[i]) return slots_[i];
  return nullptr;
}

// For example, A at 2 in an empty menu, then B at 5, gives A, separator, B. Adding C at 0 then
// gives C, separator, A, separator, B, and slot 2 changes from A to its new separator.
Menu::Item* MenuBar::Section::addItem(int position, const char* text, const char* icon,
                                      Menu::ActionCallback* callback, uint32_t flags) {
  PLAT_ASSERT(menu_ && position >= 0);
  const size_t p = static_cast<size_t>(position);
  if (slots_.size() < p + 1) slots_.resize(p + 1, nullptr);
  Menu::Item* next = nextAnchor(p);
  // Another item of an existing group: last of its group.
  if (slots_[p]) return menu_->insertItem(text, icon, next, callback, flags);
  bool earlier = false;
  for (size_t i = 0; i < p && !earlier; i++) earlier = slots_[i] != nullptr;
  if (earlier) {
    // Separator and item are both inserted before the same next anchor, so the item lands behind
    // the separator.
    slots_[p] = menu_->insertItem(nullptr, nullptr, next, nullptr, 0);
    return menu_->insertItem(text, icon, next, callback, flags);
  }
  // The lowest group begins with its item; the group that was lowest gets
  // a separator.
  if (next) {
    // The search ends because next was taken from a slot above p.
    size_t nextPos = p + 1;
    while (slots_[nextPos] != next) nextPos++;
    // From here next is the new separator, so the item added below goes in front of it.
    next = menu_->insertItem(nullptr, nullptr, next, nullptr, 0);
    slots_[nextPos] = next;
  }
  Menu::Item* item = menu_->insertItem(text, icon, next, callback, flags);
  slots_[p] = item;
  return item;
}

void MenuBar::Section::removeItem(Menu::Item*& item) {
  if (!item || !menu_) return;
  // A live reference to the menu's list: each removal below shifts its entries, so positions are
  // read before anything is removed.
  const std::vector<Menu::Item*>& entries = menu_->items();
  bool lowest = true;
  for (size_t p = 0; p < slots_.size(); p++) {
    if (!slots_[p]) continue;
    const bool isLowest = lowest;
    lowest = false;
    const int start = menu_->indexOf(slots_[p]);
    if (start < 0) continue;
    Menu::Item* next = nextAnchor(p);
    size_t size = 0;
    bool found = false;
    Menu::Item* following = nullptr;
    // Measures the group, its separator included, and notes the entry right after the item, which
    // may have to become the anchor.
    for (size_t i = static_cast<size_t>(start); i < entries.size() && entries[i] != next; i++) {
      size++;
      if (found && !following) following = entries[i];
      if (entries[i] == item) found = true;
    }
    if (!found) continue;
    if (!isLowest) {
      // Two entries are the separator and this last item, so the separator goes with it and the
      // slot becomes empty.
      if (size == 2) {
        Menu::Item* separator = slots_[p];
        slots_[p] = nullptr;
        menu_->removeItem(separator);
      }
    } else if (slots_[p] == item) {
      // The lowest group has no separator, so its anchor passes to the next item of the group, or
      // to null when this was the last.
      slots_[p] = following;
      if (!following && next) {
        size_t nextPos = p + 1;
        while (slots_[nextPos] != next) nextPos++;
        const int at = menu_->indexOf(next);
        // The next group becomes the lowest and loses its separator: removing C from C, separator,
        // A leaves A alone, and A becomes the anchor of its slot.
        Menu::Item* after = at >= 0 && static_cast<size_t>(at) + 1 < entries.size()
                                ? entries[static_cast<size_t>(at) + 1]
                                : nullptr;
        Menu::Item* separator = next;
        slots_[nextPos] = after;
        menu_->removeItem(separator);
      }
    }
    menu_->removeItem(item);
    return;
  }
}

MenuBar::MenuBar() {
  PLAT_ASSERT(!inst_);
  inst_ = this;
}

MenuBar::~MenuBar() { inst_ = nullptr; }

MenuBar::Section& MenuBar::sectionOf(Menu::Item* top, Section& section) {
  // The menu is set again on each access; a top item without a submenu leaves it null, and addItem
  // then fails its assertion.
  section.setMenu(top ? top->submenu() : nullptr);
  return section;
}

MenuBar::Section& MenuBar::fileSection() { return sectionOf(fileMenu(), fileSection_); }
MenuBar::Section& MenuBar::editSection() { return sectionOf(editMenu(), editSection_); }
MenuBar::Section& MenuBar::viewSection() { return sectionOf(viewMenu(), viewSection_); }
MenuBar::Section& MenuBar::windowSection() { return sectionOf(windowMenu(), windowSection_); }
MenuBar::Section& MenuBar::helpSection() { return sectionOf(helpMenu(), helpSection_); }

Menu::Item* MenuBar::fileMenu() {
  if (!file_) file_ = createMenu(LOC_TEXT("ui_menu_file"), nullptr);
  return file_;
}

Menu::Item* MenuBar::editMenu() {
  if (!edit_) edit_ = createMenu(LOC_TEXT("ui_menu_edit"), nullptr);
  return edit_;
}

Menu::Item* MenuBar::viewMenu() {
  if (!view_) view_ = createMenu(LOC_TEXT("ui_menu_view"), nullptr);
  return view_;
}

Menu::Item* MenuBar::windowMenu() {
  if (!window_) window_ = createMenu(LOC_TEXT("ui_menu_window"), nullptr);
  return window_;
}

Menu::Item* MenuBar::helpMenu() {
  if (!help_) help_ = createMenu(LOC_TEXT("ui_menu_help"), nullptr);
  return help_;
}

Menu::Item* MenuBar::aboutItem(int position) {
  // Only the first call's position counts; later calls return the same item.
  if (!about_)
    about_ = helpSection().addItem(position, LOC_TEXT("ui_menu_about"), nullptr, nullptr, 0);
  return about_;
}

Menu::Item* MenuBar::preferencesItem(const char* text, int position) {
  if (!preferences_) preferences_ = fileSection().addItem(position, text, nullptr, nullptr, 0);
  return preferences_;
}

Menu::Item* MenuBar::cachedFileItem(const char* text, int position) {
  if (!cachedFile_) cachedFile_ = fileSection().addItem(position, text, nullptr, nullptr, 0);
  return cachedFile_;
}

// The third argument, the application menu's position, is ignored here: the item goes to the file
// menu.
Menu::Item* MenuBar::addAppItem(const char* text, int filePosition, int,
                                Menu::ActionCallback* callback) {
  return fileSection().addItem(filePosition, text, nullptr, callback, 0);
}

}  // namespace ui
