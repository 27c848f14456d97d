/*
 * Shows styled text in a GTK text view, measures it, and reports keys, link clicks and selection
 * changes. TextView owns the widget and keeps its own copy of the text, from which sizes are
 * computed and the height of the focus ring is taken. TextViewDelegateCxx remembers the last
 * accepted selection as two offsets, and puts it back when the delegate wants it kept. It holds
 * the TextView by plain pointer, so the binding must be destroyed first.
 */
#include "ui/gtk/TextView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "plat/LogSrc.h"
#include "ui/Guarded.h"
#include "ui/gtk/ViewText.h"

namespace ui {

namespace {

plat::LogSrc viewLog("TextViewDelegate");
constexpr const char* kOwnerKey = "ui-text-view";

// Offsets count characters, not bytes, and start is never greater than end. With nothing selected
// both are the cursor position.
void selection(GtkTextBuffer* buffer, int& start, int& end) {
  GtkTextIter a, b;
  gtk_text_buffer_get_selection_bounds(buffer, &a, &b);
  start = gtk_text_iter_get_offset(&a);
  end = gtk_text_iter_get_offset(&b);
}

// The cursor lands at start and the other end of the selection at end. Both marks are set, so
// "mark-set" handlers run again before this returns.
void select(GtkTextBuffer* buffer, int start, int end) {
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_offset(buffer, &a, start);
  gtk_text_buffer_get_iter_at_offset(buffer, &b, end);
  gtk_text_buffer_select_range(buffer, &a, &b);
}

// A view that may not be selected collapses every selection made in it.
void onUnselectableMark(GtkTextBuffer* buffer, GtkTextIter*, GtkTextMark* mark, void*) {
  if (mark != gtk_text_buffer_get_insert(buffer) &&
      mark != gtk_text_buffer_get_selection_bound(buffer))
    return;
  int start, end;
  selection(buffer, start, end);
  // Dragging from 3 to 8 collapses to 8. The nested "mark-set" then finds equal ends and stops, so
  // this does not recurse further.
  if (start != end) select(buffer, end, end);
}

}  // namespace

TextView::Callback::~Callback() = default;

TextView::TextView(Callback* callback, bool selectable, bool plainLabel)
    : view_(gtk_text_view_new()), callback_(callback), selectable_(selectable) {
  g_object_ref_sink(view_);
  g_object_set_data(G_OBJECT(view_), kOwnerKey, this);
  GtkTextView* v = view();
  gtk_text_view_set_wrap_mode(v, GTK_WRAP_WORD_CHAR);
  if (plainLabel) {
    gtk_text_view_set_left_margin(v, 0);
    gtk_text_view_set_right_margin(v, 0);
    gtk_text_view_set_editable(v, FALSE);
    gtk_text_view_set_cursor_visible(v, FALSE);
    // Without the "view" style class the theme paints no background.
    gtk_style_context_remove_class(gtk_widget_get_style_context(view_), GTK_STYLE_CLASS_VIEW);
  }
  if (!selectable)
    g_signal_connect(textStorage(), "mark-set", G_CALLBACK(onUnselectableMark), nullptr);
  // The callback is asked once, during construction, and one yes is enough to make the view
  // focusable.
  if (callback_)
    gtk_widget_set_can_focus(
        view_, callback_->acceptsFirstResponder(*this) || callback_->canBecomeKeyView(*this));
  g_signal_connect(view_, "key-press-event", G_CALLBACK(onKeyPress), this);
  // Connected after the default handler, so the ring is painted over the text and not under it.
  g_signal_connect_after(view_, "draw", G_CALLBACK(onDraw), this);
  g_signal_connect(view_, "focus-in-event", G_CALLBACK(onFocusChange), this);
  g_signal_connect(view_, "focus-out-event", G_CALLBACK(onFocusChange), this);
}

TextView::~TextView() {
  g_signal_handlers_disconnect_by_data(view_, this);
  // This handler was connected with null data, so disconnecting by this object's address would not
  // find it.
  g_signal_handlers_disconnect_by_func(textStorage(), reinterpret_cast<void*>(onUnselectableMark),
                                       nullptr);
  g_object_set_data(G_OBJECT(view_), kOwnerKey, nullptr);
  gtk_widget_destroy(view_);
  g_object_unref(view_);
}

GtkTextView* TextView::view() const { return GTK_TEXT_VIEW(view_); }

GtkTextBuffer* TextView::textStorage() const { return gtk_text_view_get_buffer(view()); }

// The copy is complete before text_ is replaced, and the view is filled from text_, so what is
// measured is what is shown.
void TextView::setText(const AttrString& text) {
  AttrString copy;
  copy.append(text);
  text_ = std::move(copy);
  setViewAttributedText(view_, text_);
}

float TextView::lineFragmentPadding() const { return float(gtk_text_view_get_left_margin(view())); }

int TextView::widthForHeight(int height) {
  return measure_.widthForHeight(text_, height, int(lineFragmentPadding()));
}

int TextView::heightForWidth(int width) {
  return measure_.heightForWidth(text_, width, int(lineFragmentPadding()));
}

int TextView::onKeyPress(GtkWidget*, GdkEventKey* event, TextView* self) {
  if (!self->callback_) return FALSE;
  // If keyDown throws, the key counts as not handled and the text view processes it as usual.
  return guardedOr(viewLog, "keyDown", false,
                   [&] { return self->callback_->keyDown(*self, event); });
}

int TextView::onDraw(GtkWidget* widget, void* cr, TextView* self) {
  if (!self->drawFocusRing || !gtk_widget_has_focus(widget)) return FALSE;
  // The ring goes round the text the view shows, not the whole view.
  int width = gtk_widget_get_allocated_width(widget);
  // In a view 100 pixels high, text needing 40 gets a ring of 40, while text needing 160 gets one
  // of 100.
  int height = std::min(gtk_widget_get_allocated_height(widget), self->heightForWidth(width));
  gtk_render_focus(gtk_widget_get_style_context(widget), static_cast<cairo_t*>(cr), 0, 0, width,
                   height);
  return FALSE;
}

void TextView::onFocusChange(GtkWidget* widget, void*, TextView*) { gtk_widget_queue_draw(widget); }

TextViewDelegate::~TextViewDelegate() = default;

// Link clicks of the view, handed to the delegate.
class TextViewDelegateCxx::Links : public plat::Markup::LinkCallback {
 public:
  explicit Links(TextViewDelegateCxx* owner) : owner_(owner) {}
  void onLink(const char* url) override {
    if (!owner_->cxx_) return;
    // A click counts as handled even when the delegate failed.
    guarded(viewLog, "clickedOnLink", [&] { owner_->cxx_->clickedOnLink(owner_->view_, url, -1); });
  }

 private:
  TextViewDelegateCxx* owner_;
};

TextViewDelegateCxx::TextViewDelegateCxx(TextViewDelegate* delegate, TextView* view)
    : cxx_(delegate), view_(view), links_(std::make_unique<Links>(this)) {
  if (!view_) return;
  setLinkCallback(view_->widget(), links_.get());
  // Read before the handlers are connected, so the first change already has a selection to go back
  // to.
  selection(view_->textStorage(), selStart_, selEnd_);
  g_signal_connect(view_->textStorage(), "mark-set", G_CALLBACK(onMarkSet), this);
  // Edits move the marks without telling: the selection is read again after each.
  g_signal_connect_after(view_->textStorage(), "changed", G_CALLBACK(onChanged), this);
}

// With 5 to 9 selected, inserting three characters at the start moves the selection to 8 to 12.
// Without this update a kept selection would be put back at 5 to 9, over other text.
void TextViewDelegateCxx::onChanged(GtkTextBuffer* buffer, TextViewDelegateCxx* self) {
  selection(buffer, self->selStart_, self->selEnd_);
}

TextViewDelegateCxx::~TextViewDelegateCxx() {
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_->textStorage(), this);
    // The view must let go of the callback before links_ is destroyed with this object.
    setLinkCallback(view_->widget(), nullptr);
  }
  cxx_ = nullptr;
}

void TextViewDelegateCxx::onMarkSet(GtkTextBuffer* buffer, void*, void* mark,
                                    TextViewDelegateCxx* self) {
  if (self->restoring_ || (mark != gtk_text_buffer_get_insert(buffer) &&
                           mark != gtk_text_buffer_get_selection_bound(buffer)))
    return;
  // If keepSelection throws, the answer is false and the new selection is accepted.
  bool keep = self->cxx_ && guardedOr(viewLog, "keepSelection", false,
                                      [&] { return self->cxx_->keepSelection(); });
  if (keep) {
    // select sets both marks again; without the flag each would ask the delegate and restore once
    // more, without end. With 2 to 6 remembered, a refused click at 10 returns to 2 to 6 and the
    // stored offsets stay untouched.
    self->restoring_ = true;
    select(buffer, self->selStart_, self->selEnd_);
    self->restoring_ = false;
    return;
  }
  selection(buffer, self->selStart_, self->selEnd_);
}

}  // namespace ui
