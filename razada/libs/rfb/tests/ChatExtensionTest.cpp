/*
 * Drives the chat extension from both ends by hand-built bytes. ext wraps a chat body into a
 * server message, Client feeds it through a real client connection, and Heard turns the resulting
 * callbacks into text lines that the tests compare. Server-side reading has no connection of its
 * own here: SChatExtension::processMsg is called directly on a memory stream holding the bare
 * body. A body starts with a kind byte: 1 is a viewer's text, 2 a message with local flag and
 * name, 3 a participant joining or leaving.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientFixture.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/ChatExtension.h"

namespace {

using rfbext::ChatBody;
using rfbtest::Bytes;
using rfbtest::ClientFixture;
using Vec = std::vector<uint8_t>;

// Implements the callbacks of both ends in one object, so a test can pass it to either extension
// and compare a single ordered list. The prefixes "local", "viewer", "joined", "left" and "text"
// show which callback ran and with which flag.
struct Heard : rfbext::CChatExtension::Callback, rfbext::SChatExtension::Callback {
  void chatMessage(bool local, const std::string& name, const std::string& text) override {
    lines.push_back(std::string(local ? "local " : "viewer ") + name + ": " + text);
  }
  void chatParticipant(bool joined, const std::string& name) override {
    lines.push_back(std::string(joined ? "joined " : "left ") + name);
  }
  void chatText(rfb::Connection&, const std::string& text) override {
    lines.push_back("text " + text);
  }
  std::vector<std::string> lines;
};

// A 4.1 client with the extension registered.
struct Client : ClientFixture {
  Heard heard;
  rfbext::CChatExtension chat{&heard};
  Client() {
    start();
    conn->enableExtension(&chat, true);
    connect("RFB 004.001\n");
    // Drops the events of the handshake, so that a later cb.joined() holds just what the test
    // itself caused.
    cb.events.clear();
  }
  // chat is a member of Client and is destroyed before the ClientFixture base that holds conn.
  // Unregistering here keeps the connection from being left with a pointer to a dead extension.
  ~Client() { conn->enableExtension(&chat, false); }
};

// Takes the bare body, kind byte first, and puts the message type, the extension name and the
// framing around it. The same helper gives the expected bytes in the writer test.
Vec ext(const Bytes& body) { return Bytes().u16(18).str8("Chat").raw(body.data()).framed().data(); }

// Both strings sit exactly on their limits: 1024 bytes is accepted and 1025 refused, while 255 is
// the largest length the name's one-byte prefix can hold.
const std::string kMaxText(1024, 't');
const std::string kMaxName(255, 'n');

// Each server message, whole and split at every byte, gives its lines; a
// bell after it must still arrive.
TEST(ChatExtension, ServerMessagesSplitAtEveryByte) {
  struct Case {
    const char* what;
    Vec msg;
    std::vector<std::string> lines;
  };
  // Lengths count bytes, not characters: the UTF-8 text below has five characters but a length of
  // 7. Its literal is broken before the final "e" because a hex escape would otherwise swallow
  // that letter as another digit.
  const Case cases[] = {
      {"a viewer's message",
       ext(Bytes().u8(2).u8(0).str8("alice").u16(5).raw("hello")),
       {"viewer alice: hello"}},
      {"the local user's message, UTF-8",
       ext(Bytes()
               .u8(2)
               .u8(1)
               .str8("J\xC3\xB6rg")
               .u16(7)
               .raw("gr\xC3\xBC\xC3\x9F"
                    "e")),
       {"local J\xC3\xB6rg: gr\xC3\xBC\xC3\x9F"
        "e"}},
      {"the longest text and name",
       ext(Bytes().u8(2).u8(0).str8(kMaxName).u16(1024).raw(kMaxText)),
       {"viewer " + kMaxName + ": " + kMaxText}},
      {"an empty text", ext(Bytes().u8(2).u8(0).str8("bob").u16(0)), {"viewer bob: "}},
      {"joined", ext(Bytes().u8(3).u8(1).str8("carol")), {"joined carol"}},
      {"left", ext(Bytes().u8(3).u8(0).str8("carol")), {"left carol"}},
      // A viewer's own kind and later kinds pass without a word.
      {"a viewer's text", ext(Bytes().u8(1).u16(2).raw("hi")), {}},
      {"a later kind", ext(Bytes().u8(9).u32(7)), {}},
  };
  for (const Case& c : cases) {
    // Both ends of the range matter: cut 0 delivers nothing first and the whole message with the
    // bell, and cut == size() delivers the message complete before the bell.
    for (size_t cut = 0; cut <= c.msg.size(); cut++) {
      SCOPED_TRACE(std::string(c.what) + " cut at " + std::to_string(cut));
      Client f;
      f.serve(Vec(c.msg.begin(), c.msg.begin() + cut));
      Vec rest(c.msg.begin() + cut, c.msg.end());
      // The bell shows that the reader consumed exactly the message. One byte too many or too few,
      // also for the ignored kinds, would put the bell out of step.
      Vec bell = Bytes().u16(2).framed().data();
      rest.insert(rest.end(), bell.begin(), bell.end());
      f.serve(rest);
      EXPECT_EQ(f.heard.lines, c.lines);
      EXPECT_EQ(f.cb.joined(), "bell");
      // Stops at the first failing cut; the longest message alone has over a thousand of them.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Over-long, truncated and invalid-UTF-8 bodies are refused before any of
// them is acted on; the same bodies go through the reader of both ends.
TEST(ChatExtension, MalformedBodiesAreRefused) {
  struct Case {
    const char* what;
    Vec body;
  };
  // The UTF-8 cases are well-formed in length and wrong in content: ED A0 80 would decode to
  // U+D800 and F4 90 80 80 to U+110000, one past the last code point. The NUL case passes its
  // length to std::string, since a plain literal would end at the NUL.
  const Case cases[] = {
      {"a text one byte too long", Bytes().u8(1).u16(1025).raw(kMaxText + "t")},
      {"a message text one byte too long",
       Bytes().u8(2).u8(0).str8("a").u16(1025).raw(kMaxText + "t")},
      {"a length far beyond the data", Bytes().u8(1).u16(0xFFFF).raw("x")},
      {"a text cut short", Bytes().u8(1).u16(10).raw("abc")},
      {"a name cut short", Bytes().u8(3).u8(1).u8(9).raw("ab")},
      {"no length at all", Bytes().u8(2).u8(0)},
      {"a stray continuation byte", Bytes().u8(1).u16(3).raw("a\x80z")},
      {"an overlong NUL", Bytes().u8(1).u16(2).raw("\xC0\x80")},
      {"a sequence cut at the end", Bytes().u8(1).u16(3).raw("a\xE2\x82")},
      {"a surrogate", Bytes().u8(1).u16(3).raw("\xED\xA0\x80")},
      {"beyond U+10FFFF", Bytes().u8(1).u16(4).raw("\xF4\x90\x80\x80")},
      {"a name that is not UTF-8", Bytes().u8(2).u8(0).u8(2).raw("\xFF\xFE").u16(1).raw("x")},
      {"a NUL in the text", Bytes().u8(1).u16(3).raw(std::string("a\0b", 3))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rdr::MemInStream in(c.body.data(), static_cast<int32_t>(c.body.size()));
    ChatBody body;
    // A marker to show that a failed read leaves the caller's body as it was, rather than half
    // filled.
    body.text = "kept";
    EXPECT_ANY_THROW(ChatBody::read(in, body));
    EXPECT_EQ(body.text, "kept");

    // The viewer's connection ends with it; nothing is heard.
    Client f;
    // The message around the body is complete, so a short body must throw here instead of waiting
    // for more input as a split message does.
    EXPECT_ANY_THROW(f.serve(ext(Bytes().raw(c.body))));
    EXPECT_TRUE(f.heard.lines.empty());

    // The server's reader refuses it too.
    Heard heard;
    rfbext::SChatExtension server(&heard);
    rdr::MemInStream again(c.body.data(), static_cast<int32_t>(c.body.size()));
    EXPECT_ANY_THROW(server.processMsg(again, *f.conn));
    EXPECT_TRUE(heard.lines.empty());
  }
}

// The server reads a viewer's text only once all of it is there.
TEST(ChatExtension, ServerReadsTheViewersTextWhole) {
  const Vec body = Bytes().u8(1).u16(6).raw("h\xC3\xA9llo");
  ClientFixture f;
  f.start();
  Heard heard;
  rfbext::SChatExtension server(&heard);
  // The body is 9 bytes, so cuts 0 to 8 are tried and each must throw. One server object serves
  // them all, which also shows that a failed read does not spoil the complete one afterwards.
  for (size_t cut = 0; cut < body.size(); cut++) {
    rdr::MemInStream in(body.data(), static_cast<int32_t>(cut));
    EXPECT_ANY_THROW(server.processMsg(in, *f.conn)) << cut;
  }
  EXPECT_TRUE(heard.lines.empty());
  rdr::MemInStream in(body.data(), static_cast<int32_t>(body.size()));
  EXPECT_TRUE(server.processMsg(in, *f.conn));
  EXPECT_EQ(heard.lines, std::vector<std::string>{"text h\xC3\xA9llo"});
}

TEST(ChatExtension, WritersCheckWhatTheyWrite) {
  Client f;
  // output() hands over what was sent since the last call, so this discards the handshake bytes
  // before the exact comparisons.
  f.output();
  ASSERT_TRUE(rfbext::CChatExtension::sendText(*f.conn, "hi \xE2\x9C\x93"));
  EXPECT_EQ(f.output(), ext(Bytes().u8(1).u16(6).raw("hi \xE2\x9C\x93")));
  ASSERT_TRUE(rfbext::SChatExtension::sendMessage(*f.conn, true, "bob", "yo"));
  EXPECT_EQ(f.output(), ext(Bytes().u8(2).u8(1).str8("bob").u16(2).raw("yo")));
  ASSERT_TRUE(rfbext::SChatExtension::sendParticipant(*f.conn, false, "amy"));
  EXPECT_EQ(f.output(), ext(Bytes().u8(3).u8(0).str8("amy")));

  // Refused before the message starts: nothing goes out.
  EXPECT_THROW(rfbext::CChatExtension::sendText(*f.conn, kMaxText + "t"), rfbext::ChatFormatError);
  // A lone lead byte: short enough, but not complete UTF-8.
  EXPECT_THROW(rfbext::CChatExtension::sendText(*f.conn, "\xC3"), rfbext::ChatFormatError);
  EXPECT_THROW(rfbext::SChatExtension::sendMessage(*f.conn, false, kMaxName + "n", "x"),
               rfbext::ChatFormatError);
  EXPECT_TRUE(f.output().empty());

  // What the writer writes, the reader reads back.
  ChatBody body;
  // The message kind carries both a name and a text, so one round trip covers the two at their
  // limits.
  body.kind = ChatBody::kMessage;
  body.name = kMaxName;
  body.text = kMaxText;
  rdr::MemOutStream out;
  body.write(out);
  rdr::MemInStream in(out.data(), static_cast<int32_t>(out.length()));
  ChatBody back;
  ASSERT_TRUE(ChatBody::read(in, back));
  EXPECT_EQ(back, body);

  // A closed connection has no writer.
  f.conn->close(rfb::ConnClose("done", "UserClosed", 3));
  // Discards whatever close itself sent, so the last check concerns the late text alone.
  f.output();
  EXPECT_FALSE(rfbext::CChatExtension::sendText(*f.conn, "late"));
  EXPECT_TRUE(f.output().empty());
}

}  // namespace
