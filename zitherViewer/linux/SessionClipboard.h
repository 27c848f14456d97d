#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/gtk/ClipboardManager.h"
#include "vwr/CDesktop.h"

namespace vwr {
class CSession;
}

namespace host {

// The desktop's CLIPBOARD selection for one session: a copy by another
// program, and what the selection holds when a connection is up, go to the
// session as client cut text, and the server's text
// becomes the local clipboard. The session applies ClientCutText and
// ServerCutText. It goes through the process's clipboard manager, so the
// text it writes is never taken for a local copy, here or by any other
// watcher of the process.
class SessionClipboard : public vwr::Clipboard, private ui::ClipboardManager::Callback {
 public:
  // Where a local copy goes: the session's client cut text.
  using Sink = std::function<void(int32_t length, const char* text)>;

  explicit SessionClipboard(vwr::CSession* session);
  explicit SessionClipboard(Sink sink);
  ~SessionClipboard() override;
  SessionClipboard(const SessionClipboard&) = delete;
  SessionClipboard& operator=(const SessionClipboard&) = delete;

  std::optional<std::string> text() override;
  void setText(const std::string& text) override;
  void sessionStarted() override;

 private:
  void clipboardChanged(int length, const char* text) override;

  Sink sink_;
  ui::ClipboardManager manager_;
  // The text both sides hold as far as this end knows: what came from the
  // server or was last sent there. Seeing it again sends nothing.
  std::optional<std::string> shared_;
  // Whether shared_ came from the server: a new connection does not get it.
  bool sharedFromServer_ = false;
};

// The session's Zither desktop with the local clipboard installed.
std::unique_ptr<vwr::CDesktop> makeDesktopWithClipboard(vwr::CSession* session);

}  // namespace host
