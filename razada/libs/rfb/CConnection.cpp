/*
 * Drives the viewer's side of an RFB connection as a state machine. startProtocol chooses the
 * highest version to speak and enters kVersion; processMsg then hands each turn to the handler for
 * the current state. readVersion settles the version and creates the protocol object, which
 * handles the later states, while authenticated, extensionsReady and initialised move state_
 * forward. Events decoded from the server are passed on to the owner's callback, which may be
 * null.
 */
#include "rfb/CConnection.h"

#include <cstdio>
#include <map>

#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CExtensions.h"
#include "rfb/CMsgWriter.h"
#include "rfb/CProto.h"
#include "rfb/CProtoV3.h"
#include "rfb/CProtoV4.h"
#include "rfb/CProtoV5.h"
#include "rfb/CProtoV6.h"
#include "rfb/ColourMap.h"
#include "rfb/Decoder.h"
#include "rfb/MsgTypes.h"
#include "rfb/RfbStrings.h"

namespace rfb {

namespace {

RegisterStrings gRegister;

plat::LogSrc vlog("CConnection");

// One instance of each extension serves all connections; the constructor enables them by address.
CDesktopNameExt gDesktopNameExt;
CEncodingListExt gEncodingListExt;
UserAgentExt gUserAgentExt(&vlog);
CLogonDesktopExt gLogonDesktopExt;

// Built on first use, so a registration made during static initialisation finds the map ready. It
// is ordered by major version, which the downward walks in maxVersion and readVersion rely on.
// Factories are held as plain pointers and must outlive their entry.
std::map<int, CProtoFactory*>& factoryMap() {
  static CProtoV3Factory v3;
  static CProtoV4Factory v4;
  static CProtoV5Factory v5;
  static CProtoV6Factory v6;
  static std::map<int, CProtoFactory*> map{{3, &v3}, {4, &v4}, {5, &v5}, {6, &v6}};
  return map;
}

}  // namespace

CConnection::CConnection(CConnCallback* callback) : Connection(callback) {
  registerDecoders();
  useCopyRect = true;
  enableExtension(&gDesktopNameExt, true);
  enableExtension(&gEncodingListExt, true);
  enableExtension(&gUserAgentExt, true);
  enableExtension(&gLogonDesktopExt, true);
}

CConnection::~CConnection() {
  // Marked closed first, so an extension being disabled gets no writer from getExtensionWriter,
  // although the protocol object itself exists until the last step.
  state_ = kClosed;
  disableAllExtensions();
  proto_.reset();
}

void CConnection::registerProtoFactory(int major, CProtoFactory* factory) {
  // A null factory removes the major version, and a second registration replaces the first. The
  // map is shared, so the change reaches every connection that looks up a version afterwards.
  if (factory)
    factoryMap()[major] = factory;
  else
    factoryMap().erase(major);
}

Version CConnection::maxVersion() {
  auto& map = factoryMap();
  for (auto it = map.rbegin(); it != map.rend(); ++it) {
    // Highest major first; a factory declines by answering with major 0. When all decline, the
    // result is an empty version, which startProtocol asserts against.
    Version v = it->second->maxVersion(this);
    if (v.major != 0) return v;
  }
  return Version();
}

void CConnection::startProtocol() {
  Version max = maxVersion();
  // A version set beforehand acts as a ceiling and is kept unless it exceeds the maximum. With a
  // maximum of 5.0, a preset 3.8 stays, while an unset version or 6.0 becomes 5.0.
  if (version_.major == 0 || version_.major > max.major ||
      (version_.major == max.major && version_.minor > max.minor))
    version_ = max;
  PLAT_ASSERT(version_.major >= 3);
  state_ = kVersion;
}

bool CConnection::processMsg() {
  ProcessingMsg processing(inProcessMsg_);
  // While suspended, input is left unread; suspendMsgs(false) asks for the turn that picks it up
  // again.
  if (msgsSuspended_ && state_ != kClosed) return false;
  try {
    switch (state_) {
      case kVersion:
        return readVersion();
      case kSecurity:
        return proto_->processSecurityMsg();
      case kExtensions:
        return proto_->processInitExtsMsg();
      case kInit:
        return proto_->processInitMsg();
      case kNormal:
        return proto_->processMsg();
      case kClosed:
        return false;
      default:
        PLAT_ASSERTF(0, "CConnection::processMsg: invalid state");
    }
  } catch (const rdr::BlockException&) {
    // Running short of input is no error. When the version line is incomplete, state_ is still
    // kVersion, so the next turn enters readVersion again.
    return false;
  }
  return false;
}

bool CConnection::readVersion() {
  vlog.debug("reading protocol version");
  // Keeps our ceiling, since version_ is overwritten with the server's version before the two are
  // compared.
  Version own = version_;
  char line[13];
  // A version line is exactly 12 bytes, such as "RFB 003.008" and its newline; the thirteenth
  // holds the terminator.
  in_->copyBytes(line, 12);
  line[12] = 0;
  Version server;
  if (!parseVersionLine(line, &server))
    throw plat::ProtocolError(LOC_TEXT("rfb_cconnection_reading_ver_failed"), false);
  // Keeps what the server announced, even if version_ is lowered further down.
  peerVersion_ = server;
  version_ = server;
  in_->setCheckpoint();
  vlog.info("Server supports RFB protocol version %d.%d", server.major, server.minor);
  if (server.major < 3 || (server.major == 3 && server.minor < 3))
    throw PLAT_PROTOCOL_ERROR("Server gave unsupported RFB protocol version %d.%d", server.major,
                              server.minor);
  if (server.major == 3 && (server.minor == 888 || server.minor == 889)) {
    vlog.info("Server is ARD - disabling Low Colour & text clipboard");
    // Without this, a server announcing 3.889 to a viewer that allows 5.0 would pass the
    // comparison below, and 3.889 would be sent back as the agreed version.
    version_ = Version(3, 8);
    textClipboardDisabled_ = true;
    serverIsArd_ = true;
  }
  // The lower of the two versions wins: 3.8 from the server against our 5.0 gives 3.8, and 6.0
  // against 5.0 gives 5.0.
  if (version_.major > own.major || (version_.major == own.major && version_.minor > own.minor))
    version_ = own;

  // The starting maximum was asked before anything was agreed. Version 6
  // also needs a shared datagram socket and cipher suites, which only the
  // connection shows: when its factory refuses now, the next version down
  // is spoken.
  if (version_.major >= 6) {
    auto& map = factoryMap();
    auto chosen = map.find(version_.major);
    if (chosen != map.end() && chosen->second->maxVersion(this).major == 0) {
      Version agreed = version_;
      // Cleared so that the lower factories are asked with nothing agreed, as they were at the
      // start. If they all decline it stays empty, and the assertion on the factory lookup below
      // catches that.
      version_ = Version();
      // A reverse iterator made from `chosen` refers to the entry before it, so the walk starts
      // one major lower: with 6 refused, 5 is asked first.
      for (auto it = std::make_reverse_iterator(chosen); it != map.rend(); ++it) {
        Version v = it->second->maxVersion(this);
        if (v.major == 0) continue;
        version_ = v;
        break;
      }
      vlog.info("RFB protocol version %d.%d cannot be used on this connection", agreed.major,
                agreed.minor);
    }
  }

  auto it = factoryMap().find(version_.major);
  PLAT_ASSERT(it != factoryMap().end());
  // Destroys any earlier protocol object before the new one is built; assignment alone would have
  // both alive during create.
  proto_.reset();
  proto_ = it->second->create(this);

  vlog.info("Using RFB protocol version %d.%d", version_.major, version_.minor);
  char out[16];
  std::snprintf(out, sizeof out, "RFB %03d.%03d\n", version_.major, version_.minor);
  out_->writeBytes(out, 12);
  sentVersion_ = version_;
  // From version 5 on the line is left in the output buffer, to go out with a later flush.
  if (version_.major < 5) out_->flush();

  // Set before start, so that a state change made from inside it is not overwritten afterwards.
  state_ = kSecurity;
  proto_->start();
  configureKeepAlive();
  if (callback_) callback_->versionSelected(this);
  return true;
}

void CConnection::close(const ConnClose& reason) {
  // The first reason wins; closing again neither replaces it nor tells the peer twice.
  if (state_ == kClosed) return;
  closeReason_ = reason;
  vlog.status("close: %s", closeText(reason).c_str());
  if (proto_) proto_->closed();
  if (reason.reason() & ConnClose::kTellPeer) {
    // state_ must still hold its old value here, because getExtensionWriter returns null once it
    // is kClosed. A close during the version or security phase also gets no writer, so no reason
    // is sent then.
    if (MsgWriter* writer = getExtensionWriter()) {
      try {
        writer->writeCloseReason(closeReason_);
      } catch (const plat::Exception&) {
        // The peer may be gone already; the close goes on.
      }
    }
  }
  state_ = kClosed;
}

void CConnection::setWaitingForUser(bool waiting) {
  // Only a real change goes further, so repeating false does not move the time of the user's
  // answer.
  if (waiting == waitingForUser_) return;
  vlog.debug("%s for the user", waiting ? "Waiting" : "No longer waiting");
  waitingForUser_ = waiting;
  // No readable turn is asked for: a method may change this inside its own
  // message processing, and a turn with no message then reads past it.
  if (!waiting) userAnsweredAt_ = std::chrono::steady_clock::now();
}

void CConnection::suspendMsgs(bool suspend) {
  if (suspend != msgsSuspended_)
    vlog.debug("Message processing %s", suspend ? "suspended" : "resumed");
  msgsSuspended_ = suspend;
  // Buffered input, or an answer that lets a waiting step go on, will not
  // make the descriptor wake the owner: ask for a turn even when not
  // suspended.
  if (!suspend && io_ && state_ != kClosed) io_->markReadable();
}

Proto* CConnection::getProto() { return proto_.get(); }

MsgWriter* CConnection::getExtensionWriter() {
  // Relies on the order of the state values: kExtensions, kInit and kNormal must stay adjacent.
  // getWriter has no such limit and works as soon as there is a protocol object.
  if (!proto_ || state_ < kExtensions || state_ > kNormal) return nullptr;
  return proto_->getWriter();
}

MsgWriter* CConnection::getWriter() { return proto_ ? proto_->getWriter() : nullptr; }

CMsgWriter* CConnection::writer() { return proto_ ? proto_->getWriter() : nullptr; }

void CConnection::inStreamChanged() {
  // Until readVersion has made the protocol object there is nothing to notify, and the change
  // passes silently; the next two methods do the same.
  if (proto_) proto_->inStreamChanged();
}

void CConnection::outStreamChanged() {
  if (proto_) proto_->outStreamChanged();
}

void CConnection::mediaChannelChanged() {
  if (proto_) proto_->mediaChannelChanged();
}

void CConnection::extensionsReady() {
  // Entered before ClientInit is sent, so the server's reply is routed to processInitMsg. Without
  // a callback the desktop is requested as shared.
  state_ = kInit;
  CConnCallback* cb = ccallback();
  bool shared = cb ? cb->getShared(this) : true;
  proto_->sendClientInit(shared);
}

const char* CConnection::peerEndpoint() const { return io_ ? io_->peerEndpoint() : ""; }

Security* CConnection::getSecurity() { return proto_ ? proto_->getSecurity() : nullptr; }

void CConnection::appendPseudoEncodings(std::vector<int32_t>& encodings) const {
  if (useCopyRect) encodings.push_back(encodingCopyRect);
  // From 6.0 only CopyRect is added. With every option on, 3.8 lists CopyRect, CursorWithAlpha,
  // Cursor and DesktopSize; 4.0 and 5.0 also put the old alpha cursor before the plain one.
  if (version_.atLeast(6, 0)) return;
  if (useLocalCursor) {
    encodings.push_back(pseudoEncodingCursorWithAlpha);
    if (version_.atLeast(4, 0)) encodings.push_back(pseudoEncodingCursorWithAlphaOld);
    encodings.push_back(pseudoEncodingCursor);
  }
  if (useDesktopSize) encodings.push_back(pseudoEncodingDesktopSize);
}

void CConnection::authenticated() {
  // Set first, because getExtensionWriter gives a writer only from kExtensions on. The protocol
  // object and the owner are told before the extensions start.
  state_ = kExtensions;
  vlog.status("Authentication successful");
  proto_->authenticated();
  if (callback_) callback_->authenticated(this);
  startExtensions();
}

void CConnection::initialised() {
  state_ = kNormal;
  notifyInitialised();
  vlog.debug("Initialisation done");
  if (CConnCallback* cb = ccallback()) cb->initialised(this);
}

void CConnection::setDesktopSize(Point size) {
  // The top left corner stays put: from (0,0), a size of 1024 by 768 puts the bottom right at
  // (1024,768). The rectangle is updated before the owner hears of it.
  framebuffer_.br = Point(framebuffer_.tl.x + size.x, framebuffer_.tl.y + size.y);
  if (CConnCallback* cb = ccallback()) cb->setDesktopSize(this, size);
}

void CConnection::setDesktopName(const char* name) {
  if (std::strcmp(desktopName_.c_str(), name) != 0) desktopName_ = plat::String(name);
  // The owner is told even when the name is unchanged.
  if (CConnCallback* cb = ccallback()) cb->setDesktopName(this, name);
}

void CConnection::setPixelFormat(const PixelFormat& pf) {
  Connection::setPixelFormat(pf);
  CConnCallback* cb = ccallback();
  if (!cb) return;
  if (ColourMapRW* cm = cb->getColourMap(this)) {
    // An indexed format needs one entry per pixel value, so depth 8 wants 256; true colour or a
    // depth above 16 wants none. Only a managed map is resized, and only when its size differs,
    // before the owner learns of the new format.
    int32_t wanted = pf.trueColour || pf.depth > 16 ? 0 : (1 << pf.depth);
    if (auto* managed = dynamic_cast<ManagedColourMap*>(cm))
      if (managed->size() != wanted) managed->resize(wanted);
  }
  cb->pixelFormatChanged(this, pf);
}

void CConnection::setLogonDesktop(bool on) {
  // Stored first, as the callback gets no value and has to ask the connection for it.
  logonDesktop_ = on;
  if (CConnCallback* cb = ccallback()) cb->logonDesktopChanged(this);
}

void CConnection::bell() {
  if (CConnCallback* cb = ccallback()) cb->bell(this);
}

void CConnection::beginRect(const Rect& r, int32_t encoding) {
  if (CConnCallback* cb = ccallback()) cb->beginRect(this, r, encoding);
}

void CConnection::endRect(const Rect& r, int32_t encoding) {
  if (CConnCallback* cb = ccallback()) cb->endRect(this, r, encoding);
}

void CConnection::copyRect(const Rect& r, Point delta) {
  if (CConnCallback* cb = ccallback()) cb->copyRect(this, r, delta);
}

void CConnection::framebufferUpdateStart() {
  if (CConnCallback* cb = ccallback()) cb->framebufferUpdateStart(this);
}

void CConnection::framebufferUpdateEnd() {
  if (CConnCallback* cb = ccallback()) cb->framebufferUpdateEnd(this);
}

void CConnection::setColourMapEntries(int32_t first, int32_t count) {
  if (CConnCallback* cb = ccallback()) cb->setColourMapEntries(this, first, count);
}

void CConnection::setCursor(const plat::SharedPtr<Cursor>& cursor) {
  if (CConnCallback* cb = ccallback()) cb->setCursor(this, cursor);
}

void CConnection::setServerPixelFormat(const PixelFormat& pf) {
  if (CConnCallback* cb = ccallback()) cb->setServerPixelFormat(this, pf);
}

RenderingHandler* CConnection::getRenderingHandler(const Rect& r) {
  CConnCallback* cb = ccallback();
  RenderingHandler* rh = cb ? cb->getRenderingHandler(this, r) : nullptr;
  // An owner that draws nothing ends the connection with a reason.
  if (!rh)
    throw ConnClose("No rendering handler for the update", "NoRenderingHandler", ConnClose::kError);
  // Never null, so callers need no check; a missing callback ends the connection just as a missing
  // handler does.
  return rh;
}

}  // namespace rfb
