#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/Exception.h"
#include "plat/String.h"
#include "rdr/OutStream.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace ztw {

// A message from the interface that is not a method call.
class BadChannelMessage : public plat::Exception {
 public:
  explicit BadChannelMessage(const char* text);
  ~BadChannelMessage() override;
};

struct MethodCall {
  plat::String method;
  DataTypesVariant args;
};

// The method name as a string value, then the arguments as one value.
void writeMethodCall(rdr::OutStream& out, const plat::String& method, const DataTypesVariant& args);
// A method call from its first byte. Throws rdr::EndOfStream when it ends
// early, WrongKind when the name is not a string, BadChannelMessage when the
// name is empty or the message is too large for a stream.
MethodCall readMethodCall(const uint8_t* data, size_t size);

// The byte 0, then the result.
void writeSuccessReply(rdr::OutStream& out, const DataTypesVariant& result);
// The engine's error envelope: the byte 1, the code and the message as
// strings, then null details.
void writeErrorReply(rdr::OutStream& out, const char* code, const char* message);
// The interface's reply to a call: zero bytes is kNotHandled; an error's
// message is its code and text. A reply that cannot be read counts as an
// error of the code "malformed".
CallResult readReply(const uint8_t* data, size_t size);

}  // namespace ztw
