#pragma once

#include <cstdint>
#include <string>

#include "plat/Exception.h"
#include "rfb/Extension.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

// The "Chat" extension: text messages between a viewer and the people at
// the server. Both ends read and write the same bodies; the layouts are in
// docs/protocol/chat.md. Texts are UTF-8 whatever the protocol version says,
// and every length is checked before a byte of its text is read.
namespace rfbext {

// A body that breaks the layout: a length above its cap or text that is not
// UTF-8. The connection ends with it, as with any malformed message.
class ChatFormatError : public plat::Exception {
 public:
  explicit ChatFormatError(const char* what);
};

struct ChatBody {
  enum Kind : uint8_t { kText = 1, kMessage = 2, kParticipant = 3 };
  static constexpr uint32_t kMaxText = 1024;
  static constexpr uint32_t kMaxName = 255;

  Kind kind = kText;
  // kMessage: written by the user at the server's own desktop.
  bool local = false;
  // kParticipant: joined (true) or left.
  bool joined = false;
  std::string name;  // kMessage, kParticipant
  std::string text;  // kText, kMessage

  bool operator==(const ChatBody&) const = default;

  // Reads one body whole (a short input throws the stream's block or end
  // exception before anything is kept). False for a kind this side does not
  // know: the rest of its message is the caller's to skip.
  static bool read(rdr::InStream& in, ChatBody& out);
  // Throws ChatFormatError for what read would refuse.
  void check() const;
  // Writes the body after check.
  void write(rdr::OutStream& out) const;
};

// The viewer's end: the server's messages and participants come in, the
// viewer's own texts go out.
class CChatExtension : public rfb::CExtension {
 public:
  static constexpr const char* kName = "Chat";

  class Callback {
   public:
    virtual ~Callback();
    virtual void chatMessage(bool local, const std::string& name, const std::string& text) = 0;
    virtual void chatParticipant(bool joined, const std::string& name) = 0;
  };

  explicit CChatExtension(Callback* callback) : callback_(callback) {}
  const char* name() const override { return kName; }
  bool processMsg(rdr::InStream& in, rfb::Connection& conn) override;

  // False when the connection has no writer now.
  static bool sendText(rfb::Connection& conn, const std::string& text);

 private:
  Callback* callback_;
};

// The server's end: the viewers' texts come in; messages and participants
// go out to each viewer.
class SChatExtension : public rfb::Extension {
 public:
  static constexpr const char* kName = "Chat";

  class Callback {
   public:
    virtual ~Callback();
    virtual void chatText(rfb::Connection& conn, const std::string& text) = 0;
  };

  explicit SChatExtension(Callback* callback) : callback_(callback) {}
  const char* name() const override { return kName; }
  bool processMsg(rdr::InStream& in, rfb::Connection& conn) override;

  static bool sendMessage(rfb::Connection& conn, bool local, const std::string& name,
                          const std::string& text);
  static bool sendParticipant(rfb::Connection& conn, bool joined, const std::string& name);

 private:
  Callback* callback_;
};

}  // namespace rfbext
