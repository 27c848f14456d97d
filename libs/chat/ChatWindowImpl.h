#pragma once

#include <functional>
#include <memory>
#include <string>

#include "chat/ChatHistory.h"
#include "chat/ChatRender.h"
#include "io/MsgIpc.h"

namespace io {
class Io;
}

namespace chat {

// The chat window program `qtmchat`, driven over the channel "ChatIpc" on a
// socket pair whose other end is the program's descriptors 0 and 1. It runs
// while the channel has a connection. What the window shows comes from here
// as display commands; what the local user types comes back.
class ChatWindowImpl : public ChatRender, private io::MsgIpc::Callback, private io::MsgIpc::Reader {
 public:
  static constexpr const char* kProgram = "qtmchat";
  // Texts from the window: a message at most, a configuration document at most.
  static constexpr int32_t kMaxText = 1024;
  static constexpr int32_t kMaxDocument = 40960;

  // Starts the window program and answers this end of its socket pair.
  using Launcher = std::function<io::Io*()>;

  explicit ChatWindowImpl(CChatInterface* owner);
  ~ChatWindowImpl() override;
  ChatWindowImpl(const ChatWindowImpl&) = delete;
  ChatWindowImpl& operator=(const ChatWindowImpl&) = delete;

  void setHistory(ChatHistory* history) { history_ = history; }
  // Tests start something else than the program.
  void setLauncher(Launcher launcher) { launcher_ = std::move(launcher); }
  // Starts the window when it is not running, then brings it to the top.
  void show();
  bool running() const { return ipc_.isConnected(); }
  // Running and past its "running": display commands go to it.
  bool showing() const { return running_ && ipc_.isConnected(); }
  ChatRender& renderer() { return *this; }
  ChatColours& colours() { return colours_; }

  // Within a batch: the key takes a colour, or gives its colour back.
  void giveColour(const std::string& key);
  void takeColour(const std::string& key);

  // ChatRender.
  void setColour(const std::string& key, const Colour& colour) override;
  void addTime(const std::string& text, const Colour& colour) override;
  void addMessage(const std::string& key, const std::string& name, const std::string& text,
                  const Colour& colour) override;
  void beginBatch() override;
  void endBatch() override;

  // The path of the window program: beside this program, else in the
  // server's install folder; empty when neither holds it.
  static std::string findProgram();

 private:
  void msgIpcShutdown(io::MsgIpc* channel) override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void readOne(const char* name, rdr::InStream& in);
  void launch();
  void endMsg();
  void applyOptions(const char* newDocument, const char* oldDocument);

  CChatInterface* owner_;
  ChatHistory* history_ = nullptr;
  ChatColours colours_;
  io::MsgIpc ipc_;
  Launcher launcher_;
  int batch_ = 0;
  bool running_ = false;
};

}  // namespace chat
