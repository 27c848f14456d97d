#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "mui/MuElement.h"
#include "plat/Markup.h"

namespace mui {

// A table of rows and columns of text or of built-in images, with one
// selected row. The rows live in the element; the native table asks for
// them. Columns are added before rows.
class MuList : public MuElement {
 public:
  // Style bits.
  static constexpr uint32_t kHeaders = 1;        // column headers shown
  static constexpr uint32_t kSizeToContent = 4;  // automatic columns as wide as their texts
  static constexpr uint32_t kKeepSelection = 8;  // the user cannot clear the selection
  // Column kinds.
  static constexpr uint32_t kText = 0;
  static constexpr uint32_t kImage = 1;

  class Callback {
   public:
    virtual ~Callback() = default;
    virtual bool allowSelect(MuList& list, int32_t row) = 0;
    // Fills the style of one cell (preset to the defaults); false: the plain style.
    virtual bool cellStyle(MuList& list, int32_t row, uint32_t columnId,
                           plat::Markup::Style& style) {
      return false;
    }
  };

  struct Column {
    uint32_t id = 0;
    uint32_t kind = kText;
    int32_t width = -1;  // < 0: automatic (text columns)
  };

  // Made through muListFactory and added to the parent.
  static MuList* create(MuContainer* parent, const char* name, uint32_t style, Callback* callback);

  MuList(MuContainer* parent, const char* name, uint32_t style, Callback* callback);

  const char* typeName() const override { return "list"; }
  plat::DString describe() override;
  // One line per row: "N:" and the cells, each in double quotes, "|" between.
  plat::DString describeItems() override;
  bool runTestCommand(const char* command, const char* argument) override;
  int32_t textWidth(int32_t height) override;
  void setSize(Size size) override;

  // Selects the row (no event); a row out of range, or one the callback
  // refuses, leaves none selected.
  virtual void setValue(int32_t row) = 0;
  // The selected row, -1 for none.
  virtual int32_t value() = 0;
  // Width: > 0 fixed, 0 none of its own, < 0 automatic; image columns take
  // the list metric.
  virtual void addColumn(uint32_t id, uint32_t kind, const char* title, int32_t width);
  // A row of empty cells at the index; out of range appends.
  virtual void insertBlankRow(int32_t index);
  // Out of range: ignored.
  virtual void deleteRow(int32_t index);
  virtual void deleteAllRows();
  // The row and the column must exist.
  virtual void setCell(int32_t row, uint32_t columnId, const char* text);
  virtual void scrollToRow(int32_t row) {}
  // -1: every row.
  virtual void refreshRow(int32_t row) {}

  // A row at the index (the end when out of range) with one text per column.
  void insertRow(int32_t index, std::initializer_list<const char*> texts);
  void setRow(int32_t row, std::initializer_list<const char*> texts);
  // The column's position, -1 when no column has the id.
  int32_t findColumn(uint32_t id) const;

  uint32_t listStyle() const { return style_; }
  Callback* callback() const { return callback_; }
  int32_t rowCount() const { return int32_t(rows_.size()); }
  const std::vector<Column>& columns() const { return columns_; }
  const std::string& cell(int32_t row, int32_t position) const { return rows_[row][position]; }
  // The widest text of a column's cells, 0 without rows.
  int32_t columnTextWidth(int32_t position, int32_t height);
  // The widths automatic columns get in a content width: {position, width}
  // for each but the last, which keeps its own.
  static std::vector<std::pair<int32_t, double>> sharedWidths(const std::vector<Column>& columns,
                                                              double contentWidth);
  // The table's answers: whether a row may be selected, and whether the
  // selection may become empty.
  bool shouldSelectRow(int32_t row);
  bool allowEmptySelection() const { return programmatic_ || !(style_ & kKeepSelection); }
  bool programmaticSelection() const { return programmatic_; }

 protected:
  // The native table's width for automatic columns, and its column widths.
  virtual double contentWidth() = 0;
  virtual double columnWidth(int32_t position) = 0;
  virtual void setColumnWidth(int32_t position, double width) = 0;
  // Marks a selection made by the list itself for the scope's life.
  class Programmatic {
   public:
    explicit Programmatic(MuList* list) : list_(list), was_(list->programmatic_) {
      list->programmatic_ = true;
    }
    ~Programmatic() { list_->programmatic_ = was_; }

   private:
    MuList* list_;
    bool was_;
  };
  // While insertRow fills a new row: the row and its cells reach the
  // native table at once, through rowFilled.
  class Filling {
   public:
    explicit Filling(MuList* list) : list_(list) { list->filling_ = true; }
    ~Filling() { list_->filling_ = false; }

   private:
    MuList* list_;
  };
  bool filling() const { return filling_; }
  virtual void rowFilled(int32_t row) { refreshRow(row); }
  // Sends event 0 for a selection the user changed (never while empty).
  void userSelectionChanged();
  void sizeColumnsToContent();

 private:
  Callback* callback_;
  uint32_t style_;
  bool programmatic_ = false;
  bool filling_ = false;
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

// The list without a display: the selection, the column widths and a
// content width as a table would hold them; the user's acts go through
// userSelect, userClick and userDoubleClick.
class MuListHeadless : public MuList {
 public:
  using MuList::MuList;

  void setValue(int32_t row) override;
  int32_t value() override { return selected_; }
  void addColumn(uint32_t id, uint32_t kind, const char* title, int32_t width) override;
  void insertBlankRow(int32_t index) override;
  void deleteRow(int32_t index) override;
  void deleteAllRows() override;

  // A click on a row (-1: below the last): the selection as the table
  // takes it, then event 1.
  void userClick(int32_t row);
  void userDoubleClick(int32_t row);
  void setContentWidth(double width) { contentWidth_ = width; }
  double columnWidthAt(int32_t position) { return columnWidth(position); }

 protected:
  double contentWidth() override { return contentWidth_; }
  double columnWidth(int32_t position) override { return widths_[position]; }
  void setColumnWidth(int32_t position, double width) override { widths_[position] = width; }

 private:
  void userSelect(int32_t row);

  int32_t selected_ = -1;
  double contentWidth_ = 0;
  std::vector<double> widths_;
};

using MuListFactory = std::unique_ptr<MuList> (*)(MuContainer* parent, const char* name,
                                                  uint32_t style, MuList::Callback* callback);
extern MuListFactory muListFactory;

}  // namespace mui
