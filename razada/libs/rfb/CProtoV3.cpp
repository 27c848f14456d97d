/*
 * Runs the client side of RFB 3 once the security phase is over, reading straight from the
 * connection's input because messages here have no frame around them. runStates() handles one unit
 * per call: a message, one rectangle of an update, or the end of an update. rectsLeft_ carries the
 * position inside an update from one call to the next.
 */
#include "rfb/CProtoV3.h"

#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rfb/CConnection.h"
#include "rfb/MsgTypes.h"

namespace rfb {

CProtoV3::CProtoV3(CConnection* conn) : CProtoV4Down(conn) {
  const Version& v = conn->version();
  // A version such as 3.5 becomes 3.3, and the adjusted flag records that it was changed here.
  if (!(v.major == 3 && (v.minor == 3 || v.minor == 7 || v.minor == 8))) {
    conn->setVersion(Version(3, 3));
    conn->setVersionAdjusted(true);
  }
  in_ = conn->inStream();
}

CProtoV3::~CProtoV3() = default;

bool CProtoV3::isNormal() const { return cconn_->state() == CConnection::kNormal; }

bool CProtoV3::processInitExtsMsg() {
  // Version 3 has no extension phase: the server has nothing to say here.
  if (in_->nUnread() > 0 || in_->check(false, 1))
    throw PLAT_PROTOCOL_ERROR("invalid RFB 3 init exts message");
  return false;
}

bool CProtoV3::processInitMsg() {
  try {
    readServerInit(true);
  } catch (const rdr::BlockException&) {
    return false;
  }
  in_->setCheckpoint();
  return true;
}

void CProtoV3::authenticated() { writer_ = std::make_unique<CMsgWriterV3>(cconn_, cconn_->outStream()); }

void CProtoV3::inStreamChanged() { in_ = cconn_->inStream(); }

void CProtoV3::outStreamChanged() {
  if (writer_) writer_->setOutStream(cconn_->outStream());
}

bool CProtoV3::runStates() {
  // Between units: the next message, the next rectangle, or the end of the
  // update, which counts as a unit of its own.
  if (!state_) {
    msgType_ = -1;
    if (rectsLeft_ < 0) {
      setState(static_cast<StateFn>(&CProtoV3::readMsgType));
    } else if (rectsLeft_ > 0) {
      // Counted down before the read: if readRect blocks, state_ stays set and the next call
      // resumes it without counting again. An update of 2 rectangles runs 2, 1, 0, and then the 0
      // branch ends it.
      rectsLeft_--;
      setState(static_cast<StateFn>(&CProtoV3::readRect));
    } else {
      rectsLeft_ = -1;
      setState(static_cast<StateFn>(&CProtoV3::readMsgType));
      cconn_->framebufferUpdateEnd();
      return true;
    }
  }
  while (state_) {
    StateFn fn = state_;
    try {
      if (!(this->*fn)()) return false;
    } catch (const rdr::BlockException&) {
      return false;
    }
    in_->setCheckpoint();
  }
  return true;
}

bool CProtoV3::readMsgType() {
  if (in_->nUnread() == 0 && !in_->check(false, 1)) return false;
  msgType_ = in_->readU8();
  if (dispatchCommon(msgType_)) return true;
  if (msgType_ == msgTypeFramebufferUpdate) {
    setState(static_cast<StateFn>(&CProtoV3::readFramebufferUpdate));
    return true;
  }
  throw PLAT_PROTOCOL_ERROR("invalid message type %d", msgType_);
}

bool CProtoV3::readFramebufferUpdate() {
  in_->skip(1);
  rectsLeft_ = in_->readU16();
  // Announced after both reads, so a read that blocks and is repeated does not start the update
  // twice.
  cconn_->framebufferUpdateStart();
  return endMessage();
}

std::unique_ptr<CProto> CProtoV3Factory::create(CConnection* conn) {
  return std::make_unique<CProtoV3>(conn);
}

}  // namespace rfb
