#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mui/MuElement.h"
#include "muimisc/TokenElem.h"

namespace muimisc {

// One clickable column heading of a table. The cells of a table form a
// group in which one cell is the sort column and shows the sort arrow; the
// group goes with its last cell.
class TableHeaderCell : public mui::MuElement {
 public:
  class Callback {
   public:
    virtual ~Callback() = default;
    // Sort by that column; the owner calls setSortOrder once sorted.
    virtual void headerClicked(const char* cellName, bool descending) = 0;
  };
  struct Group {
    std::vector<TableHeaderCell*> cells;
  };

  // Made through tableHeaderCellFactory and added to the parent; groupPeer
  // null starts a group.
  static TableHeaderCell* create(mui::MuContainer* parent, const char* name, const char* text,
                                 bool clickable, Callback* callback, TableHeaderCell* groupPeer);

  TableHeaderCell(mui::MuContainer* parent, const char* name, const char* text, bool clickable,
                  Callback* callback, TableHeaderCell* groupPeer);
  ~TableHeaderCell() override;

  const char* typeName() const override { return "tableHeaderCell"; }
  bool mouseEvent(const qvutil::MouseEvent& event) override;
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;

  void setSortOrder(bool descending);
  static void activateInGroup(Group& group, TableHeaderCell* cell);
  void setActive(bool active);

  bool hover() const { return hover_; }
  bool pressed() const { return pressed_; }
  bool descending() const { return descending_; }
  bool active() const { return active_; }
  bool clickable() const { return clickable_; }
  const std::string& text() const { return text_; }
  const std::shared_ptr<Group>& group() const { return group_; }

  void paint(cairo_t* cr, mui::Size size);

 private:
  void redraw();
  static int32_t arrowBox();

  std::string text_;
  bool clickable_;
  Callback* callback_;
  bool hover_ = false;
  bool pressed_ = false;
  bool descending_ = false;
  bool active_ = false;
  std::shared_ptr<Group> group_;
  int32_t textGap_;
};

using TableHeaderCellFactory = std::unique_ptr<TableHeaderCell> (*)(
    mui::MuContainer* parent, const char* name, const char* text, bool clickable,
    TableHeaderCell::Callback* callback, TableHeaderCell* groupPeer);
extern TableHeaderCellFactory tableHeaderCellFactory;

class TableHeaderCellHeadless : public TableHeaderCell {
 public:
  using TableHeaderCell::TableHeaderCell;
  ControlImage render();
};

}  // namespace muimisc
