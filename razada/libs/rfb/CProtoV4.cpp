/*
 * Reads version 4 messages, which are framed once security is done. Until authenticated() runs,
 * in_ is the connection's raw input for the unframed security exchange; from then on it is
 * framedIn_, which wraps that same input. A message then goes from readFrameHeader() to
 * readMsgType(), on to the reader chosen there, and through endOfMsg() back to the header.
 */
#include "rfb/CProtoV4.h"

#include "rdr/Exceptions.h"
#include "rfb/CConnection.h"
#include "rfb/MsgTypes.h"

namespace rfb {

namespace {

// The cast is unchecked, so this may only be given a framed stream.
bool framedMoreData(rdr::InStream& in) { return !static_cast<rdr::FramedInStream&>(in).atEnd(); }

}  // namespace

CProtoV4::CProtoV4(CConnection* conn) : CProtoV4Down(conn), framedIn_(conn->inStream()) {
  const Version& v = conn->version();
  if (!(v.major == 4 && (v.minor == 0 || v.minor == 1))) {
    conn->setVersion(Version(4, 1));
    conn->setVersionAdjusted(true);
  }
  in_ = conn->inStream();
  setState(static_cast<StateFn>(&CProtoV4::readFrameHeader));
}

CProtoV4::~CProtoV4() = default;

bool CProtoV4::isNormal() const { return cconn_->state() == CConnection::kNormal; }

void CProtoV4::authenticated() {
  in_ = &framedIn_;
  resetWriter();
}

void CProtoV4::resetWriter() {
  writer_ = std::make_unique<CMsgWriterV4>(cconn_, cconn_->outStream());
}

void CProtoV4::inStreamChanged() {
  // After security in_ points at framedIn_ and must stay there, so only the stream beneath it is
  // exchanged.
  if (cconn_->state() == CConnection::kSecurity) in_ = cconn_->inStream();
  framedIn_.setUnderlying(cconn_->inStream());
}

void CProtoV4::outStreamChanged() {
  if (writer_) writer_->setUnderlying(cconn_->outStream());
}

bool CProtoV4::runStates() {
  return runFramedStates(static_cast<StateFn>(&CProtoV4::readFrameHeader),
                         static_cast<StateFn>(&CProtoV4::endOfMsg));
}

bool CProtoV4::readFrameHeader() {
  if (!framedIn_.startMsg(false)) return false;
  setState(static_cast<StateFn>(&CProtoV4::readMsgType));
  return true;
}

bool CProtoV4::readMsgType() {
  msgType_ = in_->readU16();
  switch (msgType_) {
    case msgTypeExtensionEnable:
      setState(static_cast<StateFn>(&CProtoV4::readExtEnable));
      return true;
    case msgTypeExtensionMsg:
      setState(static_cast<StateFn>(&CProtoV4::readExtMsg));
      return true;
    case msgTypeCloseReason:
      setState(static_cast<StateFn>(&CProtoV4::readCloseReasonMsg));
      return true;
    default:
      break;
  }
  // The types above do not depend on the connection state; from here on it decides. In kInit only
  // ServerInit will do, and in a state other than kInit or kNormal nothing more is accepted.
  int state = cconn_->state();
  if (state == CConnection::kInit) {
    if (msgType_ != msgTypeServerInit)
      throw PLAT_PROTOCOL_ERROR("invalid init message type %d", msgType_);
    readServerInit(false);
    return endMessage();
  }
  if (state != CConnection::kNormal)
    throw PLAT_PROTOCOL_ERROR("invalid init exts message type %d", msgType_);
  if (msgType_ == msgTypeSetColourMapEntries && cconn_->version().atLeast(6, 0))
    throw PLAT_PROTOCOL_ERROR("invalid message type %d", msgType_);
  if (dispatchCommon(msgType_)) return true;
  if (msgType_ == msgTypeSync) {
    setState(static_cast<StateFn>(&CProtoV4::readSyncMsg));
  } else if (msgType_ == msgTypeFramebufferUpdateEnd) {
    setState(static_cast<StateFn>(&CProtoV4::readFbUpdateEnd));
  } else if (msgType_ == msgTypeFramebufferUpdateStart) {
    // A bit test rather than a comparison, so it comes after the exact types; one that carried
    // this bit would otherwise be read as a rectangle.
    setState(static_cast<StateFn>(&CProtoV4::readFbUpdateStart));
  } else if (msgType_ & msgTypeRectFlag) {
    setState(static_cast<StateFn>(&CProtoV4::readRect));
  } else {
    throw PLAT_PROTOCOL_ERROR("invalid message type %d", msgType_);
  }
  return true;
}

bool CProtoV4::endOfMsg() {
  msgType_ = -1;
  // Whatever a reader left unread is skipped, so the next header is looked for at a frame boundary
  // and not inside the old message.
  if (framedIn_.inMsg()) {
    framedIn_.skipMsg();
    framedIn_.endMsg();
  }
  setState(static_cast<StateFn>(&CProtoV4::readFrameHeader));
  return true;
}

bool CProtoV4::readFbUpdateStart() {
  cconn_->framebufferUpdateStart();
  return endMessage();
}

bool CProtoV4::readFbUpdateEnd() {
  cconn_->framebufferUpdateEnd();
  return endMessage();
}

bool CProtoV4::readCloseReasonMsg() { return readCloseReason(framedMoreData) && endMessage(); }

std::unique_ptr<CProto> CProtoV4Factory::create(CConnection* conn) {
  return std::make_unique<CProtoV4>(conn);
}

}  // namespace rfb
