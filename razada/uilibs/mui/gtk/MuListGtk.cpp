#include "mui/gtk/MuListGtk.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <optional>

#include "mui/Mui.h"
#include "mui/gtk/MuCommonGtk.h"
#include "plat/LogSrc.h"
#include "ui/Colour.h"
#include "ui/Guarded.h"
#include "ui/Image.h"
#include "ui/gtk/NamedImageGtk.h"
#include "ui/gtk/SysColorsGtk.h"
#include "ui/pango/AttrString.h"

namespace mui {

namespace {

plat::LogSrc listLog("MuList");
constexpr const char* kPositionKey = "mui-list-column";

int positionOf(GtkCellRenderer* cell) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cell), kPositionKey));
}

GtkCellRenderer* rendererOf(GtkTreeViewColumn* column) {
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  GtkCellRenderer* r = cells ? GTK_CELL_RENDERER(cells->data) : nullptr;
  g_list_free(cells);
  return r;
}

// An image cell shows the built-in image its text names.
void showImage(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* it,
               void*) {
  ui::guarded(listLog, "image cell", [&] {
    char* name = nullptr;
    gtk_tree_model_get(model, it, positionOf(cell), &name, -1);
    cairo_surface_t* surface = nullptr;
    ui::SurfaceImage image;
    if (name && *name) {
      int side = Mui::metricPixels(kMetricList);
      ui::Image named;
      named.loadNamed(name, side, side);
      image = ui::surfaceImage(named);
      surface = image.surface();
    }
    g_object_set(cell, "surface", surface, nullptr);
    g_free(name);
  });
}

}  // namespace

MuListGtk::MuListGtk(MuContainer* parent, const char* name, uint32_t style, Callback* callback)
    : MuList(parent, name, style, callback) {
  scroller_ = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller_), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller_), GTK_SHADOW_IN);
  table_ = GTK_TREE_VIEW(gtk_tree_view_new());
  gtk_tree_view_set_headers_visible(table_, (style & kHeaders) != 0);
  gtk_tree_view_set_enable_search(table_, FALSE);
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(table_),
                              style & kKeepSelection ? GTK_SELECTION_BROWSE : GTK_SELECTION_SINGLE);
  gtk_container_add(GTK_CONTAINER(scroller_), GTK_WIDGET(table_));
  gtk_widget_show(GTK_WIDGET(table_));
  g_signal_connect(table_, "button-press-event", G_CALLBACK(onButton), this);
  g_signal_connect(table_, "button-release-event", G_CALLBACK(onButton), this);
  setPeer(std::make_unique<MuCommonGtk>(this, scroller_));
  rebind();
}

MuListGtk::~MuListGtk() {
  g_signal_handlers_disconnect_by_data(table_, this);
  binding_.reset();
  setPeer(nullptr);
}

void MuListGtk::rebind() {
  // The store has one column per list column: a new column, a new store.
  binding_.reset();
  if (columns().empty()) return;
  binding_ = std::make_unique<ui::TableViewDelegateCxx>(static_cast<ui::TableViewDelegate*>(this),
                                                        table_, int(columns().size()), true);
  for (int i = 0; GtkTreeViewColumn* c = gtk_tree_view_get_column(table_, i); ++i) {
    GtkCellRenderer* r = rendererOf(c);
    if (GTK_IS_CELL_RENDERER_TEXT(r)) binding_->attachCell(GTK_CELL_RENDERER_TEXT(r), i, false);
  }
}

void MuListGtk::addColumn(uint32_t id, uint32_t kind, const char* title, int32_t width) {
  MuList::addColumn(id, kind, title, width);
  int position = int(columns().size()) - 1;
  GtkTreeViewColumn* column = gtk_tree_view_column_new();
  gtk_tree_view_column_set_title(column, title ? title : "");
  GtkCellRenderer* cell;
  if (kind == kImage) {
    int side = Mui::metricPixels(kMetricList);
    cell = gtk_cell_renderer_pixbuf_new();
    gtk_cell_renderer_set_fixed_size(cell, side, side + 4);
    gtk_tree_view_column_pack_start(column, cell, TRUE);
    gtk_tree_view_column_set_cell_data_func(column, cell, showImage, nullptr, nullptr);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, side);
  } else {
    cell = gtk_cell_renderer_text_new();
    g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    gtk_tree_view_column_pack_start(column, cell, TRUE);
    if (width > 0) {
      gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
      gtk_tree_view_column_set_fixed_width(column, width);
    } else {
      // Automatic: the last one takes what the others leave.
      gtk_tree_view_column_set_resizable(column, TRUE);
      gtk_tree_view_column_set_expand(column, width < 0);
    }
  }
  g_object_set_data(G_OBJECT(cell), kPositionKey, GINT_TO_POINTER(position));
  gtk_tree_view_append_column(table_, column);
  rebind();
}

plat::String MuListGtk::objectValue(GtkTreeView*, int column, int row) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= int(columns().size()))
    return plat::String("");
  return plat::String(cell(row, column).c_str());
}

const char* MuListGtk::cellText(GtkTreeView*, int column, int row) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= int(columns().size())) return "";
  return cell(row, column).c_str();
}

void MuListGtk::willDisplayCell(GtkCellRenderer* renderer, int column, int row) {
  plat::Markup::Style style;
  bool styled = callback() && row < rowCount() &&
                callback()->cellStyle(*this, row, columns()[column].id, style);
  if (!styled) {
    g_object_set(renderer, "attributes", nullptr, "cell-background-set", FALSE, nullptr);
    return;
  }
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  bool selected = gtk_tree_selection_path_is_selected(gtk_tree_view_get_selection(table_), path);
  gtk_tree_path_free(path);
  // A selected row's text takes the theme's selected colour.
  if (selected) style.colour = plat::String();
  ui::AttrString text(cell(row, column).c_str(), style, selected ? nullptr : "contentText");
  g_object_set(renderer, "attributes", text.attributes(), nullptr);
  std::optional<plat::Rgb> background;
  if (style.background) background = ui::colour(style.background.c_str(), "#808080");
  if (background) {
    GdkRGBA rgba;
    ui::colourFromRgb(*background, &rgba);
    g_object_set(renderer, "cell-background-rgba", &rgba, "cell-background-set", TRUE, nullptr);
  } else {
    g_object_set(renderer, "cell-background-set", FALSE, nullptr);
  }
}

void MuListGtk::setValue(int32_t row) {
  Programmatic scope(this);
  GtkTreeSelection* selection = gtk_tree_view_get_selection(table_);
  if (!MuList::shouldSelectRow(row)) {
    gtk_tree_selection_unselect_all(selection);
    return;
  }
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_selection_select_path(selection, path);
  gtk_tree_view_scroll_to_cell(table_, path, nullptr, FALSE, 0, 0);
  gtk_tree_path_free(path);
}

int32_t MuListGtk::value() {
  if (!binding_) return -1;
  std::vector<int> rows = binding_->selectedRows();
  return rows.empty() ? -1 : rows.front();
}

void MuListGtk::insertBlankRow(int32_t index) {
  if (index < 0 || index > rowCount()) index = rowCount();
  MuList::insertBlankRow(index);
  if (binding_ && !filling()) binding_->insertRow(index);
}

void MuListGtk::rowFilled(int32_t row) {
  if (binding_) binding_->insertRow(row);
}

void MuListGtk::deleteRow(int32_t index) {
  if (index < 0 || index >= rowCount()) return;
  MuList::deleteRow(index);
  if (binding_) binding_->removeRow(index);
}

void MuListGtk::deleteAllRows() {
  MuList::deleteAllRows();
  if (binding_) binding_->reloadData();
}

void MuListGtk::scrollToRow(int32_t row) {
  if (row < 0 || row >= rowCount()) return;
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_view_scroll_to_cell(table_, path, nullptr, FALSE, 0, 0);
  gtk_tree_path_free(path);
}

void MuListGtk::refreshRow(int32_t row) {
  if (!binding_) return;
  if (row < 0)
    binding_->reloadData();
  else
    binding_->reloadRow(row);
}

int32_t MuListGtk::textWidth(int32_t height) {
  // Each text cell adds its renderer's padding and the view's separator to
  // the text, which the portable width leaves out.
  int32_t extra = 0;
  gint separator = 0;
  gtk_widget_style_get(GTK_WIDGET(table_), "horizontal-separator", &separator, nullptr);
  for (int32_t i = 0; i < int32_t(columns().size()); ++i) {
    GtkTreeViewColumn* c = gtk_tree_view_get_column(table_, i);
    GList* cells = c ? gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(c)) : nullptr;
    for (GList* l = cells; l; l = l->next) {
      gint xpad = 0;
      gtk_cell_renderer_get_padding(GTK_CELL_RENDERER(l->data), &xpad, nullptr);
      extra += 2 * xpad;
    }
    g_list_free(cells);
    extra += separator;
  }
  return MuList::textWidth(height) + extra;
}

double MuListGtk::contentWidth() {
  // The scrolled window's frame takes a pixel on each side.
  return std::max(0, size().width - 2);
}

double MuListGtk::columnWidth(int32_t position) {
  GtkTreeViewColumn* c = gtk_tree_view_get_column(table_, position);
  if (!c) return 0;
  if (gtk_tree_view_column_get_sizing(c) == GTK_TREE_VIEW_COLUMN_FIXED)
    return gtk_tree_view_column_get_fixed_width(c);
  return gtk_tree_view_column_get_width(c);
}

void MuListGtk::setColumnWidth(int32_t position, double width) {
  GtkTreeViewColumn* c = gtk_tree_view_get_column(table_, position);
  if (!c) return;
  gtk_tree_view_column_set_sizing(c, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_fixed_width(c, std::max(1, int(width)));
}

int MuListGtk::onButton(GtkWidget*, GdkEventButton* event, MuListGtk* self) {
  ui::guarded(listLog, "list click", [&] {
    if (event->button != GDK_BUTTON_PRIMARY) return;
    switch (event->type) {
      case GDK_BUTTON_PRESS:
        self->pressed_ = true;
        self->doublePress_ = false;
        break;
      case GDK_2BUTTON_PRESS:
        self->doublePress_ = true;
        break;
      case GDK_BUTTON_RELEASE:
        if (!self->pressed_) return;
        self->pressed_ = false;
        self->notify(self, self->doublePress_ ? 2 : 1);
        break;
      default:
        break;
    }
  });
  return FALSE;
}

}  // namespace mui
