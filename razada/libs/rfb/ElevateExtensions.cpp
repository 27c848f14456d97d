#include "rfb/ElevateExtensions.h"

#include <cstring>

#include "plat/LogSrc.h"
#include "plat/String.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"

namespace rfbext {

namespace {

plat::LogSrc vlog("ElevateExtensions");

void skipped(const char* name, uint8_t kind) {
  vlog.debug("Skipping %s message of kind %u", name, kind);
}

}  // namespace

CElevateExtension::Callback::~Callback() = default;
CElevatedExtension::Callback::~Callback() = default;
CRebootExtension::Callback::~Callback() = default;

// Each reader takes its whole message before it acts: a message that has
// not fully arrived is read again from its start.

bool CElevateExtension::processMsg(rdr::InStream& in, rfb::Connection& conn) {
  const uint8_t kind = in.readU8();
  if (kind != kResult) {
    skipped(kName, kind);
    return true;
  }
  const bool ok = in.readU8() != 0;
  plat::String reason = conn.readString(in);
  if (callback_) callback_->elevateResult(ok, reason.c_str());
  return true;
}

bool CElevateExtension::sendRequest(rfb::Connection& conn, const char* user, const char* password) {
  rfb::MsgWriter* writer = conn.getExtensionWriter();
  if (!writer) return false;
  rdr::OutStream& os = writer->writeExtensionMsg(kName);
  os.writeU8(kRequest);
  os.writeU8(user ? 1 : 0);
  if (user) {
    // u32 lengths: a long password is sent whole, never cut.
    conn.writeString32(os, user);
    conn.writeString32(os, password ? password : "");
  }
  writer->endMsg(true);
  return true;
}

bool CElevatedExtension::processMsg(rdr::InStream& in, rfb::Connection&) {
  const uint8_t kind = in.readU8();
  if (kind != kState) {
    skipped(kName, kind);
    return true;
  }
  const bool elevated = in.readU8() != 0;
  if (callback_) callback_->elevatedChanged(elevated);
  return true;
}

bool CRebootExtension::processMsg(rdr::InStream& in, rfb::Connection& conn) {
  const uint8_t kind = in.readU8();
  if (kind == kNeedsElevation) {
    const bool needs = in.readU8() != 0;
    if (callback_) callback_->rebootNeedsElevation(needs);
  } else if (kind == kFailed) {
    plat::String reason = conn.readString(in);
    if (callback_) callback_->rebootFailed(reason.c_str());
  } else {
    skipped(kName, kind);
  }
  return true;
}

void CRebootExtension::peerEnabled(rfb::Connection&, const char* name, bool) {
  if (callback_ && std::strcmp(name, kName) == 0) callback_->rebootOfferChanged();
}

bool CRebootExtension::sendReboot(rfb::Connection& conn) {
  rfb::MsgWriter* writer = conn.getExtensionWriter();
  if (!writer) return false;
  writer->writeExtensionMsg(kName).writeU8(kReboot);
  writer->endMsg(true);
  return true;
}

}  // namespace rfbext
