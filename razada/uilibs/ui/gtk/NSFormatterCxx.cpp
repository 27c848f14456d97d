/*
 * Intercepts an entry's insert-text and delete-text signals before the entry changes. Each handler
 * works out the whole text the edit would leave and passes it to judge, which lets the signal run
 * on or stops it and may set a corrected text itself. Positions from GTK count characters while
 * the strings are cut at bytes, so byteOffset converts between them.
 */
#include "ui/gtk/NSFormatterCxx.h"

#include <gtk/gtk.h>

#include <cstring>
#include <string>
#include <utility>

#include "plat/LogSrc.h"
#include "ui/Guarded.h"
#include "ui/gtk/ViewText.h"

namespace ui {

namespace {

plat::LogSrc vlog("NSFormatterCxx");

// The byte offset of a character position of a text (-1: its end).
size_t byteOffset(const char* text, int position) {
  const glong length = g_utf8_strlen(text, -1);
  if (position < 0 || position > length) position = static_cast<int>(length);
  return static_cast<size_t>(g_utf8_offset_to_pointer(text, position) - text);
}

}  // namespace

NSFormatterCxx::Callback::~Callback() = default;

NSFormatterCxx::NSFormatterCxx(Callback* callback, GtkEntry* entry)
    : callback_(callback), entry_(entry) {
  g_object_add_weak_pointer(G_OBJECT(entry_), reinterpret_cast<gpointer*>(&entry_));
  insertId_ = g_signal_connect(entry_, "insert-text", G_CALLBACK(onInsert), this);
  deleteId_ = g_signal_connect(entry_, "delete-text", G_CALLBACK(onDelete), this);
}

NSFormatterCxx::~NSFormatterCxx() {
  // If the entry went first, its handlers went with it.
  if (!entry_) return;
  g_signal_handler_disconnect(entry_, insertId_);
  g_signal_handler_disconnect(entry_, deleteId_);
  g_object_remove_weak_pointer(G_OBJECT(entry_), reinterpret_cast<gpointer*>(&entry_));
}

bool NSFormatterCxx::judge(const char* signal, const std::string& proposed, int& cursor) {
  GtkWidget* control = GTK_WIDGET(entry_);
  cursor = -1;
  if (isSettingViewText(control)) return true;
  // The fallback is a null string, which counts as no correction; the fallback of the check below
  // is false, which refuses the edit.
  plat::String fixed = guardedOr(vlog, "Correcting an edit", plat::String(),
                                 [&] { return callback_->fixText(proposed.c_str(), control); });
  if (!fixed || proposed == fixed.get()) {
    if (guardedOr(vlog, "Checking an edit", false,
                  [&] { return callback_->isTextValid(proposed.c_str(), control); }))
      return true;
    g_signal_stop_emission_by_name(entry_, signal);
    return false;
  }
  g_signal_stop_emission_by_name(entry_, signal);
  // A correction back to the text before the edit refuses it.
  if (std::strcmp(fixed.get(), gtk_entry_get_text(entry_)) == 0) return false;
  // gtk_entry_set_text emits both signals itself; without the blocks the correction would be
  // judged again from inside this call.
  g_signal_handler_block(entry_, insertId_);
  g_signal_handler_block(entry_, deleteId_);
  gtk_entry_set_text(entry_, fixed.get());
  g_signal_handler_unblock(entry_, insertId_);
  g_signal_handler_unblock(entry_, deleteId_);
  // In characters. A correction to an empty text gives 0, which the callers still tell apart from
  // -1.
  cursor = static_cast<int>(g_utf8_strlen(fixed.get(), -1));
  return false;
}

void NSFormatterCxx::onInsert(GtkEntry* entry, const char* text, int length, int* position,
                              NSFormatterCxx* self) {
  // Points into the entry's own storage, which a correction replaces, so it is not read after
  // judge. The same holds in onDelete.
  const char* before = gtk_entry_get_text(entry);
  const size_t at = byteOffset(before, *position);
  std::string proposed(before, at);
  proposed.append(text, length < 0 ? std::strlen(text) : static_cast<size_t>(length));
  proposed.append(before + at);
  int cursor = -1;
  // The entry puts its cursor where the position says once the signal
  // returns: at the end of a correction, unmoved after a refusal.
  if (!self->judge("insert-text", proposed, cursor) && cursor >= 0) *position = cursor;
}

void NSFormatterCxx::onDelete(GtkEntry* entry, int start, int end, NSFormatterCxx* self) {
  const char* before = gtk_entry_get_text(entry);
  size_t from = byteOffset(before, start);
  size_t to = byteOffset(before, end);
  if (to < from) std::swap(from, to);
  // Deleting 1 to 3 from "abcd" proposes "ad"; an end of -1 removes everything from the start
  // position on.
  std::string proposed(before, from);
  if (to > from) proposed.append(before + to);
  int cursor = -1;
  // This signal has no position to hand back, so the cursor is moved directly.
  if (!self->judge("delete-text", proposed, cursor) && cursor >= 0)
    gtk_editable_set_position(GTK_EDITABLE(entry), cursor);
}

}  // namespace ui
