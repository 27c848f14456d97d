/*
 * Keeps a table's rows as strings, sizes its columns and decides which selections count, leaving
 * display to subclasses through virtual hooks. Cells are stored by column position, so ids are
 * translated through findColumn and rows must stay as long as the column list. A change to a cell
 * refreshes its row and, with kSizeToContent, the automatic widths; insertRow holds both back
 * until the row is full. The headless variant adds a selected index and plain column widths, and
 * turns simulated clicks into the events.
 */
#include "mui/MuList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mui/MuCommonHeadless.h"
#include "mui/MuContainer.h"
#include "mui/Mui.h"
#include "plat/Assert.h"
#include "ui/pango/AttrString.h"
#include "ui/pango/TextMeasure.h"

namespace mui {

MuListFactory muListFactory = nullptr;

MuList* MuList::create(MuContainer* parent, const char* name, uint32_t style, Callback* callback) {
  PLAT_ASSERT(muListFactory);
  std::unique_ptr<MuList> made = muListFactory(parent, name, style, callback);
  MuList* e = made.get();
  if (parent) parent->addChild(std::move(made));
  return e;
}

MuList::MuList(MuContainer* parent, const char* name, uint32_t style, Callback* callback)
    : MuElement(parent, name, nullptr), callback_(callback), style_(style) {}

void MuList::addColumn(uint32_t id, uint32_t kind, const char* title, int32_t width) {
  columns_.push_back({id, kind, kind == kImage ? Mui::metricPixels(kMetricList) : width});
  // Rows that already exist get an empty cell, so that a position found in columns_ is valid in
  // each row.
  for (auto& row : rows_) row.emplace_back();
}

void MuList::insertBlankRow(int32_t index) {
  if (index < 0 || index > rowCount()) index = rowCount();
  rows_.insert(rows_.begin() + index, std::vector<std::string>(columns_.size()));
}

void MuList::deleteRow(int32_t index) {
  if (index < 0 || index >= rowCount()) return;
  rows_.erase(rows_.begin() + index);
}

void MuList::deleteAllRows() { rows_.clear(); }

void MuList::setCell(int32_t row, uint32_t columnId, const char* text) {
  int32_t position = findColumn(columnId);
  // Checked before indexing, since rows_[row][position] has no bounds check of its own.
  PLAT_ASSERT(row >= 0 && row < rowCount() && position >= 0);
  std::string& cell = rows_[row][position];
  const char* t = text ? text : "";
  if (cell != t) cell = t;
  // The text is stored by now; insertRow refreshes and sizes once after the last cell instead of
  // once per cell.
  if (filling_) return;
  refreshRow(row);
  if (style_ & kSizeToContent) sizeColumnsToContent();
}

void MuList::insertRow(int32_t index, std::initializer_list<const char*> texts) {
  // Settled here rather than left to insertBlankRow, because setRow and rowFilled need the real
  // index. With 3 rows, -1 becomes 3, the new last row.
  if (index < 0 || index >= rowCount()) index = rowCount();
  {
    // The native table hears of the row once, whole.
    Filling filling(this);
    insertBlankRow(index);
    setRow(index, texts);
  }
  rowFilled(index);
  if (style_ & kSizeToContent) sizeColumnsToContent();
}

void MuList::setRow(int32_t row, std::initializer_list<const char*> texts) {
  size_t i = 0;
  for (const char* t : texts) {
    // Surplus texts are dropped; with too few, the remaining cells keep what they had.
    if (i >= columns_.size()) break;
    setCell(row, columns_[i++].id, t);
  }
}

int32_t MuList::findColumn(uint32_t id) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].id == id) return int32_t(i);
  return -1;
}

plat::DString MuList::describe() {
  plat::DString s = MuElement::describe();
  s.appendf("element List\nvalue %d\n", value());
  return s;
}

plat::DString MuList::describeItems() {
  plat::DString s;
  for (int32_t r = 0; r < rowCount(); ++r) {
    s.appendf("%d:", r);
    for (size_t c = 0; c < rows_[r].size(); ++c)
      s.appendf("%s\"%s\"", c ? "|" : "", rows_[r][c].c_str());
    s.append("\n");
  }
  return s;
}

bool MuList::runTestCommand(const char* command, const char* argument) {
  if (!argument || strcmp(command, kCmdSelect) != 0) return false;
  // setValue sends no event, so event 0 is sent by hand, even when the row was refused. atoi turns
  // text that is no number into 0, which asks for the first row.
  setValue(atoi(argument));
  notify(this, 0);
  return true;
}

int32_t MuList::columnTextWidth(int32_t position, int32_t) {
  ui::TextMeasure measurer;
  int32_t widest = 0;
  for (auto& row : rows_) {
    ui::AttrString text(row[position].c_str(), textStyleOf(this), nullptr);
    widest = std::max(widest, int32_t(measurer.lineWidth(text, 0)));
  }
  return widest;
}

int32_t MuList::textWidth(int32_t height) {
  int32_t width = 8;
  // Text columns count by their widest cell, even those with a fixed width.
  for (size_t c = 0; c < columns_.size(); ++c)
    width += columns_[c].kind == kImage ? Mui::metricPixels(kMetricList)
                                        : columnTextWidth(int32_t(c), height);
  return width;
}

std::vector<std::pair<int32_t, double>> MuList::sharedWidths(const std::vector<Column>& columns,
                                                             double contentWidth) {
  double w = contentWidth;
  std::vector<int32_t> automatic;
  for (size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].kind == kText && columns[c].width < 0)
      automatic.push_back(int32_t(c));
    else
      w -= columns[c].width;
  }
  std::vector<std::pair<int32_t, double>> out;
  if (automatic.empty()) return out;
  double share = w / double(automatic.size());
  // With a content width of 300, one fixed column of 60 and three automatic ones, the share is 240
  // / 3 = 80; the first two get 80 and the last is left out. A single automatic column therefore
  // yields an empty result.
  for (size_t i = 0; i + 1 < automatic.size(); ++i) out.emplace_back(automatic[i], share);
  return out;
}

void MuList::setSize(Size size) {
  MuElement::setSize(size);
  if (style_ & kSizeToContent) return;
  for (auto& [position, width] : sharedWidths(columns_, contentWidth()))
    setColumnWidth(position, width);
}

void MuList::sizeColumnsToContent() {
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].kind != kText || columns_[c].width >= 0) continue;
    // Four pixels of room beside the widest text: 37 gives 41. A column already that wide is not
    // set again.
    double width = double(int32_t(columnTextWidth(int32_t(c), 0) + 4.0));
    if (width != columnWidth(int32_t(c))) setColumnWidth(int32_t(c), width);
  }
}

bool MuList::shouldSelectRow(int32_t row) {
  if (row < 0 || row >= rowCount()) return false;
  // The range test comes first, so the callback is asked only about rows that exist.
  return !callback_ || callback_->allowSelect(*this, row);
}

void MuList::userSelectionChanged() {
  // Selections made under a Programmatic scope stay silent, so code that sets the value does not
  // hear its own change as a user's.
  if (programmatic_ || rows_.empty()) return;
  notify(this, 0);
}

void MuListHeadless::setValue(int32_t row) {
  // In force while the callback is asked as well, so allowSelect can tell this from a click
  // through programmaticSelection().
  Programmatic scope(this);
  selected_ = shouldSelectRow(row) ? row : -1;
}

void MuListHeadless::addColumn(uint32_t id, uint32_t kind, const char* title, int32_t width) {
  MuList::addColumn(id, kind, title, width);
  widths_.push_back(columns().back().width > 0 ? columns().back().width : 0);
}

void MuListHeadless::insertBlankRow(int32_t index) {
  if (index < 0 || index > rowCount()) index = rowCount();
  MuList::insertBlankRow(index);
  // The selection follows its row: with row 2 selected, inserting at 2 or above moves it to 3. No
  // selection, -1, stays below any index.
  if (selected_ >= index) ++selected_;
}

void MuListHeadless::deleteRow(int32_t index) {
  if (index < 0 || index >= rowCount()) return;
  MuList::deleteRow(index);
  if (selected_ == index)
    selected_ = -1;
  else if (selected_ > index)
    --selected_;
}

void MuListHeadless::deleteAllRows() {
  MuList::deleteAllRows();
  selected_ = -1;
}

// Sends event 0 only when the selection really changes; a repeated or refused row ends early.
void MuListHeadless::userSelect(int32_t row) {
  // Empty space: an empty selection, when the list allows one.
  if (row < 0 || row >= rowCount()) {
    if (selected_ < 0 || !allowEmptySelection()) return;
    selected_ = -1;
  } else {
    if (row == selected_ || !shouldSelectRow(row)) return;
    selected_ = row;
  }
  userSelectionChanged();
}

void MuListHeadless::userClick(int32_t row) {
  userSelect(row);
  notify(this, 1);
}

// Events arrive in the order 0 (if the selection changed), 1, 2.
void MuListHeadless::userDoubleClick(int32_t row) {
  userClick(row);
  notify(this, 2);
}

}  // namespace mui
