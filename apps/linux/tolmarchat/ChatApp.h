#pragma once

#include <memory>
#include <string>

#include "ChatPage.h"
#include "OptionsDialog.h"
#include "io/MsgIpc.h"
#include "plat/Configuration.h"

typedef struct _GtkWidget GtkWidget;

namespace io {
class Io;
}
namespace mui {
class MuAboutDialog;
}

namespace tolmarchat {

// The chat window of `qtmchat`: the conversation's page, the field where the
// local user writes, and the channel "ServerUi" to `qtmserverui` on
// descriptor 0, attached once the page is there. Everything shown comes from
// `qtmserverui`; everything written goes back to it. New messages while the
// window is in the background count on its title and set its urgency hint.
class ChatApp : private io::MsgIpc::Callback,
                private io::MsgIpc::Reader,
                private OptionsDialog::Callback {
 public:
  static constexpr int32_t kMaxText = 1024;
  static constexpr int32_t kMaxDocument = 40960;

  explicit ChatApp(io::Io* server);
  ~ChatApp() override;
  ChatApp(const ChatApp&) = delete;
  ChatApp& operator=(const ChatApp&) = delete;

  GtkWidget* window() const { return window_; }
  int unread() const { return unread_; }
  // What "ServerUi" carried of the configuration.
  plat::Configuration& configuration() { return config_; }

  void sendMessage();
  void showOptions();
  void showAbout();
  // The options dialog's OK.
  void optionsAccepted(const plat::Configuration& edited,
                       const plat::Configuration& before) override;
  OptionsDialog* optionsDialog() const { return options_.get(); }

 private:
  void msgIpcShutdown(io::MsgIpc* channel) override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void readOne(const std::string& name, rdr::InStream& in);
  void attach();
  void focusChanged(bool focused);
  void sendFocus();
  void updateTitle();
  void readBack();

  static int onAttachTimer(void* self);
  static void onActive(GtkWidget* window, void* spec, void* self);

  plat::Configuration config_{"ServerUi"};
  io::Io* pending_;  // descriptor 0 until attached
  io::MsgIpc ipc_;
  std::string userName_;
  int unread_ = 0;
  bool focused_ = false;
  GtkWidget* window_ = nullptr;
  GtkWidget* entry_ = nullptr;
  std::unique_ptr<ChatPage> page_;
  std::unique_ptr<OptionsDialog> options_;
  std::unique_ptr<mui::MuAboutDialog> about_;
  unsigned attachTimer_ = 0;
};

}  // namespace tolmarchat
