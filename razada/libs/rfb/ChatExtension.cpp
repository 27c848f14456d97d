#include "rfb/ChatExtension.h"

#include <cstring>

#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/Utf8.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"

namespace rfbext {

namespace {

plat::LogSrc vlog("ChatExtension");

// UTF-8 without NUL: the texts end up in C strings and in the chat page.
void checkText(const std::string& text, const char* what) {
  if (std::memchr(text.data(), '\0', text.size()))
    throw ChatFormatError(plat::DString("Chat %s holds a NUL", what).c_str());
  if (!plat::isValidUtf8(text.data(), text.data() + text.size()))
    throw ChatFormatError(plat::DString("Chat %s is not UTF-8", what).c_str());
}

std::string readText(rdr::InStream& in, uint32_t length, uint32_t max, const char* what) {
  if (length > max)
    throw ChatFormatError(
        plat::DString("Chat %s of %u bytes is longer than %u", what, length, max).c_str());
  std::string text(length, '\0');
  if (length) in.copyBytes(text.data(), static_cast<int32_t>(length));
  checkText(text, what);
  return text;
}

void checkLength(const std::string& text, uint32_t max, const char* what) {
  if (text.size() > max)
    throw ChatFormatError(
        plat::DString("Chat %s of %zu bytes is longer than %u", what, text.size(), max).c_str());
  checkText(text, what);
}

}  // namespace

ChatFormatError::ChatFormatError(const char* what) : plat::Exception(what) {
  setType("ChatFormatError");
}

bool ChatBody::read(rdr::InStream& in, ChatBody& out) {
  ChatBody body;
  const uint8_t kind = in.readU8();
  switch (kind) {
    case kText:
      body.text = readText(in, in.readU16(), kMaxText, "text");
      break;
    case kMessage:
      body.local = in.readU8() != 0;
      body.name = readText(in, in.readU8(), kMaxName, "name");
      body.text = readText(in, in.readU16(), kMaxText, "text");
      break;
    case kParticipant:
      body.joined = in.readU8() != 0;
      body.name = readText(in, in.readU8(), kMaxName, "name");
      break;
    default:
      vlog.debug("Skipping a chat message of kind %u", kind);
      return false;
  }
  body.kind = static_cast<Kind>(kind);
  out = std::move(body);
  return true;
}

void ChatBody::check() const {
  if (kind != kText && kind != kMessage && kind != kParticipant)
    throw ChatFormatError("Unknown chat message kind");
  if (kind != kParticipant) checkLength(text, kMaxText, "text");
  if (kind != kText) checkLength(name, kMaxName, "name");
}

void ChatBody::write(rdr::OutStream& out) const {
  // Checked whole before the first byte: a refused body writes nothing.
  check();
  out.writeU8(kind);
  if (kind == kMessage) out.writeU8(local ? 1 : 0);
  if (kind == kParticipant) out.writeU8(joined ? 1 : 0);
  if (kind != kText) {
    out.writeU8(static_cast<uint8_t>(name.size()));
    out.writeBytes(name.data(), static_cast<int32_t>(name.size()));
  }
  if (kind != kParticipant) {
    out.writeU16(static_cast<uint16_t>(text.size()));
    out.writeBytes(text.data(), static_cast<int32_t>(text.size()));
  }
}

namespace {

bool send(rfb::Connection& conn, const char* name, const ChatBody& body) {
  rfb::MsgWriter* writer = conn.getExtensionWriter();
  if (!writer) return false;
  // Refused before the message starts, so no half message goes out.
  body.check();
  body.write(writer->writeExtensionMsg(name));
  writer->endMsg(true);
  return true;
}

}  // namespace

CChatExtension::Callback::~Callback() = default;
SChatExtension::Callback::~Callback() = default;

bool CChatExtension::processMsg(rdr::InStream& in, rfb::Connection&) {
  ChatBody body;
  if (!ChatBody::read(in, body)) return true;
  if (!callback_) return true;
  if (body.kind == ChatBody::kMessage)
    callback_->chatMessage(body.local, body.name, body.text);
  else if (body.kind == ChatBody::kParticipant)
    callback_->chatParticipant(body.joined, body.name);
  else
    vlog.debug("Ignoring a viewer's chat text sent to a viewer");
  return true;
}

bool CChatExtension::sendText(rfb::Connection& conn, const std::string& text) {
  ChatBody body;
  body.kind = ChatBody::kText;
  body.text = text;
  return send(conn, kName, body);
}

bool SChatExtension::processMsg(rdr::InStream& in, rfb::Connection& conn) {
  ChatBody body;
  if (!ChatBody::read(in, body)) return true;
  if (body.kind != ChatBody::kText) {
    vlog.debug("Ignoring a server's chat message sent to a server");
    return true;
  }
  if (callback_) callback_->chatText(conn, body.text);
  return true;
}

bool SChatExtension::sendMessage(rfb::Connection& conn, bool local, const std::string& name,
                                 const std::string& text) {
  ChatBody body;
  body.kind = ChatBody::kMessage;
  body.local = local;
  body.name = name;
  body.text = text;
  return send(conn, kName, body);
}

bool SChatExtension::sendParticipant(rfb::Connection& conn, bool joined, const std::string& name) {
  ChatBody body;
  body.kind = ChatBody::kParticipant;
  body.joined = joined;
  body.name = name;
  return send(conn, kName, body);
}

}  // namespace rfbext
