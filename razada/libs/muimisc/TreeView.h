/*
 * Declares a tree control that keeps its rows in one vector and addresses them by index, while
 * names carry a row's identity across changes. Rows come in one at a time through appendRow or
 * from a RowSource handed to rebuild. The Callback is the way out: it hears of selection and
 * expansion, and decides on drags, drops and forgotten names. An index is good only until rows are
 * added or removed, so keep a name and look it up again with findRow.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mui/MuElement.h"
#include "muimisc/ListView.h"
#include "muimisc/TokenElem.h"
#include "qvutil/DragDrop.h"

namespace muimisc {

// A hierarchy as a flat column of rows: each row indented by its depth,
// with an expander when it has children, an icon, a label and a badge.
// Which rows are open is kept as a set of names, so a rebuild opens the
// same ones again.
class TreeView : public mui::MuElement, public qvutil::DragDropCb {
 public:
  struct Row {
    std::string name;
    std::string label;
    std::string icon;
    // Unset differs from an empty text here and in the tooltip.
    std::optional<std::string> badge;
    std::optional<std::string> tooltip;
    uint32_t dimmed = 0;
    // This number and the order of the rows are all that records the hierarchy; there is no link
    // to a parent. With depths 0, 1, 2, 1 the last row is a child of the first, not of the row
    // just before it.
    int32_t depth = 0;
    bool expandable = false;
  };

  // Each hook has a default body, so an implementer overrides just what it needs. The defaults
  // refuse drags and drops and keep expanded names in the set.
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual void selectionChanged() {}
    virtual void contextMenu(mui::Point position) {}
    // The name is in the set already; the tree adds no children itself.
    virtual void rowExpanded(int32_t row, const char* name) {}
    virtual void expansionChanged() {}
    // True drops the name from the set of expanded names.
    virtual bool forgetExpanded(const char* name) { return false; }
    virtual bool canDrag(int32_t row) { return false; }
    virtual bool acceptsDrop(int32_t row) { return false; }
    virtual void drop(qvutil::DragDropData& data, const char* rowName) {}
    virtual bool fillDragData(qvutil::DragDropData& data, const char* rowName) { return false; }
    // A null name gives an empty text, since a std::string must not be built from a null pointer.
    virtual std::string dragText(const char* rowName) { return rowName ? rowName : ""; }
  };

  // The children of one row; the tree owns each source it is given.
  class RowSource {
   public:
    virtual ~RowSource() = default;
    virtual bool hasChildren() = 0;
    virtual int32_t childCount() = 0;
    virtual Row child(int32_t index) = 0;
    // The default suits a source whose children have no level below them; one with deeper levels
    // has to override it.
    virtual std::unique_ptr<RowSource> childSource(int32_t index) { return nullptr; }
  };

  // Unlike the numbers in Row, these integers have no initial values, so they must be set before
  // anything reads them.
  struct Metrics {
    int32_t leftMargin, rightMargin, rowHeight, indent;
    mui::Size icon, badge, expander;
    int32_t expanderGap, iconGap;
  };

  // Made through treeViewFactory and added to the parent.
  static TreeView* create(mui::MuContainer* parent, const char* name, Callback* callback,
                          int32_t mode);

  TreeView(mui::MuContainer* parent, const char* name, Callback* callback, int32_t mode);
  ~TreeView() override;

  virtual void setDragTypes(const char* sourceType, const std::vector<std::string>& accepted);
  void refresh() override;

  // The drag functions take plat::Point, while rowAt, clickAt and the rectangles work in
  // mui::Point.
  bool canDrag(plat::Point press, int32_t* row) override;
  bool dragEnter(qvutil::DragDropData& data) override;
  bool dragOver(plat::Point position) override;
  void drop(qvutil::DragDropData& data, plat::Point position) override;
  bool fillDragData(qvutil::DragDropData& data, const plat::Point* press) override;

  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  const char* typeName() const override { return "treeView"; }
  plat::DString describeItems() override;
  bool runTestCommand(const char* command, const char* argument) override;
  bool mouseEvent(const qvutil::MouseEvent& event) override;

  void appendRow(const char* name, const char* label, const char* icon, const char* badge,
                 const char* tooltip, int32_t depth, uint32_t dimmed);
  void clear();
  void keepFirstSubtree();
  void rebuild(std::unique_ptr<RowSource> source);
  void removeDescendants(int32_t row);
  int32_t findRow(const char* name) const;
  void select(int32_t row, bool notify);
  void selectByName(const char* name);
  void selectFirstOf(const std::vector<std::string>& names);
  void toggle(int32_t row);
  void expandByName(const char* name);
  void setExpandedNames(const char* text);
  std::string expandedNames() const;
  int32_t descendantCount(int32_t row) const;
  int32_t parentRow(int32_t row) const;
  int32_t topAncestor(int32_t row) const;
  int32_t rowAt(mui::Point point, bool clamp) const;
  void clickAt(mui::Point point);
  bool handleKey(uint32_t keysym);
  bool typeChar(uint32_t character);
  void setContextMenuEnabled(bool on) { contextMenuEnabled_ = on; }
  void setExpandedIcon(const char* name);

  int32_t rowCount() const { return int32_t(rows_.size()); }
  // Checked access: a bad index throws std::out_of_range. That includes -1, which becomes a huge
  // size_t, so test selected() or hoverRow() before passing it on.
  const Row& row(int32_t i) const { return rows_.at(size_t(i)); }
  int32_t selected() const { return selected_; }
  int32_t hoverRow() const { return hover_; }
  bool isExpanded(int32_t row) const;
  const Metrics& metrics() const { return m_; }

  mui::Rect rowRect(int32_t row);
  mui::Rect expanderRect(int32_t row);
  mui::Rect expanderHitRect(int32_t row);
  mui::Rect iconRect(int32_t row);
  mui::Rect labelRect(int32_t row);
  mui::Rect badgeRect(int32_t row);

  void paint(cairo_t* cr, mui::Rect damage);

 protected:
  // The peer: whether the current drag may land.
  virtual bool dropAccepted() { return dropAccepted_; }
  // False until a subclass sets it, so by default a drag may not land. A subclass can store its
  // answer here or override dropAccepted().
  bool dropAccepted_ = false;
  virtual bool focused() { return hasFocus(); }

 private:
  // Names rather than an index, because the same index may mean another row after the rows have
  // changed.
  std::vector<std::string> selectedPath() const;
  void reselect(const std::vector<std::string>& path);
  void fillRows(int32_t* i, RowSource& source);
  bool expanderHit(int32_t row, mui::Point p);
  void invalidateRow(int32_t row);
  void drawRow(cairo_t* cr, int32_t row);
  void checkRow(int32_t row) const;

  Callback* callback_;
  std::string dragSourceType_;
  std::vector<std::string> dropTypes_;
  std::vector<Row> rows_;
  // Indices into rows_, with -1 for no row. They do not follow a row by themselves: if row 5 is
  // selected and rows 2 and 3 go, the same row is then at 3.
  int32_t pressed_ = -1, selected_ = -1, hover_ = -1, previousHover_ = -1;
  // Keyed by name, so two rows with the same name cannot be told apart here. Iteration is in
  // sorted order, not in row order.
  std::set<std::string> expanded_;
  Metrics m_;
  std::string collapsedImage_ = "rightArrow", expandedImage_ = "downArrow";
  std::optional<std::string> expandedIcon_;
  bool contextMenuEnabled_ = true;
  ItemTextStyle rowStyle_;
};

using TreeViewFactory = std::unique_ptr<TreeView> (*)(mui::MuContainer* parent, const char* name,
                                                      TreeView::Callback* callback, int32_t mode);
// A plain function pointer that has to be set before create is used.
extern TreeViewFactory treeViewFactory;

// Inherits the constructors, so it takes the same four arguments as the factory. A caller can set
// the drop answer directly and get the drawn control as an image.
class TreeViewHeadless : public TreeView {
 public:
  using TreeView::TreeView;
  ControlImage render();
  void setDropAccepted(bool accepted) { dropAccepted_ = accepted; }
};

}  // namespace muimisc
