#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mui/Geometry.h"
#include "ui/Menu.h"

namespace mui {

class MuElement;

// A context menu on the toolkit's menu model, popped up at the pointer, at
// a screen point or below an element. Not an element. Each lives in the
// registry of pop-up menus under its name while it exists.
class MuPopupMenu {
 public:
  // Alignments of popUpBelow.
  static constexpr int32_t kAlignLeft = 0;
  static constexpr int32_t kAlignCentre = 1;
  static constexpr int32_t kAlignRight = 2;

  // Made through muPopupMenuFactory; owned by the caller.
  static std::unique_ptr<MuPopupMenu> create(const char* name, ui::Menu::ActionCallback* callback);
  // The live menu registered under the name, or null.
  static ui::Menu* named(const char* name);
  // The names of the live menus, in order.
  static std::vector<std::string> names();
  // Where popUpBelow puts the menu's top left, from the element's screen
  // position and size and the menu's width.
  static Point belowPoint(Point elementScreen, Size element, int32_t menuWidth, int32_t alignment);

  explicit MuPopupMenu(const char* name);
  virtual ~MuPopupMenu();
  MuPopupMenu(const MuPopupMenu&) = delete;
  MuPopupMenu& operator=(const MuPopupMenu&) = delete;

  // The menu to fill; the items' actions reach the callback.
  virtual ui::Menu& menu() = 0;
  // At the pointer.
  virtual void popUp() = 0;
  // Screen coordinates: the origin at the top left of the main display, y
  // downwards.
  virtual void popUpAt(Point point) = 0;
  virtual void popUpBelow(MuElement* element, int32_t alignment);

  const char* name() const { return name_.c_str(); }

 protected:
  // The menu's width as it would show.
  virtual int32_t menuWidth() = 0;
  // Enters the menu under the name (a later menu of the same name takes
  // over the entry); the destructor takes out what is still its own.
  void registerMenu();

 private:
  std::string name_;
  ui::Menu* registered_ = nullptr;
};

// The pop-up menu without a display: items as a plain menu keeps them, a
// width the test gives, and each pop-up recorded.
class MuPopupMenuHeadless : public MuPopupMenu {
 public:
  enum Kind { kNone, kAtMouse, kAtPoint };

  MuPopupMenuHeadless(const char* name, ui::Menu::ActionCallback* callback);
  ~MuPopupMenuHeadless() override;

  ui::Menu& menu() override;
  void popUp() override;
  void popUpAt(Point point) override;

  int32_t width = 100;
  Kind lastKind = kNone;
  Point lastPoint;
  int popUps = 0;

 protected:
  int32_t menuWidth() override { return width; }

 private:
  class Items;
  std::unique_ptr<Items> items_;
};

using MuPopupMenuFactory = std::unique_ptr<MuPopupMenu> (*)(const char* name,
                                                            ui::Menu::ActionCallback* callback);
extern MuPopupMenuFactory muPopupMenuFactory;

}  // namespace mui
