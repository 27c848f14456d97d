#pragma once

#include <vector>

#include "plat/String.h"

typedef struct _GtkTreeView GtkTreeView;
typedef struct _GtkListStore GtkListStore;
typedef struct _GtkCellRenderer GtkCellRenderer;
typedef struct _GtkCellRendererText GtkCellRendererText;
typedef struct _GtkTreeSelection GtkTreeSelection;
typedef struct _GtkTreeIter GtkTreeIter;

namespace ui {

// What a table asks of its owner (the list peer). Rows and columns count
// from 0; cell values are texts.
class TableViewDelegate {
 public:
  virtual ~TableViewDelegate();
  // Asked only of tables whose rows have heights of their own.
  virtual double heightOfRow(GtkTreeView* table, int row) { return 0; }
  virtual bool shouldEditCell(GtkTreeView* table, int column, int row) = 0;
  virtual bool shouldSelectRow(GtkTreeView* table, int row) = 0;
  virtual bool allowEmptySelection(GtkTreeView* table) = 0;
  virtual bool shouldSelectColumn(GtkTreeView* table, int column) { return false; }
  virtual void selectionChanged(GtkTreeView* table) = 0;
  // Null for none.
  virtual plat::String toolTipForCell(GtkTreeView* table, int column, int row) = 0;
  virtual int numberOfRows(GtkTreeView* table) = 0;
  virtual plat::String objectValue(GtkTreeView* table, int column, int row) = 0;
  // The same text without a copy, where the delegate holds it until the
  // next change of the table; null asks objectValue.
  virtual const char* cellText(GtkTreeView* table, int column, int row) { return nullptr; }
  virtual void setObjectValue(GtkTreeView* table, int column, int row, const char* value) = 0;
  virtual void willDisplayCell(GtkCellRenderer* cell, int column, int row) {}
};

// The selection a table takes when the user proposes one: an empty proposal
// only when empty selections are allowed, and a proposal only when every
// row of it may be selected; otherwise the current selection stays.
std::vector<int> proposedSelection(TableViewDelegate& delegate, GtkTreeView* table,
                                   const std::vector<int>& current,
                                   const std::vector<int>& proposed);

// Binds a delegate to a tree view over a list store of text columns for
// the binding's lifetime: the store is filled from the delegate, proposed
// selections follow proposedSelection, text cells attached with attachCell
// are edited through the delegate, and tooltips come from it.
class TableViewDelegateCxx {
 public:
  TableViewDelegateCxx(TableViewDelegate* delegate, GtkTreeView* table, int columns,
                       bool variableRowHeights);
  ~TableViewDelegateCxx();
  TableViewDelegateCxx(const TableViewDelegateCxx&) = delete;
  TableViewDelegateCxx& operator=(const TableViewDelegateCxx&) = delete;

  // Asks the delegate for every row again.
  void reloadData();
  // One row: inserted at the index (its values asked of the delegate),
  // removed, or asked for again. The selection follows the rows and no
  // change of it is proposed.
  void insertRow(int row);
  void removeRow(int row);
  void reloadRow(int row);
  // Makes a renderer show the column's texts, asking willDisplayCell and,
  // when editable, shouldEditCell and setObjectValue.
  void attachCell(GtkCellRendererText* cell, int column, bool editable);
  GtkListStore* store() const { return store_; }
  std::vector<int> selectedRows() const;

 private:
  static void onSelectionChanged(GtkTreeSelection* selection, TableViewDelegateCxx* self);
  static int onQueryTooltip(GtkTreeView* table, int x, int y, int keyboard, void* tooltip,
                            TableViewDelegateCxx* self);
  void select(const std::vector<int>& rows);
  void fillRow(GtkTreeIter* it, int row);
  class RowValues;

  TableViewDelegate* cxx_;
  GtkTreeView* table_;
  GtkListStore* store_ = nullptr;
  int columns_;
  std::vector<int> current_;
  bool restoring_ = false;
  std::vector<unsigned long> cellHandlers_;
  std::vector<GtkCellRendererText*> cells_;
};

}  // namespace ui
