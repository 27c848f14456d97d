#pragma once

#include <cstdint>
#include <memory>

#include "mui/MuElement.h"
#include "muimisc/TokenElem.h"
#include "ui/Menu.h"

namespace muimisc {

// A menu inside a dialog: rows of text and separator lines in which the
// pointer or the arrow keys highlight a row and a click, Return or the
// scripted "select" chooses it. It is a ui::Menu whose item manager is the
// element itself.
class CustomMenu : public mui::MuElement, public ui::Menu, private ui::Menu::ItemManager {
 public:
  // Made through customMenuFactory and added to the parent.
  static CustomMenu* create(mui::MuContainer* parent, const char* name,
                            ui::Menu::ActionCallback* callback);

  CustomMenu(mui::MuContainer* parent, const char* name, ui::Menu::ActionCallback* callback);
  ~CustomMenu() override;

  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  const char* typeName() const override { return "customMenu"; }
  plat::DString describeItems() override;
  bool runTestCommand(const char* command, const char* argument) override;
  bool mouseEvent(const qvutil::MouseEvent& event) override;
  void focusChanged(MuElement* element) override;

  void setPadding(int32_t horizontal, int32_t vertical);
  void itemsChanged();
  // The text's width in pixels.
  virtual int32_t measureText(const char* text);
  // Keysyms; true when taken.
  bool handleKey(uint32_t keysym);
  void choose(ui::Menu::Item* item);

  ui::Menu::Item* itemAt(int32_t y, bool clamp = false) const;
  int32_t rowAt(int32_t y) const;
  int32_t itemTop(const ui::Menu::Item* item) const;
  int32_t rowHeightOf(const ui::Menu::Item* item) const;
  mui::Rect itemRect(const ui::Menu::Item* item);
  mui::Rect textRect(const ui::Menu::Item* item);
  int32_t widestText();
  // Cyclic, past separators and disabled items; the item itself when no
  // other qualifies.
  ui::Menu::Item* nextSelectable(ui::Menu::Item* from, bool forwards) const;

  ui::Menu::Item* highlighted() const { return highlighted_; }
  ui::Menu::Item* pressed() const { return pressed_; }
  int32_t rowHeight() const { return rowHeight_; }
  int32_t separatorHeight() const { return separatorHeight_; }

  void paint(cairo_t* cr, mui::Rect damage);

 private:
  ui::Menu::Item* createItem(const char* text, const char* icon, ui::Menu::Item* before,
                             ui::Menu::ActionCallback* callback, uint32_t flags) override;
  void removeItem(ui::Menu::Item*) override {}
  void changed() override { itemsChanged(); }
  void highlight(ui::Menu::Item* item);
  void invalidateItem(const ui::Menu::Item* item);
  bool inside(mui::Point p);

  ui::Menu::Item* pressed_ = nullptr;
  ui::Menu::Item* highlighted_ = nullptr;
  bool pressedSet_ = false;
  int32_t rowHeight_;
  int32_t separatorHeight_;
  int32_t padX_, padY_;
};

using CustomMenuFactory = std::unique_ptr<CustomMenu> (*)(mui::MuContainer* parent,
                                                          const char* name,
                                                          ui::Menu::ActionCallback* callback);
extern CustomMenuFactory customMenuFactory;

class CustomMenuHeadless : public CustomMenu {
 public:
  using CustomMenu::CustomMenu;
  ControlImage render();
};

}  // namespace muimisc
