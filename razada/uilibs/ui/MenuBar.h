#pragma once

#include <cstdint>
#include <vector>

#include "ui/Menu.h"

namespace ui {

// The process's one menu bar with its standard menus. Modules add their
// items to its sections: shared menus divided into numbered groups.
class MenuBar {
 public:
  // A shared menu in numbered groups: items of one position stay together
  // in the order they came, groups follow their positions, and a separator
  // begins every group but the first.
  class Section {
   public:
    Section() = default;
    explicit Section(Menu* menu) : menu_(menu) {}

    Menu* menu() const { return menu_; }
    void setMenu(Menu* menu) { menu_ = menu; }

    Menu::Item* addItem(int position, const char* text, const char* icon,
                        Menu::ActionCallback* callback, uint32_t flags);
    // Nothing for an item that is in no group; else removes (and deletes)
    // it with the separator that its group no longer needs.
    void removeItem(Menu::Item*& item);
    // The first entry of each position's group (null: none there).
    const std::vector<Menu::Item*>& anchors() const { return slots_; }

   private:
    Menu::Item* nextAnchor(size_t position) const;

    Menu* menu_ = nullptr;
    std::vector<Menu::Item*> slots_;
  };

  // One at a time: a second one while one lives ends the process.
  MenuBar();
  virtual ~MenuBar();
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  static MenuBar* instance() { return inst_; }

  Section& fileSection();
  Section& editSection();
  Section& viewSection();
  Section& windowSection();
  Section& helpSection();

  // The top-level items, made on first use.
  virtual Menu::Item* fileMenu();
  virtual Menu::Item* editMenu();
  virtual Menu::Item* viewMenu();
  virtual Menu::Item* windowMenu();
  virtual Menu::Item* helpMenu();
  // Cached standard items, added on first use.
  virtual Menu::Item* aboutItem(int position);
  virtual Menu::Item* preferencesItem(const char* text, int position);
  virtual Menu::Item* cachedFileItem(const char* text, int position);
  virtual Menu::Item* addAppItem(const char* text, int filePosition, int appPosition,
                                 Menu::ActionCallback* callback);
  // A new top-level menu with the title, before the given top-level item.
  virtual Menu::Item* createMenu(const char* title, Menu::Item* before) = 0;
  virtual void collectItems(std::vector<Menu::Item*>& out) = 0;

 protected:
  Menu::Item* file_ = nullptr;
  Menu::Item* edit_ = nullptr;
  Menu::Item* view_ = nullptr;
  Menu::Item* window_ = nullptr;
  Menu::Item* help_ = nullptr;
  Menu::Item* about_ = nullptr;
  Menu::Item* preferences_ = nullptr;
  Menu::Item* cachedFile_ = nullptr;
  Section fileSection_;
  Section editSection_;
  Section viewSection_;
  Section windowSection_;
  Section helpSection_;

 private:
  Section& sectionOf(Menu::Item* top, Section& section);

  static MenuBar* inst_;
};

}  // namespace ui
