/*
 * Puts a single-line entry or a wrapping multi-line text view behind a label and answers the
 * toolkit's edit calls for whichever was made. Exactly one of entry_ and view_ is set by the
 * constructor, and the other methods branch on that. User edits of an entry arrive through the
 * delegate and formatter objects, those of a text view through GTK signals, and both end in
 * notify(). Callers count selections in UTF-8 bytes while GTK counts characters, so setSelection()
 * and selection() convert against the current text().
 */
#include "mui/gtk/MuEditGtk.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <climits>

#include "mui/MuCommonHeadless.h"
#include "mui/gtk/MuCommonGtk.h"
#include "ui/gtk/Controls.h"
#include "ui/gtk/ViewText.h"
#include "ui/pango/TextMeasure.h"

namespace mui {

namespace {

// The printable character of the key press being handled, else 0.
uint16_t typedCharacter() {
  // GTK hands out a copy of the event, or null when none is being handled, so it is freed below.
  // An edit made outside a key press yields 0.
  GdkEvent* event = gtk_get_current_event();
  if (!event) return 0;
  uint16_t c = 0;
  if (event->type == GDK_KEY_PRESS) c = ui::singleCharacterOf(&event->key);
  gdk_event_free(event);
  return c >= 32 && c != 127 ? c : 0;
}

}  // namespace

MuEditGtk::MuEditGtk(MuContainer* parent, const char* name, const char* label, uint32_t type,
                     uint32_t editFlags)
    : MuEdit(parent, name, label, type, editFlags) {
  GtkWidget* control;
  if (type == kMultiline) {
    // Held until this goes: the window may destroy it first.
    view_ = GTK_WIDGET(g_object_ref_sink(gtk_text_view_new()));
    buffer_ = GTK_TEXT_BUFFER(g_object_ref(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_))));
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view_), GTK_WRAP_WORD_CHAR);
    // Tab moves the focus on instead of being typed into the text.
    gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(view_), FALSE);
    control = gtk_scrolled_window_new(nullptr, nullptr);
    // No horizontal scrolling: lines wrap at the width given, and only the height scrolls.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(control), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    if (!(editFlags & kBorderless))
      gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(control), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(control), view_);
    gtk_widget_show(view_);
    g_signal_connect(buffer_, "changed", G_CALLBACK(onBufferChanged), this);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(onViewKey), this);
  } else {
    entry_ = std::make_unique<ui::TextField>(type == kPassword);
    control = entry_->widget();
    if (editFlags & kBorderless) gtk_entry_set_has_frame(entry_->entry(), FALSE);
  }
  labelled_ = std::make_unique<LabelledControl>(label, control);
  if (entry_) {
    // The casts are made here because both bases are private, so make_unique could not convert the
    // pointer itself.
    delegate_ = std::make_unique<ui::TextFieldDelegateCxx>(
        static_cast<ui::TextFieldDelegate*>(this), entry_->entry());
    formatter_ = std::make_unique<ui::NSFormatterCxx>(
        static_cast<ui::NSFormatterCxx::Callback*>(this), entry_->entry());
  }
  // The order is left, top, right, bottom: a framed control has -1 above and below, which adds two
  // units wherever heights subtract the insets.
  insets_ = (editFlags & kBorderless) ? Rect{} : Rect{0, -1, 0, -1};
  auto peer = std::make_unique<MuCommonGtk>(this, labelled_->container());
  labelled_->setInsets(peer.get(), insets_);
  setPeer(std::move(peer));
}

// Whatever can call back into this object goes first, then the peer, then the labelled control
// whose container the peer was given. The view and buffer references are dropped last, so both
// pointers stay valid for the disconnects even if the window has already destroyed the view.
MuEditGtk::~MuEditGtk() {
  formatter_.reset();
  delegate_.reset();
  if (view_) {
    g_signal_handlers_disconnect_by_data(buffer_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
  }
  setPeer(nullptr);
  labelled_.reset();
  if (view_) {
    g_object_unref(buffer_);
    g_object_unref(view_);
  }
  // A password entry empties (and so wipes) its buffer as it goes.
  entry_.reset();
}

GtkWidget* MuEditGtk::field() const { return entry_ ? entry_->widget() : view_; }

void MuEditGtk::setText(const char* text) {
  // Keeps onBufferChanged() from reporting a text set by the program as a user's edit.
  setting_ = true;
  if (entry_) {
    ui::setViewText(entry_->widget(), text);
  } else {
    // A length of -1 means the text is null-terminated; null clears the buffer.
    gtk_text_buffer_set_text(buffer_, text ? text : "", -1);
  }
  setting_ = false;
}

// For a multi-line edit the pointer is into multiText_, which the next call overwrites, and
// selection() and setSelection() call this too. Copy the text to keep it.
const char* MuEditGtk::text() {
  if (entry_) return gtk_entry_get_text(entry_->entry());
  GtkTextBuffer* b = buffer_;
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(b, &start, &end);
  gchar* t = gtk_text_buffer_get_text(b, &start, &end, FALSE);
  multiText_ = t;
  g_free(t);
  return multiText_.c_str();
}

void MuEditGtk::setPlaceholder(const char* text) {
  if (entry_) gtk_entry_set_placeholder_text(entry_->entry(), text);
}

void MuEditGtk::setSelection(int32_t start, int32_t length) {
  const char* t = text();
  clampSelection(t, start, length);
  // Bytes to characters: in "aéb", where é takes two bytes, start 1 and length 2 give from 1 and
  // to 2, selecting just the é.
  int from = int(g_utf8_pointer_to_offset(t, t + start));
  int to = int(g_utf8_pointer_to_offset(t, t + start + length));
  if (entry_) {
    gtk_editable_select_region(GTK_EDITABLE(entry_->entry()), from, to);
    return;
  }
  GtkTextBuffer* b = buffer_;
  GtkTextIter a, z;
  gtk_text_buffer_get_iter_at_offset(b, &a, from);
  gtk_text_buffer_get_iter_at_offset(b, &z, to);
  // The first position is the insertion cursor, so the cursor lands at the end of the selection.
  gtk_text_buffer_select_range(b, &z, &a);
}

int32_t MuEditGtk::selection(int32_t* length) {
  int from = 0, to = 0;
  if (entry_) {
    // With nothing selected GTK returns false, and the cursor position serves as both ends, giving
    // length 0.
    if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(entry_->entry()), &from, &to))
      from = to = gtk_editable_get_position(GTK_EDITABLE(entry_->entry()));
  } else {
    GtkTextIter a, z;
    gtk_text_buffer_get_selection_bounds(buffer_, &a, &z);
    from = gtk_text_iter_get_offset(&a);
    to = gtk_text_iter_get_offset(&z);
  }
  const char* t = text();
  // Characters back to bytes: in "é1", characters 1 to 2 become start 2 and length 1.
  const char* a = g_utf8_offset_to_pointer(t, std::min(from, to));
  const char* z = g_utf8_offset_to_pointer(t, std::max(from, to));
  if (length) *length = int32_t(z - a);
  return int32_t(a - t);
}

void MuEditGtk::insertLineFeed() {
  if (view_) gtk_text_buffer_insert_at_cursor(buffer_, "\n", 1);
}

int MuEditGtk::onViewKey(GtkWidget*, GdkEventKey* event, MuEditGtk* self) {
  if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter) return FALSE;
  bool shift = event->state & GDK_SHIFT_MASK;
  // The buffer's change sends the event for the line feed.
  if (shift) {
    self->insertLineFeed();
    return TRUE;
  }
  // Plain Return is the dialog's: its default button.
  MuElement* top = self->root();
  // An edit that is its own root has nobody to pass the key to. The key is consumed either way, so
  // no line feed is typed.
  if (top != self) top->handleActionKey(0, false);
  return TRUE;
}

void MuEditGtk::onBufferChanged(GtkTextBuffer*, MuEditGtk* self) {
  if (!self->setting_) self->notify(self, 0);
}

void MuEditGtk::textChanged(GtkWidget*) { notify(this, 0); }

void MuEditGtk::editingEnded(GtkWidget*) {
  if (endEditing) endEditing->onEndEditing(this);
}

plat::String MuEditGtk::fixText(const char* text, GtkWidget*) { return MuEdit::fixText(text); }

// The typed character goes along with the text; it is 0 when the edit came from something other
// than a printable key.
bool MuEditGtk::isTextValid(const char* text, GtkWidget*) {
  return MuEdit::isTextValid(text, typedCharacter());
}

int32_t MuEditGtk::heightForLines(int32_t lines) {
  ui::TextMeasure measurer(1);
  // Fewer than one line counts as one. With a line height of 17, three lines give 51, plus 2 for a
  // framed edit's insets, making 53; a taller label wins.
  int32_t body =
      measurer.lineHeight(textStyleOf(this)) * std::max(lines, 1) - (insets_.top + insets_.bottom);
  return std::max(labelled_->labelHeight(INT_MAX), body);
}

void MuEditGtk::setSize(Size size) {
  MuElement::setSize(size);
  labelled_->layout();
}

void MuEditGtk::setFocus() { gtk_widget_grab_focus(field()); }

bool MuEditGtk::hasFocus() { return ui::hasFocus(field()); }

int32_t MuEditGtk::textWidth(int32_t) { return labelled_->textWidth(); }

int32_t MuEditGtk::textHeight(int32_t width) {
  int natural = 0;
  gtk_widget_get_preferred_height(labelled_->control(), nullptr, &natural);
  // A scrolled window's natural height need not cover a line of its content, so one line is the
  // floor.
  if (view_) natural = std::max(natural, heightForLines(1));
  natural -= insets_.top + insets_.bottom;
  return std::max({natural, labelled_->labelHeight(width), minimumHeight});
}

void MuEditGtk::setLabelWidths(int32_t labelWidth, int32_t controlWidth) {
  labelled_->setWidths(labelWidth, controlWidth);
}

int32_t MuEditGtk::labelWidth() { return labelled_->labelWidth(); }

// Any state flag at all disables the label and control together.
void MuEditGtk::stateChanged() { labelled_->setEnabled(flags() == 0); }

}  // namespace mui
