// The text field and text view wrappers on real GTK widgets, in this
// process, on an X server of its own, driven by xdotool.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "TestFonts.h"
#include "UiSession.h"
#include "plat/Exception.h"
#include "ui/gtk/TableViewDelegate.h"
#include "ui/gtk/TextField.h"
#include "ui/gtk/TextView.h"
#include "ui/gtk/ViewText.h"
#include "ui/pango/AttrStringMarkup.h"

namespace {

using Texts = std::vector<std::string>;

bool display() {
  static bool ok = [] {
    uitest::useTestFonts();
    return uitest::inProcessServer().ok() && gdk_display_get_default();
  }();
  return ok;
}

bool xdotool(const std::string& args) { return uitest::xdotool(uitest::inProcessServer(), args); }

void settle(int ms = 200) {
  uitest::iterateUntil([] { return false; }, ms);
}

// A shown top-level window holding the child, focused as a window manager
// would, destroyed with the holder.
struct TestWindow {
  explicit TestWindow(GtkWidget* child) : widget(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    gtk_window_set_default_size(GTK_WINDOW(widget), 360, 160);
    gtk_window_move(GTK_WINDOW(widget), 30, 30);
    gtk_container_add(GTK_CONTAINER(widget), child);
    gtk_widget_show_all(widget);
  }
  ~TestWindow() { gtk_widget_destroy(widget); }
  bool showAndFocus(GtkWidget* target) {
    if (!uitest::iterateUntil([&] {
          GdkWindow* g = gtk_widget_get_window(widget);
          return g && gdk_window_is_viewable(g);
        }))
      return false;
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XSetInputFocus(x, GDK_WINDOW_XID(gtk_widget_get_window(widget)), RevertToParent, CurrentTime);
    XFlush(x);
    gtk_widget_grab_focus(target);
    return uitest::iterateUntil([&] { return gtk_widget_has_focus(target); });
  }
  GtkWidget* widget;
};

struct FieldEvents : ui::TextFieldDelegate {
  Texts got;
  void textChanged(GtkWidget* c) override {
    got.push_back(std::string("changed ") + gtk_entry_get_text(GTK_ENTRY(c)));
  }
  void editingEnded(GtkWidget* c) override {
    got.push_back(std::string("ended ") + gtk_entry_get_text(GTK_ENTRY(c)));
  }
};

}  // namespace

TEST(TextWrappersUi, TypingIntoATextFieldReportsEachEditAndTheEndOfEditing) {
  ASSERT_TRUE(display()) << "no X server for the test";
  for (bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "secure" : "plain");
    auto field = std::make_unique<ui::TextField>(secure);
    EXPECT_EQ(field->isSecure(), secure);
    EXPECT_EQ(ui::TextField::of(field->widget()), field.get());
    EXPECT_EQ(bool(gtk_entry_get_visibility(field->entry())), !secure);
    FieldEvents events;
    ui::TextFieldDelegateCxx binding(&events, field->entry());
    TestWindow w(field->widget());
    ASSERT_TRUE(w.showAndFocus(field->widget())) << "the field never took the focus";
    ASSERT_TRUE(xdotool("type --delay 20 ab"));
    ASSERT_TRUE(uitest::iterateUntil([&] { return events.got.size() == 2; }))
        << "the typed keys never arrived";
    // Code's texts are no edits.
    ui::setViewText(field->widget(), "set");
    ASSERT_TRUE(xdotool("key End Return"));
    ASSERT_TRUE(uitest::iterateUntil([&] { return events.got.size() == 3; }))
        << "Return never ended the editing";
    EXPECT_EQ(events.got, (Texts{"changed a", "changed ab", "ended set"}));
    // The owner goes first: the binding ends quietly afterwards. A secure
    // field's buffer is emptied (and so wiped) as it goes.
    GtkEntryBuffer* buffer = gtk_entry_get_buffer(field->entry());
    g_object_ref(buffer);
    gtk_container_remove(GTK_CONTAINER(w.widget), field->widget());
    field.reset();
    EXPECT_EQ(gtk_entry_buffer_get_length(buffer), secure ? 0u : 3u);
    g_object_unref(buffer);
  }
}

namespace {

struct ViewEvents : ui::TextView::Callback, ui::TextViewDelegate {
  Texts got;
  bool takeKeys = false;
  bool keep = false;
  bool acceptsFirstResponder(ui::TextView&) override { return true; }
  bool canBecomeKeyView(ui::TextView&) override { return true; }
  bool keyDown(ui::TextView&, const GdkEventKey* e) override {
    got.push_back(std::string("key ") + gdk_keyval_name(e->keyval));
    return takeKeys;
  }
  void linkClicked(const char* url) override { got.push_back(std::string("link ") + url); }
  bool clickedOnLink(ui::TextView*, const char* url, int) override {
    linkClicked(url);
    throw plat::Exception("the delegate failed");  // logged; the click stays handled
  }
  bool keepSelection() override { return keep; }
};

std::string bufferText(GtkTextBuffer* b) {
  GtkTextIter s, e;
  gtk_text_buffer_get_bounds(b, &s, &e);
  char* t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
  std::string r = t;
  g_free(t);
  return r;
}

}  // namespace

TEST(TextWrappersUi, LinksReachTheDelegateAndKeysTheCallbackTakesInsertNothing) {
  ASSERT_TRUE(display()) << "no X server for the test";
  ViewEvents events;
  ui::TextView view(&events, true, false);
  ui::TextViewDelegateCxx binding(&events, &view);
  const ui::AttrStringMarkup text(
      "<div>Read <a href=\"https://example.com/help\">the help</a> first</div>");
  view.setText(text);
  gtk_text_view_set_editable(view.view(), TRUE);
  TestWindow w(view.widget());
  ASSERT_TRUE(w.showAndFocus(view.widget())) << "the view never took the focus";

  // Click the link's middle.
  const std::string& utf8 = text.utf8();
  ASSERT_EQ(text.links().size(), 1u);
  int offset = int(g_utf8_pointer_to_offset(utf8.c_str(), utf8.c_str() + text.links()[0].start));
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_offset(view.textStorage(), &it, offset + 2);
  GdkRectangle r;
  gtk_text_view_get_iter_location(view.view(), &it, &r);
  int wx, wy, ox, oy;
  gtk_text_view_buffer_to_window_coords(view.view(), GTK_TEXT_WINDOW_TEXT, r.x, r.y, &wx, &wy);
  gdk_window_get_origin(gtk_text_view_get_window(view.view(), GTK_TEXT_WINDOW_TEXT), &ox, &oy);
  ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(ox + wx + 2) + " " +
                      std::to_string(oy + wy + r.height / 2)));
  ASSERT_TRUE(xdotool("click 1"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return events.got.size() == 1; }))
      << "the link click never reached the delegate";
  EXPECT_EQ(events.got, (Texts{"link https://example.com/help"}));

  // A key the callback takes inserts nothing; one it leaves does.
  const std::string before = bufferText(view.textStorage());
  events.takeKeys = true;
  ASSERT_TRUE(xdotool("key x"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return events.got.size() == 2; })) << "no key arrived";
  settle();
  EXPECT_EQ(bufferText(view.textStorage()), before);
  events.takeKeys = false;
  ASSERT_TRUE(xdotool("key y"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return bufferText(view.textStorage()) != before; }))
      << "the key the callback left never reached the view";
  EXPECT_EQ(events.got.back(), "key y");

  // While the delegate keeps the selection, selecting changes nothing.
  events.keep = true;
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_offset(view.textStorage(), &a, 0);
  gtk_text_buffer_get_iter_at_offset(view.textStorage(), &b, 4);
  int s0, e0;
  {
    GtkTextIter x, y;
    gtk_text_buffer_get_selection_bounds(view.textStorage(), &x, &y);
    s0 = gtk_text_iter_get_offset(&x);
    e0 = gtk_text_iter_get_offset(&y);
  }
  gtk_text_buffer_select_range(view.textStorage(), &a, &b);
  GtkTextIter x, y;
  gtk_text_buffer_get_selection_bounds(view.textStorage(), &x, &y);
  EXPECT_EQ(gtk_text_iter_get_offset(&x), s0);
  EXPECT_EQ(gtk_text_iter_get_offset(&y), e0);
  events.keep = false;
  gtk_text_buffer_select_range(view.textStorage(), &a, &b);
  EXPECT_TRUE(gtk_text_buffer_get_has_selection(view.textStorage()));
  gtk_container_remove(GTK_CONTAINER(w.widget), view.widget());
}

TEST(TextWrappersUi, APlainLabelViewHasNoPaddingIsNotEditableAndSelectsOnlyWhenAllowed) {
  ASSERT_TRUE(display()) << "no X server for the test";
  for (bool selectable : {false, true}) {
    ui::TextView view(nullptr, selectable, true);
    EXPECT_EQ(view.lineFragmentPadding(), 0.0f);
    EXPECT_FALSE(gtk_text_view_get_editable(view.view()));
    EXPECT_FALSE(gtk_style_context_has_class(gtk_widget_get_style_context(view.widget()),
                                             GTK_STYLE_CLASS_VIEW));
    ui::AttrString text("Some words to wrap in a narrow view", plat::Markup::Style(), nullptr);
    view.setText(text);
    EXPECT_GT(view.heightForWidth(60), view.heightForWidth(1000));
    EXPECT_EQ(view.widthForHeight(0), ui::TextMeasure().lineWidth(text, 0));
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(view.textStorage(), &a, 0);
    gtk_text_buffer_get_iter_at_offset(view.textStorage(), &b, 4);
    gtk_text_buffer_select_range(view.textStorage(), &a, &b);
    EXPECT_EQ(bool(gtk_text_buffer_get_has_selection(view.textStorage())), selectable);
  }
}

TEST(TextWrappersUi, ALongUnbrokenWordIsMeasuredAsTheViewBreaksIt) {
  ASSERT_TRUE(display()) << "no X server for the test";
  const std::string word(90, 'w');
  // Without a paragraph style the view's own wrap mode holds; with one, its tag's.
  for (bool styled : {false, true}) {
    SCOPED_TRACE(styled ? "paragraph style" : "no paragraph style");
    ui::TextView view(nullptr, false, true);
    ui::AttrString text(("Before " + word + " after").c_str(), plat::Markup::Style(), nullptr);
    if (styled) text.setLineBreakMode(ui::LineBreak::kWordWrap);
    view.setText(text);
    TestWindow w(view.widget());
    GtkTextView* v = view.view();
    int shown = 0, width = 0;
    auto laidOut = [&] {
      GtkTextIter end;
      gtk_text_buffer_get_end_iter(view.textStorage(), &end);
      int y = 0, h = 0;
      gtk_text_view_get_line_yrange(v, &end, &y, &h);
      shown = y + h;
      width = gtk_widget_get_allocated_width(view.widget());
      return gtk_widget_get_mapped(view.widget()) && width > 1 && shown > 0;
    };
    ASSERT_TRUE(uitest::iterateUntil(laidOut)) << "the view laid out in its window";
    settle(100);
    laidOut();
    const int lineHeight = ui::TextMeasure().lineHeight(plat::Markup::Style());
    EXPECT_GT(shown, 2 * lineHeight) << "the view breaks the word";
    EXPECT_NEAR(view.heightForWidth(width), shown, 1) << "at width " << width;
  }
}

namespace {

struct Table : ui::TableViewDelegate {
  std::vector<std::string> rows{"alpha", "beta", "gamma"};
  int refused = 2;
  int changes = 0;
  bool shouldEditCell(GtkTreeView*, int, int row) override { return row != refused; }
  bool shouldSelectRow(GtkTreeView*, int row) override { return row != refused; }
  bool allowEmptySelection(GtkTreeView*) override { return false; }
  void selectionChanged(GtkTreeView*) override { ++changes; }
  plat::String toolTipForCell(GtkTreeView*, int, int row) override {
    return plat::String(rows[size_t(row)].c_str());
  }
  int numberOfRows(GtkTreeView*) override { return int(rows.size()); }
  plat::String objectValue(GtkTreeView*, int, int row) override {
    return plat::String(rows[size_t(row)].c_str());
  }
  void setObjectValue(GtkTreeView*, int, int row, const char* value) override {
    rows[size_t(row)] = std::string(value) + "!";
  }
};

std::string cellText(GtkListStore* store, int row) {
  GtkTreeIter it;
  if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store), &it, nullptr, row)) return "<none>";
  char* t = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(store), &it, 0, &t, -1);
  std::string r = t ? t : "";
  g_free(t);
  return r;
}

void selectRow(GtkTreeView* table, int row) {
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(table), path);
  gtk_tree_path_free(path);
}

}  // namespace

TEST(TextWrappersUi, ATableKeepsItsSelectionWhenTheDelegateRefusesAndEditsThroughIt) {
  ASSERT_TRUE(display()) << "no X server for the test";
  Table d;
  GtkWidget* widget = gtk_tree_view_new();
  GtkTreeView* table = GTK_TREE_VIEW(widget);
  GtkCellRenderer* cell = gtk_cell_renderer_text_new();
  gtk_tree_view_append_column(table,
                              gtk_tree_view_column_new_with_attributes("Name", cell, nullptr));
  TestWindow w(widget);
  {
    ui::TableViewDelegateCxx binding(&d, table, 1, false);
    binding.attachCell(GTK_CELL_RENDERER_TEXT(cell), 0, true);
    EXPECT_EQ(cellText(binding.store(), 0), "alpha");
    EXPECT_EQ(cellText(binding.store(), 2), "gamma");
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(table), GTK_SELECTION_MULTIPLE);

    selectRow(table, 1);
    EXPECT_EQ(binding.selectedRows(), std::vector<int>{1});
    EXPECT_EQ(d.changes, 1);
    selectRow(table, 2);  // refused: the whole proposal goes
    EXPECT_EQ(binding.selectedRows(), std::vector<int>{1});
    selectRow(table, 0);
    EXPECT_EQ(binding.selectedRows(), (std::vector<int>{0, 1}));
    EXPECT_EQ(d.changes, 2);
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(table));  // no empty selection
    EXPECT_EQ(binding.selectedRows(), (std::vector<int>{0, 1}));
    EXPECT_EQ(d.changes, 2);

    g_signal_emit_by_name(cell, "edited", "1", "BETA");
    EXPECT_EQ(d.rows[1], "BETA!");
    EXPECT_EQ(cellText(binding.store(), 1), "BETA!");
    g_signal_emit_by_name(cell, "edited", "2", "no");  // not editable there
    EXPECT_EQ(d.rows[2], "gamma");
  }
  // Unbound: the table shows nothing and calls nobody.
  EXPECT_EQ(gtk_tree_view_get_model(table), nullptr);
  g_signal_emit_by_name(cell, "edited", "0", "late");
  EXPECT_EQ(d.rows[0], "alpha");
}
