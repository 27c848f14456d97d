#include "zitherWrapper/ChannelMessages.h"

#include <climits>

#include "plat/DString.h"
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

CallResult readReply(const uint8_t* data, size_t size) {
  CallResult result;
  if (size == 0) {
    result.kind = CallResult::kNotHandled;
    return result;
  }
  const StandardCodecSerializer& codec = StandardCodecSerializer::GetInstance();
  try {
    if (size > static_cast<size_t>(INT32_MAX)) throw BadChannelMessage("Channel reply too large");
    rdr::MemInStream in(data, static_cast<int32_t>(size));
    uint8_t envelope = in.readU8();
    if (envelope == 0) {
      result.value = codec.ReadValue(in);
      result.kind = CallResult::kSuccess;
      return result;
    }
    if (envelope != 1) throw BadChannelMessage("Unknown reply envelope");
    DataTypesVariant code = codec.ReadValue(in);
    DataTypesVariant message = codec.ReadValue(in);
    plat::DString text("%s",
                       code.kind() == DataTypesVariant::kString ? code.getString().c_str() : "");
    if (message.kind() == DataTypesVariant::kString)
      text.appendf(": %s", message.getString().c_str());
    result.message = text.take();
  } catch (const plat::Exception& e) {
    result.message = plat::DString("malformed: %s", e.msg()).take();
  }
  result.kind = CallResult::kError;
  return result;
}

}  // namespace ztw
