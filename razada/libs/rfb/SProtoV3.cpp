#include "rfb/SProtoV3.h"

#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rfb/MsgTypes.h"

namespace rfb {

SProtoV3::SProtoV3(SConnection* conn) : SProtoV4Down(conn) {
  Version v = conn->version();
  if (v.major != 3) throw PLAT_PROTOCOL_ERROR("bad protocol version");
  int32_t minor = v.minor < 7 ? 3 : v.minor == 7 ? 7 : 8;
  if (minor != v.minor) {
    conn->setVersion(Version(3, minor));
    conn->setVersionAdjusted(true);
  }
}

SProtoV3::~SProtoV3() = default;

bool SProtoV3::processClientInitMsg() {
  readClientInit();
  in_->setCheckpoint();
  return true;
}

bool SProtoV3::processInitExtsMsg() {
  if (in_->nUnread() > 0 || in_->check(false, 1))
    throw PLAT_PROTOCOL_ERROR("invalid RFB 3 init exts message");
  return false;
}

bool SProtoV3::processNormalMsg() { return runSteps(static_cast<StateFn>(&SProtoV3::readMsgType)); }

bool SProtoV3::readMsgType() {
  msgType_ = -1;
  if (in_->nUnread() == 0 && !in_->check(false, 1)) return false;
  msgType_ = in_->readU8();
  if (decodeNormalMsg(msgType_)) return true;
  throw PLAT_PROTOCOL_ERROR("invalid message type %d", msgType_);
}

void SProtoV3::inStreamChanged() { in_ = sconn_->inStream(); }

void SProtoV3::outStreamChanged() {
  if (writer_) writer_->setOutStream(sconn_->outStream());
}

void SProtoV3::createMsgWriter() {
  writer_ = std::make_unique<SMsgWriterV3>(sconn_, sconn_->outStream());
}

std::unique_ptr<SProto> SProtoV3Factory::create(SConnection* conn) {
  return std::make_unique<SProtoV3>(conn);
}

}  // namespace rfb
