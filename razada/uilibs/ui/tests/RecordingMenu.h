#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/Menu.h"

namespace uitest {

// A menu whose "native" side only records: the items it made and removed,
// and their state, so the menu model can be checked without a toolkit.
class RecordingMenu : public ui::Menu, public ui::Menu::ItemManager {
 public:
  class Item : public ui::Menu::Item {
   public:
    Item(RecordingMenu* owner, const char* text, const char* icon,
         ui::Menu::ActionCallback* callback, uint32_t flags);
    void setShortcut(uint32_t keyCode) override { keyCode_ = keyCode; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    bool isEnabled() const override { return enabled_; }
    void setChecked(bool checked) override { checked_ = checked; }
    bool isChecked() const override { return checked_; }
    ui::Menu* submenu() const override { return submenu_.get(); }

    uint32_t keyCode() const { return keyCode_; }
    uint32_t flags() const { return flags_; }
    RecordingMenu* recordingSubmenu() const { return submenu_.get(); }

   private:
    uint32_t flags_;
    uint32_t keyCode_ = 0;
    bool enabled_ = true;
    bool checked_ = false;
    std::unique_ptr<RecordingMenu> submenu_;
  };

  explicit RecordingMenu(ui::Menu::ActionCallback* callback = nullptr);
  ~RecordingMenu() override;

  ui::Menu::Item* createItem(const char* text, const char* icon, ui::Menu::Item* before,
                             ui::Menu::ActionCallback* callback, uint32_t flags) override;
  void removeItem(ui::Menu::Item* item) override;
  void changed() override { changes_++; }
  // The menu's removal (the manager's of the same name hides it).
  void remove(ui::Menu::Item*& item) { ui::Menu::removeItem(item); }

  // The items in order, joined by ",": a separator is "-", an item without
  // text shows its icon in parentheses, a disabled item ends in "~", a
  // checked one in "*", and a submenu follows its item in brackets.
  std::string describe() const;
  // What the manager was asked: "+text@index" and "-text".
  const std::vector<std::string>& calls() const { return calls_; }
  int changes() const { return changes_; }
  Item* item(size_t index) const { return static_cast<Item*>(items().at(index)); }
  // The first item (depth first) whose text is the given one.
  Item* find(const std::string& text) const;

 private:
  std::vector<std::string> calls_;
  int changes_ = 0;
};

}  // namespace uitest
