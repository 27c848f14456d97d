/*
 * Creates and owns a GTK entry, and passes the user's edits in an entry on to a delegate.
 * TextField leaves a pointer to itself on the widget, which is how of finds the owner again.
 * TextFieldDelegateCxx holds no reference to its entry; a weak reference clears control_ when the
 * entry goes first, so either may be destroyed before the other.
 */
#include "ui/gtk/TextField.h"

#include <gtk/gtk.h>

#include "plat/LogSrc.h"
#include "ui/Guarded.h"
#include "ui/gtk/ViewText.h"

namespace ui {

namespace {

plat::LogSrc fieldLog("TextFieldDelegate");
constexpr const char* kOwnerKey = "ui-text-field";

}  // namespace

TextField::TextField(bool secure) {
  GtkWidget* entry = gtk_entry_new();
  // Takes over the floating reference, so the entry outlives its removal from a container.
  g_object_ref_sink(entry);
  if (secure) {
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
    secure_ = entry;
  } else {
    plain_ = entry;
  }
  g_object_set_data(G_OBJECT(entry), kOwnerKey, this);
}

TextField::~TextField() {
  for (GtkWidget* w : {secure_, plain_}) {
    if (!w) continue;
    // Cleared before the widget is destroyed, so handlers running meanwhile get null from of
    // instead of a half-destroyed owner.
    g_object_set_data(G_OBJECT(w), kOwnerKey, nullptr);
    // GTK zeroes what it deletes from an entry buffer.
    if (w == secure_) gtk_entry_buffer_delete_text(gtk_entry_get_buffer(GTK_ENTRY(w)), 0, -1);
    gtk_widget_destroy(w);
    g_object_unref(w);
  }
}

GtkWidget* TextField::widget() const { return secure_ ? secure_ : plain_; }

GtkEntry* TextField::entry() const { return GTK_ENTRY(widget()); }

TextField* TextField::of(GtkWidget* widget) {
  return widget ? static_cast<TextField*>(g_object_get_data(G_OBJECT(widget), kOwnerKey)) : nullptr;
}

TextFieldDelegate::~TextFieldDelegate() = default;

TextFieldDelegateCxx::TextFieldDelegateCxx(TextFieldDelegate* delegate, GtkEntry* control)
    : cxx_(delegate), control_(control ? GTK_WIDGET(control) : nullptr) {
  if (!control_) return;
  g_object_weak_ref(G_OBJECT(control_), reinterpret_cast<GWeakNotify>(onGone), this);
  g_signal_connect(control_, "changed", G_CALLBACK(onChanged), this);
  g_signal_connect(control_, "activate", G_CALLBACK(onActivate), this);
  g_signal_connect(control_, "focus-out-event", G_CALLBACK(onFocusOut), this);
}

TextFieldDelegateCxx::~TextFieldDelegateCxx() {
  cxx_ = nullptr;
  if (!control_) return;
  // Both the handlers and the weak reference carry this object's address, so both must be removed
  // while the entry still lives.
  g_signal_handlers_disconnect_by_data(control_, this);
  g_object_weak_unref(G_OBJECT(control_), reinterpret_cast<GWeakNotify>(onGone), this);
}

void TextFieldDelegateCxx::onGone(void* data, void*) {
  static_cast<TextFieldDelegateCxx*>(data)->control_ = nullptr;
}

void TextFieldDelegateCxx::onChanged(GtkEntry* entry, TextFieldDelegateCxx* self) {
  if (!self->cxx_ || isSettingViewText(GTK_WIDGET(entry))) return;
  guarded(fieldLog, "textChanged", [&] { self->cxx_->textChanged(GTK_WIDGET(entry)); });
}

void TextFieldDelegateCxx::onActivate(GtkEntry* entry, TextFieldDelegateCxx* self) {
  if (!self->cxx_) return;
  guarded(fieldLog, "editingEnded", [&] { self->cxx_->editingEnded(GTK_WIDGET(entry)); });
}

// Return followed by leaving the entry reports editingEnded twice, so delegates must accept
// repeats. FALSE lets the entry do its own focus handling.
int TextFieldDelegateCxx::onFocusOut(GtkWidget* widget, void*, TextFieldDelegateCxx* self) {
  if (self->cxx_) guarded(fieldLog, "editingEnded", [&] { self->cxx_->editingEnded(widget); });
  return FALSE;
}

}  // namespace ui
