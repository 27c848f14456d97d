#include "SessionFixture.h"

#include <unistd.h>

#include <cstdio>

#include "MemIo.h"
#include "V5ServerRole.h"
#include "io/FdIo.h"
#include "io/TcpConnector.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "qvauth/AuthOffers.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/MsgTypes.h"
#include "rfb/PixelCopy.h"
#include "rfb/PixelFormat.h"
#include "vwr/CConn.h"

namespace vwrtest {

void RecordingModule::note(const std::string& call) { trace_->push_back(name_ + " " + call); }

void RecordingModule::connectionChanged(vwr::CConn* conn, bool up) { note(up ? "up" : "down"); }

bool RecordingModule::canClose() {
  note(allowClose ? "canClose yes" : "canClose no");
  return allowClose;
}

void RecordingModule::connectionInfo() {
  note("connectionInfo");
  if (onConnectionInfo) onConnectionInfo();
}

void RecordingModule::serverVersionKnown() {
  note("serverVersionKnown");
  if (onServerVersionKnown) onServerVersionKnown();
}

void RecordingModule::sessionStarted() {
  started++;
  note("sessionStarted");
}

bool RecordingModule::connectFailed(const plat::Exception& error, rfb::ConnClose& reason) {
  note(std::string("connectFailed ") + reason.type());
  return onConnectFailed ? onConnectFailed(error, reason) : false;
}

std::unique_ptr<io::IoConnector> RecordingModule::makeConnector() {
  note("makeConnector");
  return connector ? connector() : nullptr;
}

std::unique_ptr<io::IoConnector> RecordingModule::makeProbeConnector() {
  return probe ? probe() : nullptr;
}

TestSecurity::TestSecurity(vwr::CSession& session, rfb::SecVerifier* verifier)
    : session_(session), nullSuite_(verifier), userPasswd_(&session.authFactories(), &prompt_) {
  session.secTypeFactories().registerFactory(1, &noExchange_);
  session.cipherFactories().registerFactory(rfb::CCipherNull::kSuite, &nullSuite_);
}

TestSecurity::~TestSecurity() {
  session_.secTypeFactories().unregisterFactory(&noExchange_);
  session_.cipherFactories().unregisterFactory(&nullSuite_);
}

FdConnector::~FdConnector() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// A byte stream with a shared datagram socket beside it, as SCTP over UDP
// offers one.
class FdIoWithSocket : public io::FdIo {
 public:
  FdIoWithSocket(int fd, plat::SharedPtr<io::DgramSwitch> sw)
      : FdIo(fd, true), sw_(std::move(sw)) {}
  plat::SharedPtr<io::DgramSwitch> dgramSwitch() override { return sw_; }

 private:
  plat::SharedPtr<io::DgramSwitch> sw_;
};

}  // namespace

void FdConnector::start() {
  std::unique_ptr<io::FdIo> io = sharedSocket_
                                     ? std::make_unique<FdIoWithSocket>(fd_, sharedSocket_)
                                     : std::make_unique<io::FdIo>(fd_, true);
  fd_ = -1;
  for (const std::string& f : flags_) io->setFlag(f.c_str());
  notifyConnected(io.release());
}

std::unique_ptr<io::IoConnector> loopbackConnector(int port) {
  return std::make_unique<io::TcpConnector>("127.0.0.1", port);
}

bool runUntil(io::FdSelectManager& loop, const std::function<bool()>& done, int32_t timeoutMs) {
  const int64_t end = plat::monotonicNow() + int64_t(timeoutMs) * plat::kTicksPerMs;
  while (!done()) {
    if (plat::monotonicNow() > end) return false;
    loop.runOnce(20);
  }
  return true;
}

std::string serveHandshake(rfbtest::ScriptedRfbServer::Peer& peer, int major, int minor,
                           const std::function<void(rfbtest::V5ServerRole&)>& v5rest,
                           const std::vector<std::string>& offers) {
  peer.sendVersion(major, minor);
  const std::string line = peer.readVersionLine();
  if (line == "RFB 005.000\n") {
    serveV5(peer, v5rest, rfb::Version(major, minor));
    return line;
  }
  if (std::sscanf(line.c_str(), "RFB %3d.%3d", &major, &minor) != 2)
    throw plat::ExceptionFmt("bad version line %s", line.c_str());
  uint32_t chosen = peer.offerTypes({1});
  if (chosen != 1) throw plat::ExceptionFmt("client chose %u", chosen);
  if (!(major == 3 && minor < 8)) peer.securityResult(0);
  peer.startFraming();
  if (major >= 4) {
    // The user agent and the enable messages come first: as many as the
    // session's modules registered extensions.
    for (;;) {
      rfbtest::ClientRecord r = peer.readClientMessage();
      if (r.type == rfb::msgTypeClientInit) break;
      if (r.type != rfb::msgTypeExtensionEnable && r.type != rfb::msgTypeExtensionMsg)
        throw plat::ExceptionFmt("expected ClientInit, got %s", r.describe().c_str());
    }
    peer.offerExtensions(offers);
  } else {
    peer.readClientInit();
  }
  peer.serverInit(640, 480, rfb::PixelFormat::rgb888(), "scripted");
  return line;
}

void serveV5(rfbtest::ScriptedRfbServer::Peer& peer,
             const std::function<void(rfbtest::V5ServerRole&)>& rest, rfb::Version sent,
             rfb::Version agreed,
             const std::function<void(rfbtest::V5ServerRole&, const std::vector<uint8_t>&)>& init) {
  rfbtest::V5ServerRole role(peer.socketIn(), peer.socketOut());
  rfbtest::V5ServerRole::Offer offer = role.readOffer();
  role.choose(offer, rfb::CCipherNull::kSuite, agreed, sent);
  role.establishNull();
  role.readClientKeys();
  qvauth::AuthOffers offers;
  offers.add(1, qvauthtest::userPasswdOfferData(true, true));
  role.offerAuth(offers);
  if (role.readAuthChoice() != 1) throw plat::Exception("client did not choose method 1");
  if (role.readUserPasswd().password != "right") throw plat::Exception("wrong password");
  role.renegotiate();
  role.authComplete();
  std::vector<uint8_t> clientInit;
  for (;;) {
    rfbtest::V5ServerRole::Msg m = role.readMsg();
    if (m.type == 17 || m.type == 18) continue;
    if (m.type != 16) throw plat::ExceptionFmt("message %d instead of ClientInit", m.type);
    clientInit = m.body;
    break;
  }
  if (init) {
    init(role, clientInit);
  } else {
    rfbtest::Bytes si;
    si.u16(640).u16(480).pixelFormat32().str8("scripted");
    role.sendMsg(16, si);
  }
  if (rest) rest(role);
}

void sendV5CloseReason(rfbtest::V5ServerRole& role, const std::string& text, uint8_t code,
                       const std::string& type) {
  rdr::OutStream& out = role.startMsg(19);
  out.writeU8(static_cast<uint8_t>(text.size()));
  out.writeBytes(text.data(), static_cast<int32_t>(text.size()));
  out.writeU8(code & 1);
  out.writeU8((code & 2) ? 1 : 0);
  out.writeU8(static_cast<uint8_t>(type.size()));
  out.writeBytes(type.data(), static_cast<int32_t>(type.size()));
  role.endMsg(true);
}

}  // namespace vwrtest

namespace vwrtest {

void readUntilClosed(rfbtest::ScriptedRfbServer::Peer& peer) {
  try {
    for (;;) peer.readClientMessage();
  } catch (const plat::Exception&) {
    // The client has gone.
  }
}

void readUntilClosed(rfbtest::V5ServerRole& role) {
  try {
    for (;;) role.readMsg();
  } catch (const plat::Exception&) {
  }
}

}  // namespace vwrtest

namespace vwrtest {

void readUntilUpdateRequest(rfbtest::ScriptedRfbServer::Peer& peer) {
  while (peer.readClientMessage().type != 3) {
  }
}

bool serveVncPassword(rfbtest::ScriptedRfbServer::Peer& peer, const std::string& password,
                      const std::string& refusal) {
  static const uint8_t challenge[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 22, 33, 44, 55, 66};
  peer.sendVersion(3, 8);
  peer.readVersionLine();
  if (peer.offerTypes({2}) != 2) throw plat::Exception("wrong type chosen");
  if (!peer.passwordChallenge(password, challenge)) {
    peer.securityResult(1, refusal);
    return false;
  }
  peer.securityResult(0);
  peer.startFraming();
  peer.readClientInit();
  peer.serverInit(64, 48, rfb::PixelFormat::rgb888(), "scripted");
  readUntilUpdateRequest(peer);
  return true;
}

rfb::PixelFormat readFormatUntilUpdateRequest(rfbtest::ScriptedRfbServer::Peer& peer) {
  rfb::PixelFormat pf = rfb::PixelFormat::rgb888();
  for (;;) {
    rfbtest::ClientRecord m = peer.readClientMessage();
    if (m.type == 0) pf = m.pf;
    if (m.type == 3) return pf;
  }
}

std::vector<uint8_t> picture(const rfb::PixelFormat& pf, const rfb::Rect& r,
                             const std::function<void(int x, int y, uint8_t bgr[3])>& colour) {
  rfb::ManagedPixelBuffer bgra(rfb::PixelFormat::byteBGRA(), r);
  int32_t stride = 0;
  uint8_t* p = bgra.getPixelsRW(r, &stride);
  for (int y = 0; y < r.height(); y++)
    for (int x = 0; x < r.width(); x++) {
      uint8_t* px = p + (static_cast<size_t>(y) * stride + x) * 4;
      colour(r.tl.x + x, r.tl.y + y, px);
      px[3] = 255;
    }
  rfb::ManagedPixelBuffer out(pf, r);
  bgra.copyRectTo(r.tl, out, r, rfb::pixelOpCopy);
  std::vector<uint8_t> bytes(static_cast<size_t>(r.width()) * r.height() * (pf.bpp / 8));
  out.getImage(bytes.data(), r);
  return bytes;
}

void settle(io::FdSelectManager& loop) {
  for (int i = 0; i < 5; i++) loop.runOnce(1);
}

}  // namespace vwrtest
