#pragma once

#include <memory>

#include "mui/MuList.h"
#include "ui/gtk/TableViewDelegate.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkEventButton GdkEventButton;

namespace mui {

// The list on a GtkTreeView in a scrolled window, fed from the element's
// rows through the table binding (one string column per list column; an
// image column holds the image's name). A click sends event 1, a double
// click event 2.
class MuListGtk : public MuList, private ui::TableViewDelegate {
 public:
  MuListGtk(MuContainer* parent, const char* name, uint32_t style, Callback* callback);
  ~MuListGtk() override;

  int32_t textWidth(int32_t height) override;
  void setValue(int32_t row) override;
  int32_t value() override;
  void addColumn(uint32_t id, uint32_t kind, const char* title, int32_t width) override;
  void insertBlankRow(int32_t index) override;
  void deleteRow(int32_t index) override;
  void deleteAllRows() override;
  void scrollToRow(int32_t row) override;
  void refreshRow(int32_t row) override;

  GtkTreeView* table() const { return table_; }
  GtkWidget* scroller() const { return scroller_; }

 protected:
  double contentWidth() override;
  double columnWidth(int32_t position) override;
  void setColumnWidth(int32_t position, double width) override;
  void rowFilled(int32_t row) override;

 private:
  // The table binding's questions.
  bool shouldEditCell(GtkTreeView*, int, int) override { return false; }
  bool shouldSelectRow(GtkTreeView*, int row) override { return MuList::shouldSelectRow(row); }
  bool allowEmptySelection(GtkTreeView*) override { return MuList::allowEmptySelection(); }
  void selectionChanged(GtkTreeView*) override { userSelectionChanged(); }
  plat::String toolTipForCell(GtkTreeView*, int, int) override { return plat::String(); }
  int numberOfRows(GtkTreeView*) override { return rowCount(); }
  plat::String objectValue(GtkTreeView*, int column, int row) override;
  const char* cellText(GtkTreeView*, int column, int row) override;
  void setObjectValue(GtkTreeView*, int, int, const char*) override {}
  void willDisplayCell(GtkCellRenderer* cell, int column, int row) override;

  void rebind();
  static int onButton(GtkWidget* widget, GdkEventButton* event, MuListGtk* self);

  GtkWidget* scroller_;
  GtkTreeView* table_;
  std::unique_ptr<ui::TableViewDelegateCxx> binding_;
  bool doublePress_ = false;
  bool pressed_ = false;
};

}  // namespace mui
