/*
 * Reads extension messages from the peer and stores their values in the connection, and sends the
 * local user agent text. Client-only handlers cast the connection to CConnection, while the user
 * agent one stays on Connection because it serves both sides. Either way, start ends in
 * extensionReady when an extension is switched on.
 */
#include "rfb/CExtensions.h"

#include <cstring>
#include <vector>

#include "plat/LogSrc.h"
#include "plat/String.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CConnection.h"
#include "rfb/MsgWriter.h"

namespace rfb {

namespace {

// Built on first use, so static initialisers elsewhere can read or replace it in any order.
plat::String& userAgentText() {
  static plat::String text("qtmconnect (Linux)");
  return text;
}

constexpr uint32_t kMaxEncodingList = 255;

}  // namespace

Extension::~Extension() = default;

void Extension::start(Connection& conn, bool on) {
  if (on) conn.extensionReady(this);
}

const char* userAgent() { return userAgentText().c_str(); }
void setUserAgent(const char* text) { userAgentText() = plat::String(text); }

bool CDesktopNameExt::processMsg(rdr::InStream& in, Connection& conn) {
  plat::String name = conn.readString(in);
  static_cast<CConnection&>(conn).setDesktopName(name.c_str());
  return true;
}

bool CEncodingListExt::processMsg(rdr::InStream& in, Connection& conn) {
  uint32_t count = in.readU32();
  // Checked before anything is stored: 255 entries pass, 256 are refused without reading one.
  if (count > kMaxEncodingList) throw PLAT_PROTOCOL_ERROR("Too many encodings in EncodingList");
  std::vector<int32_t> encodings;
  for (uint32_t i = 0; i < count; i++) encodings.push_back(in.readS32());
  conn.setPeerEncodings(std::move(encodings));
  return true;
}

bool UserAgentExt::processMsg(rdr::InStream& in, Connection& conn) {
  plat::String text = conn.readString(in);
  if (!conn.peerUserAgent() || std::strcmp(conn.peerUserAgent(), text.c_str()) != 0)
    conn.setPeerUserAgent(text.c_str());
  if (log_) log_->info("Peer user agent %s", conn.peerUserAgent());
  return true;
}

void UserAgentExt::start(Connection& conn, bool on) {
  if (!on) return;
  // Without a writer nothing is sent, yet the extension is still reported ready below.
  if (MsgWriter* writer = conn.getExtensionWriter()) {
    rdr::OutStream& os = writer->writeExtensionMsg(name());
    // Sent as produced, not converted to the wire character set.
    os.writeString8(userAgent());
    writer->endMsg(true);
  }
  conn.extensionReady(this);
}

bool CLogonDesktopExt::processMsg(rdr::InStream& in, Connection& conn) {
  bool on = in.readU8() != 0;
  static_cast<CConnection&>(conn).setLogonDesktop(on);
  return true;
}

}  // namespace rfb
