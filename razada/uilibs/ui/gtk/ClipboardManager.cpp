#include "ui/gtk/ClipboardManager.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "plat/LogSrc.h"
#include "ui/Guarded.h"

namespace ui {

namespace {

plat::LogSrc vlog("ClipboardManager");

}  // namespace

// The process's one connection to the clipboard: it counts the copies of
// other programs, keeps the text as last seen and tells the watchers. Made
// on first use and kept, like the GtkClipboard it watches.
class ClipboardHub {
 public:
  static ClipboardHub* get() {
    static ClipboardHub* hub = make();
    return hub;
  }

  uint64_t count() const { return count_; }
  const std::optional<std::string>& text() const { return text_; }
  bool textCurrent() const { return textCount_ == count_; }

  void add(ClipboardManager* m) { managers_.push_back(m); }
  void remove(ClipboardManager* m) {
    managers_.erase(std::remove(managers_.begin(), managers_.end(), m), managers_.end());
  }

  void write(const std::string& text) {
    // What the previous owner held is gone, read or not: nobody hears it
    // now, and an answer still on its way would carry this text.
    ++serial_;
    text_ = text;
    textCount_ = count_;
    for (ClipboardManager* m : managers_) m->lastCount_ = count_;
    gtk_clipboard_set_text(clipboard_, text.data(), static_cast<gint>(text.size()));
  }

 private:
  struct Request {
    ClipboardHub* hub;
    uint64_t serial;
    uint64_t count;
  };

  static ClipboardHub* make() {
    if (!gdk_display_get_default()) return nullptr;
    return new ClipboardHub;
  }

  ClipboardHub() : clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) {
    g_signal_connect(clipboard_, "owner-change", G_CALLBACK(ownerChanged), this);
    // What the clipboard holds already: known, never reported.
    request();
  }

  // Whether a window is one of this process's own; GDK also keeps windows
  // of other programs that it has heard of (the owners of owner changes).
  static bool ours(GdkWindow* window) {
    return window && gdk_window_get_window_type(window) != GDK_WINDOW_FOREIGN;
  }
  static bool oursNow() {
    return ours(
        gdk_selection_owner_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD));
  }

  static void ownerChanged(GtkClipboard*, GdkEvent* event, gpointer self) {
    guarded(vlog, "Clipboard owner change", [&] {
      // This process's own write (a window of ours took the selection).
      if (event && ours(event->owner_change.owner)) return;
      auto* hub = static_cast<ClipboardHub*>(self);
      ++hub->count_;
      hub->request();
    });
  }

  void request() {
    gtk_clipboard_request_text(clipboard_, textArrived, new Request{this, ++serial_, count_});
  }

  static void textArrived(GtkClipboard* clipboard, const gchar* text, gpointer data) {
    std::unique_ptr<Request> r(static_cast<Request*>(data));
    if (!text) {
      // GTK refuses text that is not valid UTF-8; the bytes are asked for
      // as they are, and repaired here.
      gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("UTF8_STRING"),
                                     bytesArrived, r.release());
      return;
    }
    guarded(vlog, "Clipboard text", [&] { r->hub->arrived(*r, text, std::strlen(text)); });
  }

  static void bytesArrived(GtkClipboard*, GtkSelectionData* data, gpointer request) {
    std::unique_ptr<Request> r(static_cast<Request*>(request));
    const gint length = gtk_selection_data_get_length(data);
    const guchar* bytes = gtk_selection_data_get_data(data);
    guarded(vlog, "Clipboard text", [&] {
      if (length > 0 && bytes)
        r->hub->arrived(*r, reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
      else
        r->hub->arrived(*r, nullptr, 0);
    });
  }

  void arrived(const Request& r, const char* text, size_t length) {
    // A later change or write made this answer stale; and the text of a
    // selection this process took meanwhile is its own.
    if (r.serial != serial_ || r.count != count_ || oursNow()) return;
    if (text) text_ = ClipboardManager::validUtf8(text, length);
    if (!text || text_->empty()) text_.reset();
    textCount_ = count_;
    // A manager may stop watching, or go, while another hears the change.
    std::vector<ClipboardManager*> now = managers_;
    for (ClipboardManager* m : now)
      if (std::find(managers_.begin(), managers_.end(), m) != managers_.end() && m->watching_)
        guarded(vlog, "Clipboard change", [&] { m->deliver(count_, text_); });
  }

  GtkClipboard* clipboard_;
  uint64_t count_ = 0;
  uint64_t serial_ = 0;
  std::optional<std::string> text_;
  uint64_t textCount_ = UINT64_MAX;
  std::vector<ClipboardManager*> managers_;
};

ClipboardManager::Callback::~Callback() = default;

ClipboardManager::ClipboardManager(Callback* callback, bool watch) : callback_(callback) {
  ClipboardHub* hub = ClipboardHub::get();
  if (!hub) {
    vlog.error("No display: the clipboard is not available");
    return;
  }
  hub->add(this);
  if (watch) rememberChangeCount();
}

ClipboardManager::~ClipboardManager() {
  if (ClipboardHub* hub = ClipboardHub::get()) hub->remove(this);
}

void ClipboardManager::setWatching(bool watch) {
  ClipboardHub* hub = ClipboardHub::get();
  if (!hub) return;
  if (watch && !watching_) rememberChangeCount();
  watching_ = watch;
}

void ClipboardManager::rememberChangeCount() {
  if (ClipboardHub* hub = ClipboardHub::get()) lastCount_ = hub->count();
}

uint64_t ClipboardManager::changeCount() {
  ClipboardHub* hub = ClipboardHub::get();
  return hub ? hub->count() : 0;
}

void ClipboardManager::checkNow() {
  ClipboardHub* hub = ClipboardHub::get();
  if (hub && hub->textCurrent()) deliver(hub->count(), hub->text());
}

void ClipboardManager::reportCurrent() {
  ClipboardHub* hub = ClipboardHub::get();
  if (!hub || !watching_) return;
  // A count no change reaches: the next delivery is reported.
  lastCount_ = UINT64_MAX;
  if (hub->textCurrent()) deliver(hub->count(), hub->text());
}

void ClipboardManager::deliver(uint64_t count, const std::optional<std::string>& text) {
  if (count == lastCount_) return;
  lastCount_ = count;
  if (!callback_) return;
  if (text)
    callback_->clipboardChanged(static_cast<int>(text->size()), text->c_str());
  else
    callback_->clipboardChanged(0, nullptr);
}

void ClipboardManager::setText(int length, const char* text) {
  ClipboardHub* hub = ClipboardHub::get();
  if (!hub || !text) return;
  const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  hub->write(validUtf8(text, n));
}

std::optional<std::string> ClipboardManager::getText() const {
  ClipboardHub* hub = ClipboardHub::get();
  if (!hub) return std::nullopt;
  return hub->text();
}

std::string ClipboardManager::validUtf8(const char* text, size_t length) {
  const void* nul = std::memchr(text, 0, length);
  if (nul) length = static_cast<size_t>(static_cast<const char*>(nul) - text);
  if (g_utf8_validate(text, static_cast<gssize>(length), nullptr)) return std::string(text, length);
  gchar* fixed = g_utf8_make_valid(text, static_cast<gssize>(length));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

}  // namespace ui
