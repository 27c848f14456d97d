#include "screenrecorder/ScreenRecorderExtension.h"

#include <cstring>

#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"

namespace screenrecorder {

namespace {

plat::LogSrc vlog("ScreenRecorderExtension");

}  // namespace

CScreenRecorderExtension::Callback::~Callback() = default;

// A message that has not fully arrived is read again from its start, so the
// callbacks run only once the bytes they need are in.
bool CScreenRecorderExtension::processMsg(rdr::InStream& in, rfb::Connection&) {
  const uint8_t type = in.readU8();
  switch (type) {
    case kPermission:
      allowed_ = in.readU8() != 0;
      // An old server sends only the first flag.
      canQuery_ = !in.atEnd() && in.readU8() != 0;
      if (callback_) callback_->permChange();
      break;
    case kQueryResult: {
      allowed_ = in.readU8() != 0;
      canQuery_ = in.readU8() != 0;
      const bool active = in.readU8() != 0;
      if (callback_) callback_->queryResult(active);
      break;
    }
    case kRemoteStop:
      if (callback_) callback_->remoteStop();
      break;
    default:
      vlog.debug("Ignoring message type %u", type);
      break;
  }
  return true;
}

void CScreenRecorderExtension::enabled(rfb::Connection&, bool on) {
  if (on) return;
  peer_ = nullptr;
  allowed_ = canQuery_ = false;
  if (callback_) callback_->permChange();
}

void CScreenRecorderExtension::peerEnabled(rfb::Connection& conn, const char* name, bool on) {
  if (std::strcmp(name, kName) != 0) return;
  if (on) {
    peer_ = &conn;
  } else {
    peer_ = nullptr;
    allowed_ = canQuery_ = false;
  }
  if (callback_) callback_->permChange();
}

rdr::OutStream* CScreenRecorderExtension::startMsg() {
  if (!peer_ || !peer_->peerHasExtension(kName)) return nullptr;
  rfb::MsgWriter* writer = peer_->getExtensionWriter();
  if (!writer) return nullptr;
  return &writer->writeExtensionMsg(kName);
}

void CScreenRecorderExtension::endMsg() { peer_->getExtensionWriter()->endMsg(true); }

void CScreenRecorderExtension::sendRecordingState(bool recording) {
  rdr::OutStream* os = startMsg();
  if (!os) return;
  os->writeU8(kRecordingState);
  os->writeU8(recording ? 1 : 0);
  endMsg();
}

void CScreenRecorderExtension::sendQuery(uint32_t seconds) {
  PLAT_ASSERT_THROW(canQuery_);
  rdr::OutStream* os = startMsg();
  if (!os) return;
  os->writeU8(kQuery);
  os->writeU16(static_cast<uint16_t>(seconds & 0xFFFF));
  endMsg();
}

}  // namespace screenrecorder
