#pragma once

#include <optional>
#include <string>

#include "chat/ChatHistory.h"
#include "chat/ChatRender.h"
#include "chat/ChatWindowImpl.h"
#include "io/MsgIpc.h"

namespace plat {
class Clock;
}

namespace chat {

// The server's side of the chat in the status-menu process: reads the
// server's chat messages and participants on the channel "server", keeps
// the history (in memory and in its file) and drives the chat window. The
// local user's messages go back to the server as "ChatMsg".
class SuiChat : public CChatInterface, private io::MsgIpc::Reader {
 public:
  // Texts from the server: a message at most.
  static constexpr int32_t kMaxText = 1024;

  SuiChat(io::MsgIpc* server, const plat::Clock* clock = nullptr);
  // Saves the history.
  ~SuiChat() override;
  SuiChat(const SuiChat&) = delete;
  SuiChat& operator=(const SuiChat&) = delete;

  ChatWindowImpl& window() { return window_; }
  const ChatHistory& history() const { return history_; }

  // A message shown now and, when the settings keep history, kept; a local
  // message has no endpoint.
  void addEntry(const std::string& user, const std::optional<std::string>& endpoint,
                const std::string& text);
  // The history file as the settings say; errors are logged and otherwise
  // ignored (a missing file is no error).
  void loadHistory();
  void saveHistory();

  // CChatInterface.
  void chatRunning(bool running) override;
  void chatFocus(bool focused) override;
  void localMessage(const std::string& user, const std::string& text) override;

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void readOne(const char* name, rdr::InStream& in);
  int64_t now() const;
  void sendByte(const char* name, bool on);

  io::MsgIpc* server_;
  const plat::Clock* clock_;
  ChatWindowImpl window_;
  ChatHistory history_;
  bool firstStart_ = true;
};

}  // namespace chat
