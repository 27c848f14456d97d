#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordingCallback.h"
#include "ScriptedRfbServer.h"
#include "io/DgramSwitch.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/Io.h"
#include "qvauth/CAuthUserPasswd.h"
#include "rfb/CCipherNull.h"
#include "rfb/PixelFormat.h"
#include "rfb/Rect.h"
#include "rfb/SecVerifier.h"
#include "vwr/CModule.h"
#include "vwr/CSession.h"
#include "vwr/CSessionCallback.h"

namespace rfbtest {
class V5ServerRole;
}

namespace vwrtest {

using Trace = std::vector<std::string>;

// A module that writes each call of the session into a trace as
// "<name> <call>" and does what the test asks of it.
class RecordingModule : public vwr::CModule {
 public:
  RecordingModule(vwr::CSession* session, const char* name, Trace* trace)
      : CModule(session), name_(name), trace_(trace) {}

  std::function<std::unique_ptr<io::IoConnector>()> connector;
  // The connector of the session's tries whether the server is back.
  std::function<std::unique_ptr<io::IoConnector>()> probe;
  std::function<void()> onConnectionInfo;
  std::function<void()> onServerVersionKnown;
  std::function<bool(const plat::Exception&, rfb::ConnClose&)> onConnectFailed;
  bool allowClose = true;
  int started = 0;

  void connectionChanged(vwr::CConn* conn, bool up) override;
  bool canClose() override;
  void connectionInfo() override;
  void serverVersionKnown() override;
  void sessionStarted() override;
  bool connectFailed(const plat::Exception& error, rfb::ConnClose& reason) override;
  std::unique_ptr<io::IoConnector> makeConnector() override;
  std::unique_ptr<io::IoConnector> makeProbeConnector() override;

 private:
  void note(const std::string& call);
  std::string name_;
  Trace* trace_;
};

// Registers a module for a scope: a failed assertion's early return then
// leaves no destroyed module in the session.
class ModuleRegistration {
 public:
  ModuleRegistration(vwr::CSession& session, vwr::CModule& module)
      : session_(session), module_(module) {
    session_.registerModule(&module_, true);
  }
  ~ModuleRegistration() { session_.registerModule(&module_, false); }
  ModuleRegistration(const ModuleRegistration&) = delete;
  ModuleRegistration& operator=(const ModuleRegistration&) = delete;

 private:
  vwr::CSession& session_;
  vwr::CModule& module_;
};

// The user name and password the test server expects.
class FixedPrompt : public qvauth::UserPasswdPrompt {
 public:
  void ask(qvauth::UserPasswdPromptCallback* cb, bool, bool) override {
    cb->userPasswd("alice", "right");
  }
};

// A verifier that accepts at once, as a user who already decided would.
class AcceptingVerifier : public rfb::SecVerifier {
 public:
  void verify(rfb::Connection&, rfb::SecVerifierCallback* cb) override {
    calls++;
    cb->verified();
  }
  int calls = 0;
};

// A verifier that answers when the test says so.
class LaterVerifier : public rfb::SecVerifier {
 public:
  void verify(rfb::Connection&, rfb::SecVerifierCallback* cb) override { pending = cb; }
  rfb::SecVerifierCallback* pending = nullptr;
};

// What the tests register on a session, as a security module would: type 1
// without exchange, the null suite and the user-name-and-password method.
class TestSecurity {
 public:
  explicit TestSecurity(vwr::CSession& session, rfb::SecVerifier* verifier = nullptr);
  ~TestSecurity();

 private:
  vwr::CSession& session_;
  rfbtest::NoExchangeFactory noExchange_;
  rfb::CCipherNullFactory nullSuite_;
  FixedPrompt prompt_;
  qvauth::CAuthUserPasswdFactory userPasswd_;
};

// A connector that hands over one end of a socket pair, with io flags and,
// when given, a shared datagram socket beside it.
class FdConnector : public io::IoConnectorBase {
 public:
  FdConnector(int fd, std::vector<std::string> flags,
              plat::SharedPtr<io::DgramSwitch> sharedSocket = {})
      : fd_(fd), flags_(std::move(flags)), sharedSocket_(std::move(sharedSocket)) {}
  ~FdConnector() override;

 protected:
  void start() override;
  void cancel() override {}

 private:
  int fd_;
  std::vector<std::string> flags_;
  plat::SharedPtr<io::DgramSwitch> sharedSocket_;
};

std::unique_ptr<io::IoConnector> loopbackConnector(int port);

struct Owner : vwr::CSessionCallback {
  void sessionClosing(vwr::CSession*) override { closing++; }
  void sessionEnded(vwr::CSession*) override { ended++; }
  int closing = 0;
  int ended = 0;
};

// Turns the loop until done answers true or the time is up.
bool runUntil(io::FdSelectManager& loop, const std::function<bool()>& done,
              int32_t timeoutMs = 20000);

// The server's side of a whole handshake from its version line: at versions
// 3 and 4 with type 1, at 5 with the null suite and method 1 (then v5rest
// goes on in version 5's framing). ServerInit names the desktop "scripted".
// Answers the client's version line.
// From version 4 the client's extension messages before ClientInit are
// passed over, and the server offers the extensions named in offers before
// ServerInit.
std::string serveHandshake(rfbtest::ScriptedRfbServer::Peer& peer, int major, int minor,
                           const std::function<void(rfbtest::V5ServerRole&)>& v5rest = nullptr,
                           const std::vector<std::string>& offers = {});
// sent: the version line the server sent; agreed: the version both speak.
// init, when given, answers ClientInit (its body) in place of the version-5
// ServerInit.
void serveV5(
    rfbtest::ScriptedRfbServer::Peer& peer,
    const std::function<void(rfbtest::V5ServerRole&)>& rest = nullptr,
    rfb::Version sent = rfb::Version(5, 0), rfb::Version agreed = rfb::Version(5, 0),
    const std::function<void(rfbtest::V5ServerRole&, const std::vector<uint8_t>&)>& init = nullptr);

// A close reason message in version 5's framing.
void sendV5CloseReason(rfbtest::V5ServerRole& role, const std::string& text, uint8_t code,
                       const std::string& type);

// Reads what the client sends until it closes the connection.
void readUntilClosed(rfbtest::ScriptedRfbServer::Peer& peer);
void readUntilClosed(rfbtest::V5ServerRole& role);

// Reads the client's messages up to its first update request.
void readUntilUpdateRequest(rfbtest::ScriptedRfbServer::Peer& peer);
// Version 3.8 with the server-password challenge (type 2): a wrong answer
// is refused with the reason; the right one is initialised and served up to
// the first update request. True when the password was right.
bool serveVncPassword(rfbtest::ScriptedRfbServer::Peer& peer, const std::string& password,
                      const std::string& refusal);
// The same, answering the pixel format the client asked for last (the
// server's own when it asked for none): the one updates are sent in.
rfb::PixelFormat readFormatUntilUpdateRequest(rfbtest::ScriptedRfbServer::Peer& peer);
// The bytes of a raw rectangle in the client's pixel format, each pixel
// as colour gives it (blue, green, red).
std::vector<uint8_t> picture(const rfb::PixelFormat& pf, const rfb::Rect& r,
                             const std::function<void(int x, int y, uint8_t bgr[3])>& colour);
// A few loop turns, so that transports shut down finish.
void settle(io::FdSelectManager& loop);

}  // namespace vwrtest
