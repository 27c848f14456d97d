#include "SecRelay.h"

#include <cstdio>
#include <cstring>

#include "io/FdIo.h"
#include "plat/Exception.h"
#include "qvauth/SAuthProto.h"
#include "qvauth/SAuthUserPasswd.h"
#include "qvauth/SSessionWithPerms.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/OutStream.h"
#include "rfb/ColourMap.h"
#include "rfb/ConnClose.h"
#include "rfb/Cursor.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/SMsgWriter.h"
#include "rfb/SProtoV3.h"
#include "rfb/SProtoV4.h"
#include "rfb/SProtoV5.h"
#include "rfb/SecTypes.h"
#include "rfb/Security.h"
#include "rfb/UpdateTracker.h"
#include "rfbsec/SCipherFactoryMgr.h"
#include "rfbsec/SCipherRA4.h"
#include "rfbsec/SSecTypeFactoryMgr.h"
#include "rfbsec/SSecTypeRA2.h"

namespace qtmserverdouble {

namespace {

void writeShort(rdr::OutStream& out, const std::string& text) {
  const size_t n = text.size() > 255 ? 255 : text.size();
  out.writeU8(static_cast<uint8_t>(n));
  out.writeBytes(text.data(), static_cast<int32_t>(n));
}

void writeNums(rdr::OutStream& out, const std::vector<uint32_t>& nums) {
  out.writeU16(static_cast<uint16_t>(nums.size()));
  for (uint32_t n : nums) out.writeU16(static_cast<uint16_t>(n));
}

void writeTexts(rdr::OutStream& out, const std::vector<std::string>& texts) {
  out.writeU16(static_cast<uint16_t>(texts.size()));
  for (const std::string& t : texts) writeShort(out, t);
}

void writeFlows(rdr::OutStream& out, const std::vector<SecOffer::Flow>& flows) {
  out.writeU16(static_cast<uint16_t>(flows.size()));
  for (const SecOffer::Flow& flow : flows) {
    out.writeU16(static_cast<uint16_t>(flow.size()));
    for (const auto& [method, name] : flow) {
      out.writeU16(static_cast<uint16_t>(method));
      writeShort(out, name);
    }
  }
}

std::string hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  return text;
}

// The server program never checks a password itself: the types it reads
// back have done that already in the co-process.
class NoVerifier : public qvauth::UserPasswdVerifier {
 public:
  const char* name() const override { return "none"; }
  bool needsUserName(const qvauth::SConn&) override { return true; }
  bool needsPassword(const qvauth::SConn&) override { return true; }
  std::unique_ptr<qvauth::SSession> verify(const qvauth::SConn&, const char*,
                                           const char*) override {
    return nullptr;
  }
};

// Type None for the loopback-only test listener; whoever connects gets in.
class NoneTypes : public rfb::SSecTypeFactory {
 public:
  void getSecTypes(const plat::StringSet&, std::vector<uint32_t>& types,
                   std::vector<plat::String>& names) override {
    types = {1};
    names.assign(1, plat::String(""));
  }
  std::unique_ptr<rfb::SSecType> create(uint32_t number, rfb::SProtoV4Down& proto) override {
    if (number != 1) return nullptr;
    return std::make_unique<rfb::SSecTypeNone>(proto, std::make_unique<Granted>());
  }

 private:
  struct Granted : rfb::SSession {
    bool hasAccess() const override { return true; }
  };
};

rfb::SProtoFactory* gVersion6 = nullptr;

void registerProtos() {
  static rfb::SProtoV3Factory v3;
  static rfb::SProtoV4Factory v4;
  static rfb::SProtoV5Factory v5;
  static rfb::SProtoV6NoRtpFactory v6;
  rfb::SConnection::registerProtoFactory(3, &v3);
  rfb::SConnection::registerProtoFactory(4, &v4);
  rfb::SConnection::registerProtoFactory(5, &v5);
  rfb::SConnection::registerProtoFactory(6, gVersion6 ? gVersion6 : &v6);
}

}  // namespace

void useVersion6(rfb::SProtoFactory* factory) { gVersion6 = factory; }

ViewerMedia::~ViewerMedia() = default;

void SecOffer::write(rdr::OutStream& out) const {
  out.writeU8(static_cast<uint8_t>(properties.size()));
  for (const std::string& p : properties) writeShort(out, p);
  writeNums(out, secTypes);
  writeTexts(out, verifierNames);
  writeNums(out, skipAuthSecTypes);
  writeTexts(out, skipAuthTexts);
  writeNums(out, suites);
  writeFlows(out, flows);
  writeFlows(out, skipAuthFlows);
}

// What reads a security type's or suite's state back: the same numbers as
// offered, without the private key (which stays in the co-process).
struct RelayedViewer::Factories {
  Factories() {
    // The single-sign-on types leave the state of their RA2 base alone,
    // which the RA2 types read back as well, without linking sso.
    for (const char* family : {"SSO", "SSOne"})
      for (const uint32_t* m = rfb::secTypeFamilyMembers(family); m && *m; m++)
        secTypes.registerFactory(*m, &ra2);
  }
  NoVerifier verifier;
  rfbsec::SSecTypeFactoryMgr secTypes;
  rfbsec::SSecTypeRA2Factory ra2{&secTypes, verifier, nullptr};
  rfbsec::SCipherFactoryMgr ciphers;
  rfbsec::SCipherRA4Factory ra4{&ciphers, nullptr};
  rfbsec::SCipherRA4neFactory ra4ne{&ciphers, nullptr};
  rfbsec::SCipherRA4PskFactory ra4Psk{&ciphers, nullptr};
  rfbsec::SCipherPskOnlyFactory pskOnly{&ciphers};
  NoneTypes none;
};

RelayedViewer::RelayedViewer(io::Io* viewer, io::MsgIpc& root, std::string name, SecOffer offer,
                             Events events)
    : io_(viewer),
      root_(&root),
      name_(std::move(name)),
      offer_(std::move(offer)),
      events_(std::move(events)),
      factories_(std::make_unique<Factories>()) {
  registerProtos();
  factories_->secTypes.offered = offer_.secTypes;
  factories_->secTypes.skipAuthOffered = offer_.skipAuthSecTypes;
  for (uint32_t s : offer_.suites) factories_->ciphers.configured.push_back(s);
  // The co-process counts failed logins per viewer address, which only the
  // server sees.
  const char* peer = viewer->peerAddress();
  bool named = false;
  for (const std::string& p : offer_.properties)
    named = named || p.rfind(io::Io::kPeerAddress, 0) == 0;
  if (!named && peer && peer[0])
    offer_.properties.push_back(io::Io::kPeerAddress + std::string(peer));
  for (const std::string& p : offer_.properties) io_->setFlag(p.c_str());
  init(viewer);
  root_->addReader(name_.c_str(), this);
  setChannel(root_);
}

RelayedViewer::RelayedViewer(io::Io* viewer, std::string name, Events events)
    : RelayedViewer(viewer, std::move(name), nullptr, std::move(events)) {}

RelayedViewer::RelayedViewer(io::Io* viewer, std::string name, OwnSecurity& security, Events events)
    : RelayedViewer(viewer, std::move(name), &security, std::move(events)) {}

RelayedViewer::RelayedViewer(io::Io* viewer, std::string name, OwnSecurity* security, Events events)
    : io_(viewer),
      root_(nullptr),
      own_(security),
      name_(std::move(name)),
      events_(std::move(events)),
      factories_(std::make_unique<Factories>()) {
  registerProtos();
  init(viewer);
  // The connection reads the version line and runs the phase itself.
  phase_ = kServing;
}

void RelayedViewer::init(io::Io* viewer) {
  picture_ = std::make_unique<rfb::ManagedPixelBuffer>(rfb::PixelFormat::rgb888(),
                                                       rfb::Rect(0, 0, kWidth, kHeight));
  picture_->fillRect(picture_->getRect(), kColour);
  translated_.setSource(picture_.get());
  translated_.setPF(picture_->getPf());
  conn_ = std::make_unique<rfb::SConnection>(static_cast<rfb::SConnCallback*>(this));
  conn_->accept(viewer);
  conn_->setFramebuffer(rfb::Rect(0, 0, kWidth, kHeight));
  conn_->setServerPixelFormat(rfb::PixelFormat::rgb888());
  conn_->setDesktopNameField("relayed");
  conn_->setKeepAliveInterval(0);
  conn_->start();
  viewer->setHandler(this, true);
}

RelayedViewer::~RelayedViewer() {
  // It sends on the connection's media channel.
  media_.reset();
  conn_.reset();
  if (io_) {
    io_->setHandler(nullptr, false);
    io_->shutdown(false, false);
  }
}

void RelayedViewer::end(const std::string& why) {
  if (phase_ == kEnded) return;
  phase_ = kEnded;
  if (events_) events_({"closed", why});
  if (io_) {
    io_->setHandler(nullptr, false);
    io_->shutdown(true, false);
    io_ = nullptr;
  }
}

void RelayedViewer::abort() {
  if (phase_ != kRelay || !root_) return;
  root_->removeReaderFor(name_.c_str());
  root_->writeMsg(name_.c_str()).writeU8(1);
  root_->endMsg(true);
  end("aborted");
}

void RelayedViewer::close(const std::string& why) {
  if (phase_ == kRelay && root_) {
    root_->removeReaderFor(name_.c_str());
    root_->writeMsg(name_.c_str()).writeU8(1);
    root_->endMsg(true);
  } else if (phase_ == kServing && io_) {
    conn_->close(rfb::ConnClose(why.c_str(), "", rfb::ConnClose::kError));
  }
  end(why);
}

bool RelayedViewer::handshaking() const {
  return phase_ == kVersion || phase_ == kRelay ||
         (phase_ == kServing && conn_->state() < rfb::SConnection::kNormal);
}

bool RelayedViewer::awaitingVersion() const {
  return phase_ == kVersion || (phase_ == kServing && conn_->state() <= rfb::SConnection::kVersion);
}

bool RelayedViewer::readVersion() {
  rdr::InStream& in = io_->in();
  char line[13] = {};
  try {
    in.copyBytes(line, 12);
  } catch (const rdr::BlockException&) {
    in.rewind();
    return false;
  }
  in.setCheckpoint();
  rfb::Version client;
  if (!rfb::Connection::parseVersionLine(line, &client) ||
      client.major > conn_->sentVersion().major) {
    end("bad version line");
    return false;
  }
  conn_->setVersion(client);
  conn_->setPeerVersion(client);
  conn_->setState(rfb::SConnection::kSecurity);
  writeSecIpc(*root_, name_, *conn_, offer_);
  phase_ = kRelay;
  // The protocol object's first bytes (the offer) come with this answer.
  relay(nullptr, 0);
  return true;
}

void writeSecIpc(io::MsgIpc& root, const std::string& name, const rfb::SConnection& conn,
                 const SecOffer& offer) {
  rdr::FramedOutStream& out = root.writeMsg("SecIpc");
  writeShort(out, name);
  conn.writeState(out);
  offer.write(out);
  root.endMsg(true);
}

void RelayedViewer::relay(const uint8_t* data, int32_t length) {
  queued_.emplace_back(data, data + length);
  relayNext();
}

void RelayedViewer::relayNext() {
  if (!answered_ || outcomeDue_ || queued_.empty() || phase_ != kRelay) return;
  const std::vector<uint8_t> bytes = std::move(queued_.front());
  queued_.pop_front();
  rdr::FramedOutStream& out = root_->writeMsg(name_.c_str());
  out.writeU8(0);
  if (!bytes.empty()) out.writeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  root_->endMsg(true);
  answered_ = false;
}

void RelayedViewer::setGather(size_t bytes) {
  gather_ = bytes;
  if (phase_ == kRelay && !gathered_.empty() && gathered_.size() >= gather_) relayGathered();
}

void RelayedViewer::relayGathered() {
  std::vector<uint8_t> bytes = std::move(gathered_);
  gathered_.clear();
  // Gathered once: later reads go as they come.
  gather_ = 0;
  if (!trickle_) {
    if (!bytes.empty()) relay(bytes.data(), static_cast<int32_t>(bytes.size()));
    return;
  }
  // (A viewer says nothing past the phase before the server's answer.)
  for (size_t i = 0; i < bytes.size() && phase_ == kRelay; i++) relay(&bytes[i], 1);
}

bool RelayedViewer::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  if (outcomeDue_) {
    outcomeDue_ = false;
    // The phase is over: nothing more comes under the name.
    root_->removeReaderFor(name_.c_str());
    const uint8_t outcome = in.readU8();
    if (outcome == 2) {
      const std::string user = in.readString8().c_str();
      events_({"outcome", "2", user});
      handOver(in);
    } else {
      const std::string text = in.readString8().c_str();
      const std::string type = in.readString8().c_str();
      const uint8_t code = in.readU8();
      events_({"outcome", std::to_string(outcome), text, type, std::to_string(code)});
      end("outcome " + std::to_string(outcome));
    }
    return true;
  }
  const bool ended = in.readU8() != 0;
  rdr::OutStream& out = io_->out();
  while (!in.atEnd()) {
    const int32_t n = in.nUnread();
    if (n == 0) {
      in.check(true, 1);
      continue;
    }
    out.writeBytes(in.consume(n), n);
  }
  out.flush();
  answered_ = true;
  outcomeDue_ = ended;
  if (!ended) {
    relayNext();
    // What the viewer sent meanwhile waits in the buffer.
    if (answered_ && io_ && phase_ == kRelay) io_->markReadable();
  }
  return true;
}

void RelayedViewer::handOver(rdr::InStream& in) {
  conn_->setState(rfb::SConnection::kQuerying);
  conn_->createProto();
  conn_->proto()->unserialise(in);
  phase_ = kServing;
  conn_->approveConnection();
  // Whatever the viewer sent meanwhile waits in the buffer.
  io_->markReadable();
}

void RelayedViewer::ioReadable(io::Io*) {
  try {
    if (phase_ == kVersion && !readVersion()) return;
    if (phase_ == kRelay) {
      rdr::InStream& in = io_->in();
      if (!answered_ || outcomeDue_) {
        // Taken once answered (past the phase they are the served
        // connection's); a viewer that leaves meanwhile is seen now.
        in.check(false, in.nUnread() + 1);
        return;
      }
      while (in.nUnread() > 0 || in.check(false, 1)) {
        const int32_t n = in.nUnread();
        const uint8_t* p = in.consume(n);
        gathered_.insert(gathered_.end(), p, p + n);
        in.setCheckpoint();
      }
      if (gathered_.size() < gather_) return;
      relayGathered();
      return;
    }
    if (phase_ == kServing) {
      try {
        while (conn_->processMsg()) {
        }
      } catch (const plat::Exception& e) {
        conn_->closeWithError(e);
      }
      if (conn_->state() == rfb::SConnection::kClosing) end(conn_->closeReason().msg());
    }
  } catch (const rdr::EndOfStream&) {
    if (phase_ == kRelay) abort();
    end("viewer closed");
  }
}

void RelayedViewer::ioWritable(io::Io*) {
  fromDesktop([this] {
    writeUpdate();
    // Extensions that send in passes (file sharing) go on when the output
    // has drained.
    if (phase_ == kServing && io_) conn_->notifyWriteReady();
  });
  if (phase_ == kServing && conn_->state() == rfb::SConnection::kClosing)
    end(conn_->closeReason().msg());
}

void RelayedViewer::ioShutdown(io::Io*) {
  io_ = nullptr;
  if (phase_ == kRelay && root_) {
    root_->writeMsg(name_.c_str()).writeU8(1);
    root_->endMsg(true);
  }
  phase_ = kEnded;
  if (events_) events_({"closed", "shutdown"});
}

bool RelayedViewer::queryConnection(rfb::SConnection* conn) {
  // A phase of this program's own names its user here; a relayed one did
  // with its outcome.
  if (own_) {
    const auto* s = dynamic_cast<const qvauth::SSession*>(conn->session());
    events_({"outcome", "2", s && s->userName() ? s->userName() : ""});
  }
  return true;
}

rfb::SSecTypeFactory* RelayedViewer::getSecTypeFactory(rfb::SConnection*) {
  if (own_) return own_->secTypes();
  if (!root_) return &factories_->none;
  return &factories_->secTypes;
}

rfb::SCipherFactoryMgr* RelayedViewer::getCipherFactory(rfb::SConnection*) {
  if (own_) return own_->ciphers();
  // Versions 5 and up have no unauthenticated suite.
  if (!root_) return nullptr;
  return &factories_->ciphers;
}

qvauth::SAuthProtoFactory* RelayedViewer::getAuthProtoFactory(rfb::SConnection*) {
  return own_ ? own_->methods() : nullptr;
}

// A version-6 ClientInit carries the viewer's media offer after its shared
// flag; read whole or not at all (the step runs again with more input).
void RelayedViewer::clientInit(rfb::SConnection* conn, bool) {
  // Made here whoever ran the security phase (the co-process or this
  // program), before any of the session's messages.
  if (!media_ && conn->version().major >= 6 && mediaMaker_) media_ = mediaMaker_(*this);
  if (!media_) return;
  rdr::InStream& in = *conn->proto()->inStream();
  const uint32_t length = in.readU32();
  if (length > kMaxSdp) throw plat::ProtocolError("ClientInit: SDP offer too long");
  std::string sdp(length, '\0');
  if (length) in.copyBytes(sdp.data(), int32_t(length));
  media_->offer(sdp);
}

// A viewer may ask for any format at any time: updates are translated into
// it, and a colour-map format gets its palette before the next update.
void RelayedViewer::setPixelFormat(rfb::SConnection* conn, const rfb::PixelFormat& pf) {
  translated_.setPF(pf);
  if (!pf.trueColour) colourMapNeeded(conn);
}

void RelayedViewer::colourMapNeeded(rfb::SConnection* conn) {
  rfb::SMsgWriter* w = conn->getMsgWriter();
  const rfb::ColourMap* cm = translated_.getColourMap();
  if (!w || !cm || cm->size() <= 0) return;
  w->writeSetColourMapEntries(0, cm->size() > 256 ? 256 : cm->size(), *cm);
}

void RelayedViewer::framebufferUpdateRequest(rfb::SConnection* conn, const rfb::Rect& r,
                                             bool incremental, bool) {
  if (desktop_) {
    if (!incremental) {
      rfb::Region asked(r);
      asked.assignIntersect(rfb::Region(conn->framebuffer()));
      pending_.addChanged(asked);
    }
    requested_ = true;
    writeUpdate();
    return;
  }
  if (incremental) return;
  rfb::SMsgWriter* w = conn->getMsgWriter();
  if (!w) return;
  rfb::UpdateInfo update;
  update.changed = rfb::Region(picture_->getRect());
  w->writeFramebufferUpdateStart(update, 0);
  w->writeRects(update, translated_, *picture_);
  w->writeFramebufferUpdateEnd();
  events_({"update"});
}

void RelayedViewer::setDesktop(ServedDesktop* desktop) {
  desktop_ = desktop;
  rfb::PixelBuffer* screen = desktop->screen();
  conn_->setFramebuffer(screen->getRect());
  conn_->setServerPixelFormat(screen->getPf());
  conn_->setDesktopNameField("qtmserver");
  translated_.setSource(screen);
  translated_.setPF(screen->getPf());
}

void RelayedViewer::fromDesktop(const std::function<void()>& write) {
  // After its end the viewer's streams are gone; the desktop may still call
  // before the sweep forgets it.
  if (phase_ == kEnded) return;
  try {
    write();
  } catch (const plat::Exception& e) {
    // A viewer that went (its write failed) ends alone: the error must not
    // reach the desktop's link, whose reader calls here.
    conn_->closeWithError(e);
    end(e.msg());
  }
}

void RelayedViewer::screenChanged() {
  if (media_) {
    fromDesktop([this] { media_->screenChanged(); });
    return;
  }
  fromDesktop([this] { followScreen(); });
}

void RelayedViewer::followScreen() {
  rfb::PixelBuffer* screen = desktop_->screen();
  const rfb::Rect was = conn_->framebuffer();
  conn_->setFramebuffer(screen->getRect());
  // The format stays the viewer's; the tables follow the new source.
  const rfb::PixelFormat pf = translated_.getPf();
  translated_.setSource(screen);
  translated_.setPF(pf);
  pending_.takeUpdate();
  pending_.addChanged(rfb::Region(screen->getRect()));
  rfb::SMsgWriter* w = conn_->getMsgWriter();
  if (w && !(was == screen->getRect())) {
    if (conn_->useDesktopSize) {
      w->setDesktopSizePending();
    } else {
      // A viewer that cannot follow the new size would read updates outside
      // the framebuffer it knows.
      conn_->close(rfb::ConnClose("The desktop's size changed", "", rfb::ConnClose::kError));
      end("desktop size");
      return;
    }
  }
  writeUpdate();
}

void RelayedViewer::desktopChanged(const rfb::UpdateInfo& update) {
  if (media_) {
    fromDesktop([this, &update] { media_->desktopChanged(update); });
    return;
  }
  if (!update.copied.isEmpty()) pending_.addCopied(update.copied, update.copyDelta);
  if (!update.changed.isEmpty()) pending_.addChanged(update.changed);
  fromDesktop([this] { writeUpdate(); });
}

void RelayedViewer::cursorChanged() {
  fromDesktop([this] {
    rfb::SMsgWriter* w = conn_->getMsgWriter();
    if (!w || !conn_->useLocalCursor) return;
    w->setCursor(desktop_->cursor());
    writeUpdate();
  });
}

void RelayedViewer::localCursorSupportChanged(rfb::SConnection*) {
  if (desktop_) cursorChanged();
}

void RelayedViewer::serverCutText(const char* text, int32_t length) {
  fromDesktop([&] {
    if (rfb::SMsgWriter* w = conn_->getMsgWriter()) w->writeServerCutText(text, length);
  });
}

void RelayedViewer::writeUpdate() {
  if (!requested_ || phase_ != kServing || !desktop_) return;
  // The next update waits until the viewer has taken the last: one that
  // asks and never reads would grow the output, and at its limit the
  // write would wait, holding every other viewer and the desktop.
  if (io_ && io_->out().unflushedBytes() > 0) return;
  rfb::SMsgWriter* w = conn_->getMsgWriter();
  rfb::PixelBuffer* screen = desktop_->screen();
  if (!w || !screen) return;
  if (pending_.isEmpty() && !w->needsUpdate()) {
    desktop_->updateWanted();
    return;
  }
  rfb::UpdateInfo update = pending_.takeUpdate();
  const rfb::Region fb(conn_->framebuffer());
  update.changed.assignIntersect(fb);
  // A move is only written where its source lies on the screen too.
  rfb::Region source = update.copied;
  source.translate(-update.copyDelta.x, -update.copyDelta.y);
  source.assignSubtract(fb);
  if (!conn_->useCopyRect || !source.isEmpty()) {
    update.changed.assignUnion(update.copied);
    update.copied.clear();
  }
  update.copied.assignIntersect(fb);
  update.changed.assignIntersect(fb);
  // Changes are written after the copy and win over it: a change the
  // viewer has not had at a copy's source is also changed at its
  // destination, so no copy may hide it.
  update.copied.assignSubtract(update.changed);
  requested_ = false;
  // Without a count up front: version 3 counts the rectangles itself.
  w->writeFramebufferUpdateStart();
  w->writeRects(update, translated_, *screen);
  w->writeFramebufferUpdateEnd();
}

void RelayedViewer::keyEvent(rfb::SConnection*, uint32_t key, bool down) {
  if (desktop_) desktop_->keyEvent(key, down);
  events_({"key", hex32(key), down ? "1" : "0"});
}

void RelayedViewer::pointerEvent(rfb::SConnection*, rfb::Point position, uint32_t buttonMask,
                                 bool) {
  if (desktop_) desktop_->pointerEvent(position, buttonMask);
  events_({"pointer", std::to_string(position.x), std::to_string(position.y),
           std::to_string(buttonMask)});
}

void RelayedViewer::serverCutText(rfb::Connection*, int32_t length, const char* text) {
  if (desktop_) desktop_->cutText(text, length);
}

ServedDesktop::~ServedDesktop() = default;
OwnSecurity::~OwnSecurity() = default;

ChannelPump::ChannelPump(io::MsgIpc& channel) : io::FdHandler(-1, false), channel_(channel) {
  auto* fdio = dynamic_cast<io::FdIo*>(channel.io());
  if (!fdio) return;
  fd_ = fdio->fd();
  io::FdManager::current()->setRegistered(this, true);
  io::FdManager::current()->setInterest(this, true, false);
}

ChannelPump::~ChannelPump() {
  if (fd_ >= 0) io::FdManager::current()->setRegistered(this, false);
}

void ChannelPump::drain() {
  try {
    while (!ended_ && channel_.in().underlying() && channel_.in().underlying()->nUnread() > 0)
      channel_.readMessage(nullptr);
  } catch (const rdr::EndOfStream&) {
    ended_ = true;
    io::FdManager::current()->setInterest(this, false, false);
  }
}

void ChannelPump::fdReadable() {
  if (ended_) return;
  try {
    channel_.readMessage(nullptr);
  } catch (const rdr::EndOfStream&) {
    ended_ = true;
    io::FdManager::current()->setInterest(this, false, false);
    return;
  }
  drain();
}

}  // namespace qtmserverdouble
