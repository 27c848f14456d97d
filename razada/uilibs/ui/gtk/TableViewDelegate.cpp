/*
 * Fills a GtkListStore with texts asked of a delegate, and lets that delegate decide on selection,
 * editing and tooltips. Texts go from the delegate through RowValues into the store, and the cell
 * data function carries them on to the renderer. A user's selection goes the other way:
 * onSelectionChanged reads it, proposedSelection judges it, and select puts the old rows back
 * after a refusal. current_ holds the last accepted rows. restoring_ is raised while rows are
 * added or removed or a selection is put back, so that the resulting signals are not taken for the
 * user's.
 */
#include "ui/gtk/TableViewDelegate.h"

#include <gtk/gtk.h>

#include "plat/LogSrc.h"
#include "ui/Guarded.h"

namespace ui {

namespace {

plat::LogSrc tableLog("TableViewDelegate");
constexpr const char* kColumnKey = "ui-table-column";

// A path text of "7" gives row 7, and a text GTK cannot parse gives -1. The first index is enough,
// as a list store has no nested rows.
int rowOf(const char* pathText) {
  GtkTreePath* path = gtk_tree_path_new_from_string(pathText);
  int row = path ? gtk_tree_path_get_indices(path)[0] : -1;
  if (path) gtk_tree_path_free(path);
  return row;
}

int columnIndex(GtkTreeView* table, GtkTreeViewColumn* column) {
  for (int i = 0; GtkTreeViewColumn* c = gtk_tree_view_get_column(table, i); ++i)
    if (c == column) return i;
  return 0;
}

}  // namespace

TableViewDelegate::~TableViewDelegate() = default;

// The caller recognises a refusal by comparing the result with proposed. One refused row rejects
// the whole proposal: with current {1} and proposed {1, 4}, a no for row 4 gives back {1}.
std::vector<int> proposedSelection(TableViewDelegate& delegate, GtkTreeView* table,
                                   const std::vector<int>& current,
                                   const std::vector<int>& proposed) {
  if (proposed.empty()) return delegate.allowEmptySelection(table) ? proposed : current;
  for (int row : proposed)
    if (!delegate.shouldSelectRow(table, row)) return current;
  return proposed;
}

// The delegate must be able to answer before the binding is constructed, as reloadData asks it for
// the rows here. With a null table nothing is bound and store_ stays null.
TableViewDelegateCxx::TableViewDelegateCxx(TableViewDelegate* delegate, GtkTreeView* table,
                                           int columns, bool variableRowHeights)
    : cxx_(delegate), table_(table), columns_(columns) {
  if (!table_) return;
  g_object_ref(table_);
  std::vector<GType> types(size_t(columns_), G_TYPE_STRING);
  store_ = gtk_list_store_newv(columns_, types.data());
  gtk_tree_view_set_model(table_, GTK_TREE_MODEL(store_));
  gtk_tree_view_set_fixed_height_mode(table_, FALSE);
  (void)variableRowHeights;  // GTK sizes each row to its cells anyway
  gtk_widget_set_has_tooltip(GTK_WIDGET(table_), TRUE);
  g_signal_connect(gtk_tree_view_get_selection(table_), "changed", G_CALLBACK(onSelectionChanged),
                   this);
  g_signal_connect(table_, "query-tooltip", G_CALLBACK(onQueryTooltip), this);
  reloadData();
}

TableViewDelegateCxx::~TableViewDelegateCxx() {
  if (!table_) return;
  // Handlers go first: taking the model away below clears the selection, which would otherwise
  // call back into an object being destroyed.
  g_signal_handlers_disconnect_by_data(gtk_tree_view_get_selection(table_), this);
  g_signal_handlers_disconnect_by_data(table_, this);
  for (GtkCellRendererText* cell : cells_) {
    g_signal_handlers_disconnect_by_data(cell, this);
    g_object_unref(cell);
  }
  gtk_tree_view_set_model(table_, nullptr);
  cxx_ = nullptr;
  g_object_unref(store_);
  g_object_unref(table_);
}

void TableViewDelegateCxx::reloadData() {
  // Clearing the store drops any selected rows, and GTK reports that as a selection change; the
  // flag keeps it from the delegate.
  restoring_ = true;
  gtk_list_store_clear(store_);
  // If numberOfRows throws, the count is 0 and the table ends up empty.
  const int rows =
      guardedOr(tableLog, "numberOfRows", 0, [&] { return cxx_->numberOfRows(table_); });
  for (int r = 0; r < rows; ++r) {
    GtkTreeIter it;
    gtk_list_store_append(store_, &it);
    fillRow(&it, r);
  }
  current_.clear();
  restoring_ = false;
}

// The row's values, all columns at once: one change for the table to take.
// Tables of a few columns keep them on the stack.
class TableViewDelegateCxx::RowValues {
 public:
  RowValues(TableViewDelegate* delegate, GtkTreeView* table, int columns, int row)
      : count_(columns) {
    // Eight columns still fit the inline arrays; nine move both arrays to the vectors.
    if (columns > kInline) {
      heapValues_.resize(size_t(columns));
      heapColumns_.resize(size_t(columns));
    }
    GValue* values = this->values();
    int* numbers = this->columns();
    for (int c = 0; c < columns; ++c) {
      GValue* value = &values[c];
      g_value_init(value, G_TYPE_STRING);
      // The store copies the text: one held by the delegate needs no copy here.
      if (const char* text = delegate->cellText(table, c, row)) {
        g_value_set_static_string(value, text);
      } else {
        plat::String v = delegate->objectValue(table, c, row);
        g_value_set_string(value, v.c_str());
      }
      numbers[c] = c;
    }
  }
  // Both kinds of array start zeroed, so G_IS_VALUE tells the slots that were initialised from
  // those that were not.
  ~RowValues() {
    GValue* values = this->values();
    for (int c = 0; c < count_; ++c)
      if (G_IS_VALUE(&values[c])) g_value_unset(&values[c]);
  }
  RowValues(const RowValues&) = delete;
  RowValues& operator=(const RowValues&) = delete;
  int* columns() { return count_ > kInline ? heapColumns_.data() : inlineColumns_; }
  GValue* values() { return count_ > kInline ? heapValues_.data() : inlineValues_; }
  int count() const { return count_; }

 private:
  static constexpr int kInline = 8;
  int count_;
  GValue inlineValues_[kInline] = {};
  int inlineColumns_[kInline] = {};
  std::vector<GValue> heapValues_;
  std::vector<int> heapColumns_;
};

void TableViewDelegateCxx::fillRow(GtkTreeIter* it, int row) {
  // The delegate is asked for every column before the store is touched, so if it throws during
  // reloadRow the row keeps its old texts.
  RowValues values(cxx_, table_, columns_, row);
  gtk_list_store_set_valuesv(store_, it, values.columns(), values.values(), values.count());
}

// With rows 1 and 3 selected, an insert at 2 turns current_ into {1, 4}.
void TableViewDelegateCxx::insertRow(int row) {
  restoring_ = true;
  guarded(tableLog, "objectValue", [&] {
    RowValues values(cxx_, table_, columns_, row);
    GtkTreeIter it;
    gtk_list_store_insert_with_valuesv(store_, &it, row, values.columns(), values.values(),
                                       values.count());
  });
  // The selected rows move with the rows (GTK's selection does the same).
  for (int& r : current_)
    if (r >= row) ++r;
  restoring_ = false;
}

// With rows 1, 3 and 5 selected, removing 3 turns current_ into {1, 4}. The delegate gets no
// selectionChanged call, even when the removed row was selected. A row outside the store changes
// nothing.
void TableViewDelegateCxx::removeRow(int row) {
  GtkTreeIter it;
  if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_), &it, nullptr, row)) return;
  restoring_ = true;
  gtk_list_store_remove(store_, &it);
  std::vector<int> kept;
  for (int r : current_)
    if (r != row) kept.push_back(r > row ? r - 1 : r);
  current_ = kept;
  restoring_ = false;
}

void TableViewDelegateCxx::reloadRow(int row) {
  GtkTreeIter it;
  if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_), &it, nullptr, row)) return;
  guarded(tableLog, "objectValue", [&] { fillRow(&it, row); });
}

// Rows come in ascending order, as GTK walks the model from the top; onSelectionChanged relies on
// that when it compares whole vectors.
std::vector<int> TableViewDelegateCxx::selectedRows() const {
  std::vector<int> rows;
  GList* paths = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(table_), nullptr);
  for (GList* p = paths; p; p = p->next)
    rows.push_back(gtk_tree_path_get_indices(static_cast<GtkTreePath*>(p->data))[0]);
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  return rows;
}

// Each step here can emit "changed" at once; without restoring_ a half-restored selection would be
// proposed to the delegate.
void TableViewDelegateCxx::select(const std::vector<int>& rows) {
  restoring_ = true;
  GtkTreeSelection* s = gtk_tree_view_get_selection(table_);
  gtk_tree_selection_unselect_all(s);
  for (int r : rows) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(r, -1);
    gtk_tree_selection_select_path(s, path);
    gtk_tree_path_free(path);
  }
  restoring_ = false;
}

void TableViewDelegateCxx::onSelectionChanged(GtkTreeSelection*, TableViewDelegateCxx* self) {
  if (self->restoring_ || !self->cxx_) return;
  std::vector<int> proposed = self->selectedRows();
  // GTK may emit "changed" when nothing has changed, so an equal selection ends here without
  // asking the delegate.
  if (proposed == self->current_) return;
  std::vector<int> taken = proposedSelection(*self->cxx_, self->table_, self->current_, proposed);
  if (taken != proposed) {
    self->select(taken);  // refused: the selection stays as it was
    return;
  }
  // Stored before the call: if the delegate changes the selection from selectionChanged, the
  // nested signal is compared with the new rows.
  self->current_ = taken;
  guarded(tableLog, "selectionChanged", [&] { self->cxx_->selectionChanged(self->table_); });
}

int TableViewDelegateCxx::onQueryTooltip(GtkTreeView* table, int x, int y, int keyboard,
                                         void* tooltip, TableViewDelegateCxx* self) {
  if (!self->cxx_) return FALSE;
  GtkTreeModel* model = nullptr;
  GtkTreePath* path = nullptr;
  GtkTreeIter it;
  if (!gtk_tree_view_get_tooltip_context(table, &x, &y, keyboard, &model, &path, &it)) return FALSE;
  int row = gtk_tree_path_get_indices(path)[0];
  int bx, by;
  gtk_tree_view_convert_widget_to_bin_window_coords(table, x, y, &bx, &by);
  GtkTreeViewColumn* col = nullptr;
  int column = 0;
  if (gtk_tree_view_get_path_at_pos(table, bx, by, nullptr, &col, nullptr, nullptr) && col)
    column = columnIndex(table, col);
  plat::String text = self->cxx_->toolTipForCell(table, column, row);
  gtk_tree_path_free(path);
  if (!text) return FALSE;
  gtk_tooltip_set_text(static_cast<GtkTooltip*>(tooltip), text.get());
  return TRUE;
}

// The renderer must already be packed into one of the table's columns, or no cell data function is
// set for it. The column number is that of the store, which need not match the position in the
// view.
void TableViewDelegateCxx::attachCell(GtkCellRendererText* cell, int column, bool editable) {
  g_object_ref(cell);
  cells_.push_back(cell);
  g_object_set_data(G_OBJECT(cell), kColumnKey, GINT_TO_POINTER(column));
  g_object_set(cell, "editable", editable, nullptr);
  GtkTreeViewColumn* owner = nullptr;
  for (int i = 0; GtkTreeViewColumn* c = gtk_tree_view_get_column(table_, i); ++i) {
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(c));
    if (g_list_find(cells, cell)) owner = c;
    g_list_free(cells);
  }
  if (owner) {
    gtk_tree_view_column_set_cell_data_func(
        owner, GTK_CELL_RENDERER(cell),
        [](GtkTreeViewColumn*, GtkCellRenderer* r, GtkTreeModel* m, GtkTreeIter* it, void* data) {
          auto* self = static_cast<TableViewDelegateCxx*>(data);
          int col = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(r), kColumnKey));
          char* text = nullptr;
          // This returns a fresh copy, freed once the renderer has the text. The text is set
          // before willDisplayCell, so what the delegate changes on the renderer stands.
          gtk_tree_model_get(m, it, col, &text, -1);
          g_object_set(r, "text", text ? text : "", nullptr);
          g_free(text);
          if (!self->cxx_) return;
          GtkTreePath* path = gtk_tree_model_get_path(m, it);
          int row = gtk_tree_path_get_indices(path)[0];
          gtk_tree_path_free(path);
          self->cxx_->willDisplayCell(r, col, row);
        },
        this, nullptr);
  }
  g_signal_connect(cell, "editing-started",
                   G_CALLBACK(+[](GtkCellRenderer* r, GtkCellEditable* editable, const char* path,
                                  TableViewDelegateCxx* self) {
                     int col = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(r), kColumnKey));
                     if (self->cxx_ && !self->cxx_->shouldEditCell(self->table_, col, rowOf(path)))
                       gtk_cell_editable_editing_done(editable);
                   }),
                   this);
  g_signal_connect(
      cell, "edited",
      G_CALLBACK(+[](GtkCellRendererText* r, const char* path, const char* text,
                     TableViewDelegateCxx* self) {
        if (!self->cxx_) return;
        int col = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(r), kColumnKey));
        int row = rowOf(path);
        // Closing a refused editor can itself report an edit, so the delegate is asked again
        // before anything is written.
        if (!self->cxx_->shouldEditCell(self->table_, col, row)) return;
        self->cxx_->setObjectValue(self->table_, col, row, text);
        GtkTreeIter it;
        // The value is read back instead of storing the typed text: if the delegate keeps " a " as
        // "a", the cell shows "a".
        if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(self->store_), &it, nullptr, row))
          gtk_list_store_set(self->store_, &it, col,
                             self->cxx_->objectValue(self->table_, col, row).c_str(), -1);
      }),
      this);
}

}  // namespace ui
