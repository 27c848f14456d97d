#include "ServeExtensions.h"

#include <cstring>

#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"

namespace qtmserverdouble {

namespace {

// Writes one message of the extension; a viewer that has gone meanwhile
// ends with its connection.
void sendMsg(rfb::Connection& conn, const char* name, std::initializer_list<uint8_t> bytes) {
  rfb::MsgWriter* writer = conn.getExtensionWriter();
  if (!writer) return;
  try {
    rdr::OutStream& out = writer->writeExtensionMsg(name);
    for (uint8_t b : bytes) out.writeU8(b);
    writer->endMsg(true);
  } catch (const plat::Exception&) {
  }
}

void skipRest(rdr::InStream& in) {
  while (!in.atEnd()) in.skip(1);
}

}  // namespace

// ---- ScreenRecordPermission ----

bool ScreenRecordPermission::processMsg(rdr::InStream& in, rfb::Connection& conn) {
  const uint8_t type = in.readU8();
  if (type == 1) {
    const bool recording = in.readU8() != 0;
    skipRest(in);
    if (events_) events_(conn, {"recording", recording ? "1" : "0"});
    return true;
  }
  if (type == 2) {
    in.readU16();
    skipRest(in);
    // Allowed, no question put, the recording may go on.
    sendMsg(conn, kName, {1, 1, 0, 1});
    return true;
  }
  skipRest(in);
  return true;
}

void ScreenRecordPermission::enabled(rfb::Connection& conn, bool on) {
  if (on && conn.peerHasExtension(kName)) sendMsg(conn, kName, {0, 1, 0});
}

void ScreenRecordPermission::peerEnabled(rfb::Connection& conn, const char* name, bool on) {
  // Allowed, and nobody at the desktop to ask.
  if (on && std::strcmp(name, kName) == 0) sendMsg(conn, kName, {0, 1, 0});
}

// ---- FloorControl ----

bool FloorControl::processMsg(rdr::InStream& in, rfb::Connection& conn) {
  const bool take = in.readU8() != 0;
  skipRest(in);
  if (!viewers_.count(&conn)) return true;
  if (take && !holder_) {
    holder_ = &conn;
    if (events_) events_(conn, {"control", "1"});
  } else if (!take && holder_ == &conn) {
    holder_ = nullptr;
    if (events_) events_(conn, {"control", "0"});
  }
  // A refused request hears the state as it stands.
  tellAll();
  return true;
}

void FloorControl::enabled(rfb::Connection& conn, bool on) {
  if (on && conn.peerHasExtension(kName)) joined(conn);
}

void FloorControl::peerEnabled(rfb::Connection& conn, const char* name, bool on) {
  if (std::strcmp(name, kName) != 0) return;
  if (on)
    joined(conn);
  else
    ended(conn);
}

void FloorControl::joined(rfb::Connection& conn) {
  viewers_.insert(&conn);
  tell(conn);
}

void FloorControl::ended(rfb::Connection& conn) {
  viewers_.erase(&conn);
  if (holder_ != &conn) return;
  holder_ = nullptr;
  if (events_) events_(conn, {"control", "0"});
  tellAll();
}

void FloorControl::tellAll() {
  for (rfb::Connection* c : viewers_) tell(*c);
}

void FloorControl::tell(rfb::Connection& conn) {
  const bool has = holder_ == &conn;
  sendMsg(conn, kName, {uint8_t(!holder_ || has ? 1 : 0), uint8_t(has ? 1 : 0)});
}

}  // namespace qtmserverdouble
