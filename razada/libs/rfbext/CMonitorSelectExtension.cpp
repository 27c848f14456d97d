/*
 * Reads the server's messages about its monitors and passes each on to the callback, and writes
 * the client's two messages, the request for the list and the choice of a monitor. registerOn()
 * ties the object to a connection; enabled() and peerEnabled() then see to it that the request
 * goes out when the later of the two sides is ready. Incoming data takes the path processMsg(),
 * readServerMsg(), callback, and only a list message changes the stored list.
 */
#include "rfbext/CMonitorSelectExtension.h"

#include <cstring>

#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"

namespace rfbext {

namespace {

plat::LogSrc vlog("CMonitorSelectExtension");

std::string readText8(rdr::InStream& in) {
  const uint8_t length = in.readU8();
  std::string text(length, '\0');
  if (length) in.copyBytes(text.data(), length);
  return text;
}

// An empty text on the wire means no monitor, so callbacks never see an empty identifier.
std::optional<std::string> orNone(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

MonitorRecord readMonitorRecord(rdr::InStream& in) {
  MonitorRecord m;
  m.flag0 = in.readU8() != 0;
  m.flag1 = in.readU8() != 0;
  in.skip(1);
  m.flag3 = in.readU8() != 0;
  m.number = in.readU32();
  // Separate variables fix the reading order; as arguments of one call the reads could happen in
  // any order.
  const int32_t left = in.readS32(), top = in.readS32();
  const int32_t right = in.readS32(), bottom = in.readS32();
  m.rect = rfb::Rect(left, top, right, bottom);
  m.id = readText8(in);
  m.name = readText8(in);
  // A third text is read and dropped, or the next record would start in the wrong place.
  readText8(in);
  return m;
}

void CMonitorSelectExtension::registerOn(rfb::Connection& conn, bool add) {
  PLAT_ASSERT((add && !connection_) || &conn == connection_);
  if (add) connection_ = &conn;
  // Cleared before enableExtension(), which may lead straight to enabled() and the request;
  // clearing afterwards would forget both.
  enabled_ = requested_ = false;
  conn.enableExtension(this, add);
  if (!add) connection_ = nullptr;
}

void CMonitorSelectExtension::requestList(rfb::Connection& conn) {
  if (requested_) return;
  requested_ = true;
  if (rfb::MsgWriter* writer = conn.getExtensionWriter()) {
    writer->writeExtensionMsg(kName).writeU8(1);
    writer->endMsg(true);
  }
}

// The list is asked for once both ends have the extension enabled, in
// whichever order they got there.
void CMonitorSelectExtension::enabled(rfb::Connection& conn, bool on) {
  enabled_ = on;
  if (on && conn.peerHasExtension(kName)) requestList(conn);
}

void CMonitorSelectExtension::peerEnabled(rfb::Connection& conn, const char* name, bool on) {
  // If this side is not enabled yet, nothing is lost: enabled() asks the connection about the peer
  // later.
  if (on && enabled_ && std::strcmp(name, kName) == 0) requestList(conn);
}

bool CMonitorSelectExtension::processMsg(rdr::InStream& in, rfb::Connection& conn) {
  PLAT_ASSERT(&conn == connection_);
  readServerMsg(in);
  return true;
}

void CMonitorSelectExtension::readServerMsg(rdr::InStream& in) {
  // Everything is read before the callback hears of it: a message cut short
  // is read again from its start.
  const uint8_t type = in.readU8();
  switch (type) {
    case 0: {
      const uint8_t count = in.readU8();
      std::vector<MonitorRecord> monitors;
      monitors.reserve(count);
      for (int i = 0; i < count; i++) monitors.push_back(readMonitorRecord(in));
      std::optional<std::string> current = orNone(readText8(in));
      const bool available = in.readU8() != 0;
      // Stored first, so a callback that calls monitors() already sees the new list.
      monitors_ = monitors;
      callback_->monitorsUpdated(monitors, current, available);
      return;
    }
    case 1:
      callback_->availabilityChanged(in.readU8() != 0);
      return;
    case 2:
      callback_->flagChanged(in.readU8() != 0);
      return;
    case 3:
      callback_->currentMonitorChanged(orNone(readText8(in)));
      return;
    default:
      throw plat::Exception(
          plat::strFormat("CMonitorSelectExtension: unknown msg type %d", int(type)).c_str());
  }
}

void CMonitorSelectExtension::select(const std::optional<std::string>& id) {
  if (!connection_) return;
  rfb::MsgWriter* writer = connection_->getExtensionWriter();
  if (!writer) return;
  std::string text = id.value_or("");
  // The length travels in one byte: 256 would go out as 0, which asks for the whole desktop.
  if (text.size() > 255) {
    vlog.error("monitor identifier of %zu bytes cut to 255", text.size());
    text.resize(255);
  }
  rdr::OutStream& os = writer->writeExtensionMsg(kName);
  os.writeU8(0);
  os.writeU8(uint8_t(text.size()));
  if (!text.empty()) os.writeBytes(text.data(), int32_t(text.size()));
  writer->endMsg(true);
}

}  // namespace rfbext
