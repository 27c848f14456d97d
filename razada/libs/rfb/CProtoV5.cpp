/*
 * Frames version 5.0 for the steps in CProtoV5Up: in_ is framedIn_ from construction on, so even
 * the security messages arrive in frames. readFrameHeader() opens a frame, the inherited
 * readMsgType() picks a reader, with selectReader() supplying the framebuffer ones, and endOfMsg()
 * closes the frame and returns to the header.
 */
#include "rfb/CProtoV5.h"

#include "rdr/Exceptions.h"
#include "rfb/CConnection.h"
#include "rfb/CMsgWriterV5.h"
#include "rfb/MsgTypes.h"

namespace rfb {

namespace {

bool framedMoreData(rdr::InStream& in) { return !static_cast<rdr::FramedInStream&>(in).atEnd(); }

}  // namespace

CMsgWriterV5::~CMsgWriterV5() = default;

CProtoV5::CProtoV5(CConnection* conn)
    : CProtoV5(conn, std::make_unique<CMsgWriterV5>(conn, conn->outStream()), Version(5, 0)) {}

CProtoV5::CProtoV5(CConnection* conn, std::unique_ptr<CMsgWriterV4> writer, Version version)
    : CProtoV5Up(conn, std::move(writer)), framedIn_(conn->inStream()) {
  if (!(conn->version() == version)) {
    conn->setVersion(version);
    conn->setVersionAdjusted(true);
  }
  // Set here because framedIn_ is built only after the CProtoV5Up constructor has finished; that
  // constructor must not read from in_.
  in_ = &framedIn_;
  setState(static_cast<StateFn>(&CProtoV5::readFrameHeader));
}

CProtoV5::~CProtoV5() = default;

void CProtoV5::inStreamChanged() { framedIn_.setUnderlying(cconn_->inStream()); }

bool CProtoV5::runStates() {
  return runFramedStates(static_cast<StateFn>(&CProtoV5::readFrameHeader),
                         static_cast<StateFn>(&CProtoV5::endOfMsg));
}

bool CProtoV5::readFrameHeader() {
  if (!framedIn_.startMsg(false)) return false;
  setState(static_cast<StateFn>(&CProtoV5::readMsgType));
  return true;
}

bool CProtoV5::endOfMsg() {
  msgType_ = -1;
  // CProtoV5Up also calls this directly, before a key change or a wait for the verifier; the test
  // lets it run again when no frame is open.
  if (framedIn_.inMsg()) {
    framedIn_.skipMsg();
    framedIn_.endMsg();
  }
  setState(static_cast<StateFn>(&CProtoV5::readFrameHeader));
  return true;
}

bool CProtoV5::selectReader(int type) {
  if (type == msgTypeFramebufferUpdateStart)
    return setStateFn(static_cast<StateFn>(&CProtoV5::readFbUpdateStart));
  if (type == msgTypeFramebufferUpdateEnd)
    return setStateFn(static_cast<StateFn>(&CProtoV5::readFbUpdateEnd));
  if (type & msgTypeRectFlag) return setStateFn(static_cast<StateFn>(&CProtoV5::readRect));
  // Makes readMsgType() report an invalid type.
  return false;
}

bool CProtoV5::readFbUpdateStart() {
  cconn_->framebufferUpdateStart();
  return endMessage();
}

bool CProtoV5::readFbUpdateEnd() {
  cconn_->framebufferUpdateEnd();
  return endMessage();
}

bool CProtoV5::readCloseReasonMsg() { return readCloseReason(framedMoreData) && endMessage(); }

std::unique_ptr<CProto> CProtoV5Factory::create(CConnection* conn) {
  return std::make_unique<CProtoV5>(conn);
}

Version CProtoV5Factory::maxVersion(CConnection* conn) {
  if (conn->version().major == 0) return Version(5, 0);
  CConnCallback* cb = conn->ccallback();
  if (!cb) return Version();
  qvutil::SecNums suites;
  bool clientOrder = false;
  // This counts the suites before start() filters them, so 5.0 can be offered and the session
  // still end with NoCipherSuites.
  cb->getCipherSuites(conn, suites, clientOrder);
  return suites.empty() ? Version() : Version(5, 0);
}

}  // namespace rfb
