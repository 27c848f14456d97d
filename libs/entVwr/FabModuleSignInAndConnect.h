#pragma once

#include <cstdint>
#include <memory>

#include "entVwr/AbModule.h"
#include "hostedremoteaccess/AbHosted.h"
#include "io/MsgIpc.h"
#include "vwr/ServerRec.h"

namespace entVwr {

class FabModuleHosted;

// Reads "signInAndConnect" (text8: a server) from the address-book pipe and
// connects to that server once the person has signed in afresh. A signed-in
// account is signed out first, but only once the person has said yes in the
// main window: a link is someone else's text. It is the application's link
// handler too (AbApp::setLinkHandler), for the link of a launch that became
// the address book.
class FabModuleSignInAndConnect : public AbModule,
                                  private io::MsgIpc::Reader,
                                  private hostedremoteaccess::SignInChangedListener {
 public:
  enum State : uint32_t { kIdle = 0, kWaitSignIn = 1, kWaitSignOut = 2, kAskSignOut = 3 };

  FabModuleSignInAndConnect(AbApp* app, FabModuleHosted* hosted);
  ~FabModuleSignInAndConnect() override;

  State state() const { return state_; }
  const vwr::ServerRecPtr& pending() const { return pending_; }

  // The message's payload read; throws plat::Exception for a server text
  // that is no valid Host.
  void signInAndConnect(const char* server);
  // The record to connect after the sign-in (the caller's own copy, which
  // is never saved).
  void signInAndConnect(const vwr::ServerRecPtr& record);

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void signInChanged(bool signedIn) override;
  void signOutAnswered(bool yes);

  FabModuleHosted* hosted_;
  hostedremoteaccess::AbHosted& account_;
  // The page's answer comes later: it counts only while this lives and for
  // the latest question.
  std::shared_ptr<uint64_t> question_ = std::make_shared<uint64_t>(0);
  vwr::ServerRecPtr pending_;
  State state_ = kIdle;
};

}  // namespace entVwr
