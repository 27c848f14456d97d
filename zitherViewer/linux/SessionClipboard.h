#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "vwr/CDesktop.h"

namespace vwr {
class CSession;
}

namespace host {

// The desktop's CLIPBOARD selection for one session: a local change goes to
// the session as client cut text, and the server's text becomes the local
// clipboard. The session applies ClientCutText and ServerCutText.
class SessionClipboard : public vwr::Clipboard {
 public:
  explicit SessionClipboard(vwr::CSession* session);
  ~SessionClipboard() override;
  SessionClipboard(const SessionClipboard&) = delete;
  SessionClipboard& operator=(const SessionClipboard&) = delete;

  std::optional<std::string> text() override;
  void setText(const std::string& text) override;

 private:
  static void ownerChanged(GtkClipboard* clipboard, GdkEvent* event, gpointer self);
  static void textArrived(GtkClipboard* clipboard, const gchar* text, gpointer request);
  void localText(const char* text);

  vwr::CSession* session_;
  GtkClipboard* clipboard_;
  gulong ownerChange_ = 0;
  // The text both sides hold as far as this end knows: what came from the
  // server or was last sent there. Seeing it again sends nothing.
  std::optional<std::string> shared_;
  // The local clipboard's text as the last owner change left it.
  std::optional<std::string> local_;
  // Pending text requests hold a weak copy, so an answer after the
  // session's end finds nobody.
  std::shared_ptr<SessionClipboard*> self_;
};

// The session's Zither desktop with the local clipboard installed.
std::unique_ptr<vwr::CDesktop> makeDesktopWithClipboard(vwr::CSession* session);

}  // namespace host
