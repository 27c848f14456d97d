#include "SessionClipboard.h"

#include <cstring>

#include "plat/LogSrc.h"
#include "vwr/CSession.h"
#include "zither/CDesktopSurfacesZither.h"

namespace host {

namespace {

plat::LogSrc vlog("SessionClipboard");

// The server's text as GTK must have it: valid UTF-8 up to the first NUL.
std::string validUtf8(const std::string& text) {
  const size_t nul = text.find('\0');
  const std::string cut = nul == std::string::npos ? text : text.substr(0, nul);
  if (g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr)) return cut;
  gchar* fixed = g_utf8_make_valid(cut.data(), static_cast<gssize>(cut.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

class ClipboardDesktop : public vwr::CDesktopSurfacesZither {
 public:
  explicit ClipboardDesktop(vwr::CSession* session)
      : CDesktopSurfacesZither(session), clipboard_(session) {
    setClipboard(&clipboard_);
  }
  ~ClipboardDesktop() override { setClipboard(nullptr); }

 private:
  SessionClipboard clipboard_;
};

}  // namespace

SessionClipboard::SessionClipboard(vwr::CSession* session)
    : session_(session),
      clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)),
      self_(std::make_shared<SessionClipboard*>(this)) {
  ownerChange_ = g_signal_connect(clipboard_, "owner-change", G_CALLBACK(ownerChanged), this);
  // What the clipboard holds already; the session is not connected yet, so
  // nothing goes out.
  ownerChanged(clipboard_, nullptr, this);
}

SessionClipboard::~SessionClipboard() {
  if (ownerChange_) g_signal_handler_disconnect(clipboard_, ownerChange_);
}

std::optional<std::string> SessionClipboard::text() {
  // Kept from the last owner change: waiting for the owner here would turn
  // the loop (and the session) inside whoever asked.
  return local_;
}

void SessionClipboard::setText(const std::string& text) {
  // The protocol layer hands over a refused (too long) text as an empty
  // one; the local clipboard keeps what it has.
  if (text.empty()) return;
  const std::string valid = validUtf8(text);
  vlog.debug("server text of %zu bytes to the local clipboard", valid.size());
  // Set first, so that the owner change this causes finds nothing new.
  shared_ = valid;
  local_ = valid;
  gtk_clipboard_set_text(clipboard_, valid.data(), static_cast<gint>(valid.size()));
}

void SessionClipboard::ownerChanged(GtkClipboard* clipboard, GdkEvent*, gpointer self) {
  auto* me = static_cast<SessionClipboard*>(self);
  gtk_clipboard_request_text(clipboard, textArrived,
                             new std::weak_ptr<SessionClipboard*>(me->self_));
}

void SessionClipboard::textArrived(GtkClipboard*, const gchar* text, gpointer request) {
  std::unique_ptr<std::weak_ptr<SessionClipboard*>> weak(
      static_cast<std::weak_ptr<SessionClipboard*>*>(request));
  if (std::shared_ptr<SessionClipboard*> me = weak->lock()) (*me)->localText(text);
}

void SessionClipboard::localText(const char* text) {
  // Not text (an image, files), or nothing: the server keeps its own.
  if (!text || !text[0]) {
    local_.reset();
    return;
  }
  local_ = text;
  if (shared_ && *shared_ == text) return;
  shared_ = text;
  vlog.debug("local clipboard text of %zu bytes", std::strlen(text));
  session_->clientCutText(static_cast<int32_t>(std::strlen(text)), text);
}

std::unique_ptr<vwr::CDesktop> makeDesktopWithClipboard(vwr::CSession* session) {
  return std::make_unique<ClipboardDesktop>(session);
}

}  // namespace host
