#include "MsgIpcTestSupport.h"

#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace io::test {

bool FnReader::readMsg(const char* name, rdr::InStream& in, MsgIpc* channel) {
  calls++;
  bool done = fn_ ? fn_(name, in, channel) : true;
  if (done) names.push_back(name);
  return done;
}

FnReader::Fn readStringInto(std::vector<std::string>* into) {
  return [into](const char*, rdr::InStream& in, MsgIpc*) {
    into->push_back(in.readString(1 << 24).c_str());
    return true;
  };
}

bool RecordingCallback::isMsgAllowed(MsgIpc*, const char* name, bool outgoing) {
  return (outgoing ? refuseOut : refuseIn) != name;
}

void RecordingCallback::msgIpcError(MsgIpc*, const plat::Exception& e) {
  errors.push_back(e.msg());
}

void sendString(MsgIpc& channel, const char* name, const std::string& payload, bool flush) {
  rdr::OutStream& out = channel.writeMsg(name);
  out.writeU32(static_cast<uint32_t>(payload.size()));
  out.writeBytes(payload.data(), static_cast<int32_t>(payload.size()));
  channel.endMsg(flush);
}

std::string frameMessage(const std::string& name, const std::string& payload, size_t frameSize) {
  std::string body;
  body.push_back(static_cast<char>(name.size()));
  body += name;
  body += payload;
  std::string wire;
  size_t pos = 0;
  do {
    size_t n = std::min(frameSize, body.size() - pos);
    bool last = pos + n == body.size();
    wire.push_back(static_cast<char>((last ? 0x80 : 0) | (n >> 8)));
    wire.push_back(static_cast<char>(n & 0xff));
    wire.append(body, pos, n);
    pos += n;
  } while (pos < body.size());
  return wire;
}

}  // namespace io::test
