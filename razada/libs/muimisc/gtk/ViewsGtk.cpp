/*
 * Runs the list and tree views on GTK: painting, focus, typing, drag images, the tree's tooltips
 * and renaming in the list. A key goes to the view's handleKey() first and is tried as a typed
 * character only if that declines it. A rename starts in beginEdit(), which lays one reusable
 * entry over the current label; Escape, the end of editing and a resize all finish it through
 * endEdit(), and endEditText() reads the entry back. While focus moves between view and entry,
 * focusingEditor_ and focusOverride_ keep the list's idea of its focus steady.
 */
#include "muimisc/gtk/ViewsGtk.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "mui/MuContainer.h"
#include "mui/gtk/MuCommonGtk.h"
#include "plat/LogSrc.h"
#include "ui/Guarded.h"
#include "ui/gtk/Controls.h"
#include "ui/gtk/ViewText.h"

namespace muimisc {

namespace {

plat::LogSrc viewsLog("ListViewImpl");

mui::Rect fromRfb(const rfb::Rect& r) { return {r.tl.x, r.tl.y, r.br.x, r.br.y}; }

// The part of the view in the rectangle as an image of its size.
template <class Paint>
ui::SurfaceImage imageOf(const mui::Rect& r, Paint&& paint) {
  // An empty rectangle still gives an image of one pixel by one.
  int w = std::max(1, r.right - r.left), h = std::max(1, r.bottom - r.top);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  // The painter draws in view coordinates, so the origin is shifted: for {10, 50, 110, 70} the
  // image is 100 by 20 and the view's point (10, 50) lands on its pixel (0, 0).
  cairo_translate(cr, -r.left, -r.top);
  paint(cr);
  cairo_destroy(cr);
  ui::SurfaceImage image(s, {w, h});
  cairo_surface_destroy(s);
  return image;
}

// Gives 0 for keys that stand for no character, such as the arrows; both keyDown() methods take 0
// as nothing to type.
uint32_t characterOf(uint32_t keysym) { return gdk_keyval_to_unicode(keysym); }

}  // namespace

ListViewImplGtk::ListViewImplGtk(mui::MuContainer* parent, const char* name, ListViewModel* model,
                                 bool editable)
    : ListViewImpl(parent, name, model, editable),
      view_(&viewCallback_, this, this, this),
      overlay_(gtk_overlay_new()) {
  gtk_container_add(GTK_CONTAINER(overlay_), view_.widget());
  gtk_widget_show(view_.widget());
  // The peer gets the overlay, not the view, so that the list and the entry above it are placed as
  // one widget. The view inside is therefore shown separately above.
  setPeer(std::make_unique<mui::MuCommonGtk>(this, overlay_));
}

ListViewImplGtk::~ListViewImplGtk() {
  // The delegate was made over the editor's entry, so it goes while the entry and the overlay
  // around it still exist.
  editorDelegate_.reset();
  setPeer(nullptr);
}

void ListViewImplGtk::setDragTypes(const char* sourceType,
                                   const std::vector<std::string>& accepted) {
  ListViewImpl::setDragTypes(sourceType, accepted);
  view_.enableDragDrop(sourceType, accepted);
}

bool ListViewImplGtk::hasFocus() {
  // Inside focusChanged() the override holds the state being announced, and it wins over what the
  // widgets report. At other times it is -1 and focus in either the view or the entry counts as
  // the list's.
  if (focusOverride_ == 0 || focusOverride_ == 1) return focusOverride_;
  return view_.hasFocus() || (editor_ && gtk_widget_has_focus(editor_->widget()));
}

void ListViewImplGtk::setFocus() {
  if (view_.widget()) gtk_widget_grab_focus(view_.widget());
}

void ListViewImplGtk::setToolTip(const char* text) { view_.setToolTip(text); }

// The view itself, not the overlay around it.
void ListViewImplGtk::invalidate(mui::Rect r) {
  view_.invalidate(rfb::Rect(r.left, r.top, r.right, r.bottom));
}

void ListViewImplGtk::setSize(mui::Size size) {
  ListViewImpl::setSize(size);
  // The entry's margins and width were worked out from the label's old rectangle, so an open edit
  // ends before the rows are laid out anew.
  endEdit(false);
  relayout();
}

void ListViewImplGtk::beginEdit() {
  ListViewLayout* l = listLayout();
  if (!l || current() < 0) return;
  // The entry is built on the first rename and then only hidden and shown, so its key handler is
  // connected just once.
  if (!editor_) {
    editor_ = std::make_unique<ui::TextField>(false);
    editorDelegate_ = std::make_unique<ui::TextFieldDelegateCxx>(this, editor_->entry());
    gtk_widget_set_halign(editor_->widget(), GTK_ALIGN_START);
    gtk_widget_set_valign(editor_->widget(), GTK_ALIGN_START);
    g_signal_connect(editor_->widget(), "key-press-event", G_CALLBACK(onEditorKey), this);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), editor_->widget());
  }
  GtkWidget* entry = editor_->widget();
  mui::Rect r = l->labelRectOf(current());
  int natural = 0;
  gtk_widget_get_preferred_height(entry, nullptr, &natural);
  gtk_widget_set_margin_start(entry, r.left);
  // Centres the entry on the label even when it is the taller one: with a label from 40 to 60 and
  // a natural height of 30, the margin is 40 + (20 - 30) / 2 = 35, which leaves 5 pixels over on
  // each side.
  gtk_widget_set_margin_top(entry, r.top + (r.bottom - r.top - natural) / 2);
  gtk_widget_set_size_request(entry, r.right - r.left, -1);
  float align = l->labelAlignment() == 1 ? 0.5f : l->labelAlignment() == 2 ? 1.0f : 0.0f;
  gtk_entry_set_alignment(editor_->entry(), align);
  // Plain text both ways: the name is never read as markup.
  editorOriginal_ = model()->itemText(current()).value_or(std::string());
  ui::setViewText(entry, editorOriginal_.c_str());
  gtk_widget_show(entry);
  // The view can lose the focus before the entry counts as focused; the flag lets focusChanged()
  // recognise that moment too.
  focusingEditor_ = true;
  gtk_widget_grab_focus(entry);
  focusingEditor_ = false;
  invalidateItem(current());
}

std::optional<std::string> ListViewImplGtk::endEditText() {
  // With no edit open there is nothing to return, which also covers a second call after the entry
  // has been hidden.
  if (!editor_ || !gtk_widget_get_visible(editor_->widget())) return std::nullopt;
  std::string text = gtk_entry_get_text(editor_->entry());
  gtk_widget_hide(editor_->widget());
  setFocus();
  invalidateItem(current());
  // Unchanged text gives nullopt, so the caller can tell it from a new name; an entry emptied by
  // the user still comes back as an empty string.
  if (text == editorOriginal_) return std::nullopt;
  return text;
}

void ListViewImplGtk::editingEnded(GtkWidget*) { endEdit(false); }

// TRUE stops the signal before the entry handles Escape itself, and other keys get FALSE and go on
// to it. The body runs in guardedOr() because an exception must not pass through GTK's C frames.
int ListViewImplGtk::onEditorKey(GtkWidget*, void* event, ListViewImplGtk* self) {
  return ui::guardedOr(viewsLog, "editor key", FALSE, [&]() -> int {
    if (reinterpret_cast<GdkEventKey*>(event)->keyval != GDK_KEY_Escape) return FALSE;
    self->endEdit(true);
    return TRUE;
  });
}

bool ListViewImplGtk::ViewCallback::focusChanged(ui::CustomView&, bool gained) {
  // The editor taking the focus from the view is no focus change.
  if (!gained &&
      (list->focusingEditor_ || (list->editor_ && gtk_widget_is_focus(list->editor_->widget()))))
    return true;
  // The base class may ask hasFocus() during the call, so the answer is pinned to the new state;
  // both ways out put -1 back, or the list would report this state for good.
  list->focusOverride_ = gained ? 1 : 0;
  try {
    list->ListViewImpl::focusChanged(gained);
  } catch (...) {
    list->focusOverride_ = -1;
    throw;
  }
  list->focusOverride_ = -1;
  return true;
}

void ListViewImplGtk::ViewCallback::draw(ui::CustomView&, cairo_t* cr, const rfb::Rect& rect) {
  list->paint(cr, fromRfb(rect));
}

bool ListViewImplGtk::ViewCallback::keyDown(ui::CustomView&, const ui::KeyEvent& event) {
  if (list->handleKey(event.keysym)) return true;
  uint32_t c = characterOf(event.keysym);
  // Ctrl+A also maps to a character, so the modifiers are tested to leave shortcuts to others;
  // plain "a" reaches typeChar() as 0x61.
  return c && !(event.modifiers & (ui::KeyEvent::kControl | ui::KeyEvent::kAlt)) &&
         list->typeChar(c);
}

void ListViewImplGtk::dragImage(int32_t item, ui::SurfaceImage& image, plat::Point& offset,
                                const plat::Point*) {
  ListViewLayout* l = listLayout();
  // Without a layout or a valid item, image and offset stay as the caller set them.
  if (!l || item < 0) return;
  mui::Rect r = l->itemRect(item);
  image = imageOf(r, [&](cairo_t* cr) { paint(cr, r); });
  // The offset is the middle of the image wherever the press was: a row of 200 by 20 gives {100,
  // 10}.
  offset = {(r.right - r.left) / 2, (r.bottom - r.top) / 2};
}

TreeViewGtk::TreeViewGtk(mui::MuContainer* parent, const char* name, TreeView::Callback* callback,
                         int32_t mode)
    : TreeView(parent, name, callback, mode), view_(&viewCallback_, this, this, this) {
  setPeer(std::make_unique<mui::MuCommonGtk>(this, view_.widget()));
  toolTips_ = std::make_unique<ui::ToolTipUtil>(this, view_.widget());
}

TreeViewGtk::~TreeViewGtk() {
  toolTips_.reset();
  setPeer(nullptr);
}

void TreeViewGtk::setDragTypes(const char* sourceType, const std::vector<std::string>& accepted) {
  TreeView::setDragTypes(sourceType, accepted);
  view_.enableDragDrop(sourceType, accepted);
}

void TreeViewGtk::refresh() {
  TreeView::refresh();
  // toolTips_ is empty until the constructor's last line and again once the destructor has begun,
  // so a refresh at those times leaves it out.
  if (toolTips_) toolTips_->refresh();
}

plat::String TreeViewGtk::toolTipText(int i) {
  // A row without a tooltip and an index out of range both give an empty string.
  if (i < 0 || i >= rowCount() || !row(i).tooltip) return plat::String();
  return plat::String(row(i).tooltip->c_str());
}

ui::ToolTipUtil::ItemRect TreeViewGtk::toolTipRect(int i) {
  if (i < 0 || i >= rowCount()) return {};
  mui::Rect r = rowRect(i);
  return {r.left, r.top, r.right, r.bottom};
}

bool TreeViewGtk::ViewCallback::focusChanged(ui::CustomView&, bool) {
  // Only the selected row is painted again on a focus change; with no selection nothing is.
  if (tree->selected() >= 0) tree->invalidate(tree->rowRect(tree->selected()));
  return true;
}

void TreeViewGtk::ViewCallback::draw(ui::CustomView&, cairo_t* cr, const rfb::Rect& rect) {
  tree->paint(cr, fromRfb(rect));
}

bool TreeViewGtk::ViewCallback::keyDown(ui::CustomView&, const ui::KeyEvent& event) {
  if (tree->handleKey(event.keysym)) return true;
  uint32_t c = characterOf(event.keysym);
  return c && tree->typeChar(c);
}

void TreeViewGtk::dragImage(int32_t i, ui::SurfaceImage& image, plat::Point& offset,
                            const plat::Point*) {
  if (i < 0 || i >= rowCount()) return;
  mui::Rect r = rowRect(i);
  image = imageOf(r, [&](cairo_t* cr) { paint(cr, r); });
  offset = {(r.right - r.left) / 2, (r.bottom - r.top) / 2};
}

}  // namespace muimisc
