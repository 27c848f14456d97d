#include "rfb/SConnection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/Encoder.h"
#include "rfb/Encodings.h"
#include "rfb/Extension.h"
#include "rfb/QualSelector.h"
#include "rfb/RfbStrings.h"
#include "rfb/SMsgWriter.h"
#include "rfb/SProto.h"
#include "rfb/ZRLEEncoder.h"

namespace rfb {

namespace {

RegisterStrings gRegister;

plat::LogSrc vlog("SConnection");

std::map<int32_t, SProtoFactory*>& factoryMap() {
  static std::map<int32_t, SProtoFactory*> map;
  return map;
}

// "major.minor"; anything unreadable counts as 0.
Version parseVersion(const char* text) {
  Version v;
  const char* dot = std::strchr(text, '.');
  v.major = static_cast<int32_t>(std::strtol(text, nullptr, 10));
  if (dot) v.minor = static_cast<int32_t>(std::strtol(dot + 1, nullptr, 10));
  return v;
}

plat::String versionText(const Version& v) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d", v.major, v.minor);
  return plat::String(text);
}

}  // namespace

SSession::~SSession() = default;
SProtoFactory::~SProtoFactory() = default;

plat::StringParameter& SConnection::protocolVersionParam() {
  // Made on first use: only processes that serve connections list it.
  static plat::StringParameter param("ProtocolVersion", plat::LocDesc("rfb_param_protocolversion"),
                                     "");
  return param;
}

SConnection::SConnection(SConnCallback* callback) : Connection(callback) {
  registerEncoders();
  useDesktopSize = false;
}

SConnection::~SConnection() {
  state_ = kClosing;
  disableAllExtensions();
  session_.reset();
  proto_.reset();
}

void SConnection::registerProtoFactory(int32_t major, SProtoFactory* factory) {
  if (factory)
    factoryMap()[major] = factory;
  else
    factoryMap().erase(major);
}

Version SConnection::maxVersion() {
  auto& map = factoryMap();
  for (auto it = map.rbegin(); it != map.rend(); ++it) {
    Version v = it->second->offeredVersion(this);
    if (v.major != 0) return v;
  }
  return Version();
}

void SConnection::start() {
  if (version_.major == 0) {
    const char* wanted = protocolVersionParam().get();
    version_ = wanted && wanted[0] ? parseVersion(wanted) : maxVersion();
  }
  Version max = maxVersion();
  if (!(version_.major < max.major || (version_.major == max.major && version_.minor <= max.minor)))
    version_ = max;
  PLAT_ASSERTF(version_.major >= 3, "version.major >= 3");
  char line[32];
  int n = std::snprintf(line, sizeof line, "RFB %03d.%03d\n", version_.major, version_.minor);
  PLAT_ASSERTF(n == 12, "version fits in three digits");
  out_->writeBytes(line, 12);
  sentVersion_ = version_;
  out_->flush();
  state_ = kVersion;
}

bool SConnection::processMsg() {
  ProcessingMsg processing(inProcessMsg_);
  if (msgsSuspended_ && state_ != kClosing) return false;
  restartResponseTimer();
  try {
    switch (state_) {
      case kVersion:
        return readVersion();
      case kSecurity:
        return proto_->processSecurityMsg();
      case kQuerying:
        return proto_->processQueryingMsg();
      case kClientInit:
        return proto_->processClientInitMsg();
      case kInitExts:
        return proto_->processInitExtsMsg();
      case kNormal:
        return proto_->processNormalMsg();
      case kClosing:
        return false;
      default:
        PLAT_ASSERTF(0, "SConnection::processMsg: invalid state");
    }
  } catch (const rdr::BlockException&) {
    return false;
  }
  return false;
}

bool SConnection::readVersion() {
  vlog.debug("reading protocol version");
  char line[13];
  in_->copyBytes(line, 12);
  line[12] = 0;
  Version client;
  if (!parseVersionLine(line, &client))
    throw PLAT_PROTOCOL_ERROR("reading version failed: not an RFB client?");
  if (client.major > sentVersion_.major)
    throw PLAT_PROTOCOL_ERROR("bad major version %d requested", client.major);
  peerVersion_ = client;
  version_ = client;
  in_->setCheckpoint();
  createProto();
  state_ = kSecurity;
  configureKeepAlive();
  if (callback_) callback_->versionSelected(this);
  proto_->start();
  return true;
}

void SConnection::createProto() {
  vlog.info("Client needs protocol version %s", versionText(version_).c_str());
  PLAT_ASSERTF(callback_, "cb");
  auto& map = factoryMap();
  auto it = map.upper_bound(version_.major);
  if (it == map.begin())
    throw PLAT_PROTOCOL_ERROR("bad protocol version %s", versionText(version_).c_str());
  --it;
  std::unique_ptr<SProto> proto = it->second->create(this);
  proto_ = std::move(proto);
}

void SConnection::close(const ConnClose& reason) {
  if (state_ == kClosing) return;
  closeReason_ = reason;
  vlog.status("close: %s", closeText(reason).c_str());
  try {
    if (proto_) proto_->closing();
    if (reason.reason() & ConnClose::kTellPeer) {
      if (state_ == kCreated && (reason.reason() & ConnClose::kReasonToPeer)) {
        if (out_) writeConnFailedV3(reason.msg(), *out_);
      } else if (proto_) {
        proto_->writeConnFailed(reason);
      }
    }
  } catch (const plat::Exception&) {
    // The peer may be gone already; the close goes on.
  }
  state_ = kClosing;
}

void SConnection::writeConnFailedV3(const char* reason, rdr::OutStream& out) {
  out.writeBytes("RFB 003.003\n", 12);
  out.writeU32(0);
  out.writeString(reason);
  out.flush();
}

void SConnection::suspendMsgs(bool suspend) {
  if (suspend != msgsSuspended_)
    vlog.debug("Message processing %s", suspend ? "suspended" : "resumed");
  msgsSuspended_ = suspend;
  // Input already buffered will not wake the owner: ask for a turn.
  if (!suspend && io_ && state_ != kClosing) io_->markReadable();
}

void SConnection::securityCompleted() {
  vlog.debug("Security completed - querying");
  state_ = kQuerying;
  if (SConnCallback* cb = scallback()) {
    if (!cb->queryConnection(this) || state_ != kQuerying) return;
  }
  acceptConnection();
}

void SConnection::approveConnection() {
  if (state_ == kQuerying) acceptConnection();
}

void SConnection::requeryConnection() {
  if (state_ != kQuerying) return;
  SConnCallback* cb = scallback();
  if (cb && cb->queryConnection(this) && state_ == kQuerying) acceptConnection();
}

void SConnection::acceptConnection() {
  state_ = kClientInit;
  vlog.info("Authentication successful");
  proto_->authSucceeded();
  if (callback_) callback_->authenticated(this);
  startExtensions();
}

void SConnection::clientInit(bool shared) {
  if (SConnCallback* cb = scallback()) cb->clientInit(this, shared);
  if (state_ == kClosing) return;
  notifyInitialised();
  state_ = kInitExts;
  if (extensionPhase() == 2) initDone();
}

void SConnection::extensionsReady() {
  if (state_ == kInitExts) initDone();
}

void SConnection::initDone() {
  state_ = kNormal;
  proto_->writeServerInit();
  vlog.debug("Initialisation done");
}

void SConnection::setPixelFormat(const PixelFormat& pf) {
  Connection::setPixelFormat(pf);
  colourMapReady_ = true;
  if (SConnCallback* cb = scallback()) cb->setPixelFormat(this, pf);
}

void SConnection::setEncodings(int32_t count, const int32_t* encodings, bool cursorFlag) {
  peerEncodings_.assign(encodings, encodings + count);
  bool v6 = version_.atLeast(6, 0);
  bool hadLocalCursor = useLocalCursor;
  useCopyRect = v6;
  useDesktopSize = v6;
  useLocalCursor = cursorFlag;
  preferredEncoding_ = 0;
  preferredLosslessEncoding_ = 0;
  cursorEncoding_ = 0;
  bool v4 = version_.atLeast(4, 0);
  for (int32_t i = count - 1; i >= 0; i--) {
    int32_t e = encodings[i];
    if (e == pseudoEncodingCursorWithAlpha) {
      useLocalCursor = true;
      cursorEncoding_ = pseudoEncodingCursorWithAlpha;
    } else if (e == pseudoEncodingCursor || (v4 && e == pseudoEncodingCursorWithAlphaOld)) {
      useLocalCursor = true;
      if (e == pseudoEncodingCursorWithAlphaOld && cursorEncoding_ == 0)
        cursorEncoding_ = pseudoEncodingCursorWithAlphaOld;
    } else if (e == encodingCopyRect) {
      useCopyRect = true;
    } else if (e == pseudoEncodingDesktopSize) {
      useDesktopSize = true;
    } else if (Encoder::isSupported(e)) {
      preferredEncoding_ = e;
      if (encodingIsLossless(e)) preferredLosslessEncoding_ = e;
    }
  }
  if (!v6) {
    if (vlog.wants(plat::LogSrc::kInfo))
      vlog.info("Encodings %s", encodingListText(count, encodings).c_str());
    if (SConnCallback* cb = scallback()) {
      int32_t preferred = cb->preferredEncoding(this, count, encodings);
      if (preferred >= 0) {
        preferredEncoding_ = preferred;
        vlog.info("Using server preferred encoding");
      }
    }
    vlog.info("Current encoding %s", encodingName(preferredEncoding_).c_str());
  }
  if (useLocalCursor != hadLocalCursor)
    if (SConnCallback* cb = scallback()) cb->localCursorSupportChanged(this);
}

void SConnection::framebufferUpdateRequest(const Rect& r, bool incremental, bool extraFlag) {
  if (!incremental && !colourMapReady_) {
    colourMapReady_ = true;
    if (!pixelFormat_.trueColour)
      if (SConnCallback* cb = scallback()) cb->colourMapNeeded(this);
  }
  if (SConnCallback* cb = scallback())
    cb->framebufferUpdateRequest(this, r, incremental, extraFlag);
}

void SConnection::keyEvent(uint32_t key, bool down) {
  if (SConnCallback* cb = scallback()) cb->keyEvent(this, key, down);
}

void SConnection::pointerEvent(Point position, uint32_t buttonMask, bool flag) {
  if (SConnCallback* cb = scallback()) cb->pointerEvent(this, position, buttonMask, flag);
}

void SConnection::extensionSecTypes(std::vector<uint32_t>& types) const {
  for (const Extension* ext : enabledExtensions())
    if (uint32_t t = ext->secType()) types.push_back(t);
}

Proto* SConnection::getProto() { return proto_.get(); }

SMsgWriter* SConnection::getMsgWriter() {
  if (!proto_ || state_ < kClientInit || state_ > kNormal) return nullptr;
  return proto_->getMsgWriter();
}

MsgWriter* SConnection::getExtensionWriter() { return getMsgWriter(); }

MsgWriter* SConnection::getWriter() { return getAnyMsgWriter(); }

SMsgWriter* SConnection::getAnyMsgWriter() { return proto_ ? proto_->getMsgWriter() : nullptr; }

Security* SConnection::getSecurity() { return proto_ ? proto_->getSecurity() : nullptr; }

void SConnection::inStreamChanged() {
  if (proto_) proto_->inStreamChanged();
}

void SConnection::outStreamChanged() {
  if (proto_) proto_->outStreamChanged();
}

void SConnection::setSession(std::unique_ptr<SSession> session) { session_ = std::move(session); }

// State record.

void SConnection::serialise(rdr::OutStream& out) {
  writeState(out);
  out.writeU32(state_);
  out.writeU32(static_cast<uint32_t>(preferredEncoding_));
  out.writeU32(static_cast<uint32_t>(preferredLosslessEncoding_));
  out.writeU8(proto_ ? 1 : 0);
  if (proto_) proto_->serialise(out);
}

void SConnection::unserialise(rdr::InStream& in) {
  readState(in);
  if (!pixelFormat_.isValid()) throw plat::Exception("bad pixel format in a serialised connection");
  // Coordinates stay far inside 32 bits, so that sizes and offsets
  // computed from them cannot overflow.
  const Rect& fb = framebuffer_;
  auto inRange = [](int32_t v) { return v >= -(1 << 24) && v <= (1 << 24); };
  if (!inRange(fb.tl.x) || !inRange(fb.tl.y) || !inRange(fb.br.x) || !inRange(fb.br.y) ||
      fb.br.x < fb.tl.x || fb.br.y < fb.tl.y || fb.width() > 65535 || fb.height() > 65535)
    throw plat::Exception("bad framebuffer in a serialised connection");
  uint32_t state = in.readU32();
  // The security phase of versions 3 and 4 is never handed over, only its
  // outcome; from version 5 on a connection may move once its keys are
  // established, which its protocol object checks. A connection that has
  // not sent its version never moves.
  if (state > kClosing || state == kCreated || (state == kSecurity && version_.major < 5))
    throw plat::ExceptionFmt("bad connection state %u", state);
  state_ = state;
  preferredEncoding_ = static_cast<int32_t>(in.readU32());
  preferredLosslessEncoding_ = static_cast<int32_t>(in.readU32());
  // The cursor form is not in the record; the client's list gives it back.
  cursorEncoding_ = 0;
  for (auto it = peerEncodings_.rbegin(); it != peerEncodings_.rend(); ++it) {
    if (*it == pseudoEncodingCursorWithAlpha)
      cursorEncoding_ = *it;
    else if (*it == pseudoEncodingCursorWithAlphaOld && cursorEncoding_ == 0 &&
             version_.atLeast(4, 0))
      cursorEncoding_ = *it;
  }
  bool hasProto = in.readU8() != 0;
  if (hasProto) {
    createProto();
    proto_->unserialise(in);
  } else if (state_ >= kSecurity && state_ <= kNormal) {
    throw plat::ExceptionFmt("connection state %u without a protocol object", state_);
  }
  configureKeepAlive();
}

}  // namespace rfb
