#pragma once

#include <memory>
#include <string>

#include "rfb/ChatExtension.h"
#include "vwr/CFeature.h"
#include "vwr/CModule.h"
#include "zitherWrapper/ListenerList.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace plat {
class BoolParameter;
}

namespace chat {

// The session window's chat box over the "Chat" extension: "enableChat"
// says whether the box can be used (EnableChat on and the server offers
// "Chat"), "setDesktopName" names the remote desktop in its title, and a
// message from the server asks for the box ("show"). The page's "send"
// goes to the server as a text. The extension has one generation, so
// "enableChat2" stays false and the second generation's channel is not
// served.
class CModuleZitherChat : public vwr::CModule, private rfbext::CChatExtension::Callback {
 public:
  static constexpr const char* kEnableChannel = "com.tessaly.viewer/enableChat";
  static constexpr const char* kChatChannel = "com.tessaly.viewer/chat";
  static constexpr const char* kParam = "EnableChat";

  explicit CModuleZitherChat(vwr::CSession* session);
  ~CModuleZitherChat() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;
  void settingsChanged() override;
  void sessionStarted() override;
  void framebufferUpdated() override;

  // Chat can be used now.
  bool isEnabled() const;

 private:
  // The extension, with a notice when the server starts or stops offering it.
  class Extension : public rfbext::CChatExtension {
   public:
    explicit Extension(CModuleZitherChat* owner) : CChatExtension(owner), owner_(owner) {}
    void peerEnabled(rfb::Connection& conn, const char* name, bool on) override;

   private:
    CModuleZitherChat* owner_;
  };

  void chatMessage(bool local, const std::string& name, const std::string& text) override;
  void chatParticipant(bool joined, const std::string& name) override;
  void registerExtension();
  void sendEnabled();
  void sendDesktopName();
  void sendState();
  void send(const std::string& text);

  plat::BoolParameter& enabled_;
  Extension ext_{this};
  bool up_ = false;
  std::string desktopName_;
  std::unique_ptr<ztw::MultiWindowCallableChannel> enableCh_;
  std::unique_ptr<ztw::MultiWindowCallbackChannel> chatCh_;
  ztw::Subscription created_;
};

// "Chat": a chat module in every session.
class CFeatureZitherChat : public vwr::CFeature {
 public:
  explicit CFeatureZitherChat(vwr::CFeatureMgr* manager) : CFeature("Chat", manager) {}

 protected:
  void createModule(vwr::CSession* session) override;
};

}  // namespace chat
