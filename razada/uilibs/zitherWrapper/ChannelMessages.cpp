#include "zitherWrapper/ChannelMessages.h"

#include <climits>

#include "rdr/MemInStream.h"
#include "zitherWrapper/StandardCodecSerializer.h"

namespace ztw {

BadChannelMessage::BadChannelMessage(const char* text) : plat::Exception(text) {
  setType("BadChannelMessage");
}
BadChannelMessage::~BadChannelMessage() = default;

void writeMethodCall(rdr::OutStream& out, const plat::String& method,
                     const DataTypesVariant& args) {
  const StandardCodecSerializer& codec = StandardCodecSerializer::GetInstance();
  codec.WriteValue(DataTypesVariant(method), out);
  codec.WriteValue(args, out);
}

MethodCall readMethodCall(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(INT32_MAX)) throw BadChannelMessage("Channel message too large");
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  const StandardCodecSerializer& codec = StandardCodecSerializer::GetInstance();
  MethodCall call;
  call.method = codec.ReadValue(in).getString();
  // Checked rather than asserted: the name comes from the page.
  if (call.method.isNull() || !*call.method.get()) throw BadChannelMessage("Empty method name");
  call.args = codec.ReadValue(in);
  return call;
}

void writeSuccessReply(rdr::OutStream& out, const DataTypesVariant& result) {
  out.writeU8(0);
  StandardCodecSerializer::GetInstance().WriteValue(result, out);
}

void writeErrorReply(rdr::OutStream& out, const char* code, const char* message) {
  const StandardCodecSerializer& codec = StandardCodecSerializer::GetInstance();
  out.writeU8(1);
  codec.WriteValue(DataTypesVariant(code), out);
  codec.WriteValue(DataTypesVariant(message), out);
  codec.WriteValue(DataTypesVariant(), out);
}

}  // namespace ztw
