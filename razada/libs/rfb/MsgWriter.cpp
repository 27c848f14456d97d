/*
 * Composes each shared message between the subclass's startMsg and endMsg, which supply the
 * version's framing, and encodes strings through the connection.
 */
#include "rfb/MsgWriter.h"

#include <cstring>

#include "rdr/OutStream.h"
#include "rfb/ConnClose.h"
#include "rfb/Connection.h"
#include "rfb/MsgTypes.h"

namespace rfb {

MsgWriter::~MsgWriter() = default;

void MsgWriter::writeExtensionEnable(const char* name, bool on) {
  rdr::OutStream& os = startMsg(msgTypeExtensionEnable);
  conn_->writeString(os, name);
  os.writeU8(on ? 1 : 0);
  endMsg(true);
}

rdr::OutStream& MsgWriter::writeExtensionMsg(const char* name) {
  rdr::OutStream& os = startMsg(msgTypeExtensionMsg);
  conn_->writeString(os, name);
  return os;
}

int32_t MsgWriter::maxExtensionMsgLength(const char* name) {
  // Subtracts the name and 3 more bytes from the stream's space: 100 free with a 5-byte name
  // leaves 92, and a negative result becomes 0.
  int32_t room = out_->space() - static_cast<int32_t>(std::strlen(name)) - 3;
  return room > 0 ? room : 0;
}

void MsgWriter::writeCloseReason(const ConnClose& reason) {
  rdr::OutStream& os = startMsg(msgTypeCloseReason);
  conn_->writeString(os, reason.msg());
  // The low two reason bits travel as separate bytes, so 2 goes out as 0 then 1;
  // Proto::readCloseReason joins them again.
  os.writeU8(reason.reason() & 1);
  os.writeU8((reason.reason() & 2) ? 1 : 0);
  conn_->writeString(os, reason.type());
  endMsg(true);
}

void MsgWriter::writeSync(uint32_t id, bool isReply) {
  rdr::OutStream& os = startMsg(msgTypeSync);
  os.writeU32(id);
  os.writeU8(isReply ? 1 : 0);
  endMsg(true);
}

void MsgWriter::flush() { out_->flush(); }

}  // namespace rfb
