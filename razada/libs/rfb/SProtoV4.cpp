#include "rfb/SProtoV4.h"

#include "plat/Exception.h"
#include "rfb/MsgTypes.h"

namespace rfb {

namespace {

bool framedMoreData(rdr::InStream& in) { return !static_cast<rdr::FramedInStream&>(in).atEnd(); }

}  // namespace

SProtoV4::SProtoV4(SConnection* conn) : SProtoV4Down(conn), framedIn_(conn->inStream()) {
  const Version& v = conn->version();
  if (v.major != 4 || (v.minor != 0 && v.minor != 1))
    throw PLAT_PROTOCOL_ERROR("bad protocol version");
  afterMessage_ = static_cast<StateFn>(&SProtoV4::endOfMsg);
}

SProtoV4::~SProtoV4() = default;

bool SProtoV4::extensionsReady() const { return sconn_->state() == SConnection::kNormal; }

void SProtoV4::createMsgWriter() {
  in_ = &framedIn_;
  writer_ = std::make_unique<SMsgWriterV4>(sconn_, sconn_->outStream());
}

void SProtoV4::inStreamChanged() {
  if (sconn_->state() == SConnection::kSecurity) in_ = sconn_->inStream();
  framedIn_.setUnderlying(sconn_->inStream());
}

void SProtoV4::outStreamChanged() {
  if (writer_) writer_->setUnderlying(sconn_->outStream());
}

void SProtoV4::writeConnFailed(const ConnClose& reason) {
  uint32_t state = sconn_->state();
  if (state >= SConnection::kClientInit && state <= SConnection::kNormal) {
    if (writer_) writer_->writeCloseReason(reason);
    return;
  }
  SProtoV4Down::writeConnFailed(reason);
}

bool SProtoV4::runFramed() { return runSteps(static_cast<StateFn>(&SProtoV4::readFrameHeader)); }

bool SProtoV4::readFrameHeader() {
  if (!framedIn_.startMsg(false)) return false;
  state_ = static_cast<StateFn>(&SProtoV4::readMsgType);
  return true;
}

bool SProtoV4::readMsgType() {
  msgType_ = in_->readU16();
  switch (msgType_) {
    case msgTypeExtensionEnable:
      state_ = static_cast<StateFn>(&SProtoV4::readExtEnable);
      return true;
    case msgTypeExtensionMsg:
      state_ = static_cast<StateFn>(&SProtoV4::readExtMsg);
      return true;
    case msgTypeCloseReason:
      state_ = static_cast<StateFn>(&SProtoV4::readCloseReasonMsg);
      return true;
    default:
      break;
  }
  uint32_t state = sconn_->state();
  if (state == SConnection::kClientInit) {
    if (msgType_ != msgTypeClientInit)
      throw PLAT_PROTOCOL_ERROR("invalid init message type %d", msgType_);
    state_ = static_cast<StateFn>(&SProtoV4::readClientInitMsg);
    return true;
  }
  if (state != SConnection::kNormal)
    throw PLAT_PROTOCOL_ERROR("invalid init exts message type %d", msgType_);
  if (decodeNormalMsg(msgType_)) return true;
  if (msgType_ == msgTypeSync) {
    state_ = static_cast<StateFn>(&SProtoV4::readSyncMsg);
    return true;
  }
  throw PLAT_PROTOCOL_ERROR("invalid message type %d", msgType_);
}

bool SProtoV4::endOfMsg() {
  msgType_ = -1;
  if (framedIn_.inMsg()) {
    framedIn_.skipMsg();
    framedIn_.endMsg();
  }
  state_ = nullptr;
  return true;
}

bool SProtoV4::readCloseReasonMsg() { return readCloseReason(framedMoreData) && endMessage(); }

std::unique_ptr<SProto> SProtoV4Factory::create(SConnection* conn) {
  return std::make_unique<SProtoV4>(conn);
}

}  // namespace rfb
