#include "SessionClipboard.h"

#include <utility>

#include "plat/LogSrc.h"
#include "vwr/CSession.h"
#include "zither/CDesktopSurfacesZither.h"

namespace host {

namespace {

plat::LogSrc vlog("SessionClipboard");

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
    : SessionClipboard(
          [session](int32_t length, const char* text) { session->clientCutText(length, text); }) {}

SessionClipboard::SessionClipboard(Sink sink) : sink_(std::move(sink)), manager_(this, true) {
  // What the clipboard holds already is no copy: it goes when the
  // connection is up (sessionStarted).
  manager_.setWatching(true);
}

SessionClipboard::~SessionClipboard() = default;

std::optional<std::string> SessionClipboard::text() {
  // As last seen: waiting for the owner here would turn the loop (and the
  // session) inside whoever asked.
  return manager_.getText();
}

void SessionClipboard::setText(const std::string& text) {
  // The protocol layer hands over a refused (too long) text as an empty
  // one; the local clipboard keeps what it has.
  if (text.empty()) return;
  const std::string valid = ui::ClipboardManager::validUtf8(text.data(), text.size());
  vlog.debug("server text of %zu bytes to the local clipboard", valid.size());
  shared_ = valid;
  sharedFromServer_ = true;
  manager_.setText(valid);
}

void SessionClipboard::sessionStarted() {
  // A new connection's server holds none of this end's text yet. The text
  // goes once it is known: the owner's answer may still be on its way. The
  // server's own text stays there: it may have copied something newer.
  if (!sharedFromServer_) shared_.reset();
  manager_.reportCurrent();
}

void SessionClipboard::clipboardChanged(int length, const char* text) {
  // Not text (an image, files), or nothing: the server keeps its own.
  if (!text || length <= 0) return;
  const std::string copy(text, static_cast<size_t>(length));
  if (shared_ && *shared_ == copy) return;
  shared_ = copy;
  sharedFromServer_ = false;
  vlog.debug("local clipboard text of %d bytes", length);
  sink_(length, text);
}

std::unique_ptr<vwr::CDesktop> makeDesktopWithClipboard(vwr::CSession* session) {
  return std::make_unique<ClipboardDesktop>(session);
}

}  // namespace host
