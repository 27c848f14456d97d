/*
 * Plays the server's side of a client connection byte by byte and checks what the client writes,
 * the state it reaches, the events its owner receives and the text of failures. Each test sets the
 * owner's preferences in the fixture's cb before start, then sends a version line, the security
 * bytes and, where needed, later messages. Because output() hands over what was written since the
 * last call, tests call it after the version exchange to drop that line before looking at later
 * bytes. The tests run from version agreement through suspension and security to errors in the
 * init and normal phases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientFixture.h"
#include "plat/Exception.h"
#include "rfb/CMsgWriter.h"
#include "rfb/CProtoV4Down.h"
#include "rfb/MsgTypes.h"

namespace {

using rfbtest::Bytes;
using rfbtest::ClientFixture;

std::vector<uint8_t> bytesOf(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The message a processMsg call fails with, or "" when it does not fail.
std::string failureOf(ClientFixture& f, const std::vector<uint8_t>& bytes) {
  f.io.feed(bytes);
  // Catches what leaves pump as a plat::Exception; the tests of refusals and failed authentication
  // look at closeReason() or the recorded events instead.
  try {
    f.pump();
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "";
}

// The client answers with the highest version it speaks that is not above the server's: 3.5 falls
// to 3.3, 3.889 to 3.8 and 4.5 to 4.1.
TEST(CConnectionVersion, AgreedVersionAndClientLine) {
  struct Case {
    const char* server;
    const char* client;
  };
  const Case cases[] = {
      {"RFB 003.003\n", "RFB 003.003\n"},
      {"RFB 003.007\n", "RFB 003.007\n"},
      {"RFB 003.008\n", "RFB 003.008\n"},
      {"RFB 003.889\n", "RFB 003.008\n"},
      {"RFB 003.888\n", "RFB 003.008\n"},
      {"RFB 003.005\n", "RFB 003.003\n"},
      {"RFB 004.000\n", "RFB 004.000\n"},
      {"RFB 004.005\n", "RFB 004.001\n"},
      // Later versions are capped to what this client speaks.
      {"RFB 005.000\n", "RFB 005.000\n"},
      {"RFB 006.002\n", "RFB 005.000\n"},
      {"RFB 012.345\n", "RFB 005.000\n"},
  };
  for (const Case& c : cases) {
    ClientFixture f;
    // Version 5 needs a cipher suite to offer. The preset test below sets none, and there even a
    // preset of 7.0 ends at 4.1.
    f.cb.cipherSuites = {0x0202};
    f.start();
    f.serve(bytesOf(c.server));
    std::vector<uint8_t> out = f.output();
    out.resize(12);  // version 5 sends its offer in the same flush
    EXPECT_EQ(out, bytesOf(c.client)) << c.server;
    EXPECT_EQ(f.conn->state(), rfb::CConnection::kSecurity) << c.server;
    // Indices 6 and 10 are the last digits of the major and minor numbers, so "RFB 004.001" gives
    // "version 4.1". This works while both numbers have one digit. It must also be the first event
    // the owner sees.
    EXPECT_EQ(f.cb.events.front(), std::string("version ") + c.client[6] + "." + c.client[10])
        << c.server;
  }
}

TEST(CConnectionVersion, AppleRemoteDesktopLineMarksTheServer) {
  ClientFixture f;
  f.start();
  f.serve(bytesOf("RFB 003.889\n"));
  EXPECT_TRUE(f.conn->serverIsArd());
  EXPECT_TRUE(f.conn->textClipboardDisabled());
  // The peer's version stays as announced, although the connection itself goes on as 3.8.
  EXPECT_EQ(f.conn->peerVersion(), rfb::Version(3, 889));
}

// A preset version acts as a ceiling: 3.7 is kept even though the server offers 4.1.
TEST(CConnectionVersion, PresetVersionStaysWhenBelowTheMaximum) {
  ClientFixture f;
  f.start(rfb::Version(3, 7));
  f.serve(bytesOf("RFB 004.001\n"));
  EXPECT_EQ(f.output(), bytesOf("RFB 003.007\n"));

  // A preset above the maximum is lowered in start itself, before a server line has arrived.
  ClientFixture g;
  g.start(rfb::Version(7, 0));
  EXPECT_EQ(g.conn->version(), rfb::Version(4, 1));
}

TEST(CConnectionVersion, MalformedAndUnsupportedLines) {
  struct Case {
    const char* line;
    const char* error;
  };
  const char* notRfb = "Reading version failed: not an RFB server?";
  // Each line is exactly 12 bytes, the length of a version line, because the client would wait for
  // more input on a shorter one. Well-formed lines below 3.3 get their own error, which prints the
  // numbers without leading zeros.
  const Case cases[] = {
      {"RFB 03.8..\n\n", notRfb},
      {"rfb 003.008\n", notRfb},
      {"RFB 003,008\n", notRfb},
      {"RFB 003.00x\n", notRfb},
      {"HTTP/1.1 400", notRfb},
      {"RFB 002.000\n", "Protocol error: Server gave unsupported RFB protocol version 2.0"},
      {"RFB 003.002\n", "Protocol error: Server gave unsupported RFB protocol version 3.2"},
  };
  for (const Case& c : cases) {
    ClientFixture f;
    f.start();
    EXPECT_EQ(failureOf(f, bytesOf(c.line)), c.error) << c.line;
    // The client must not answer a line it rejects.
    EXPECT_TRUE(f.output().empty()) << c.line;
  }
}

TEST(CConnectionVersion, LineInTwoHalvesCompletesOnTheSecondCall) {
  ClientFixture f;
  f.start();
  f.io.feed(std::string("RFB 003"));
  // Seven of the twelve bytes are there, so the call reports no progress and must leave them in
  // place for the next one.
  EXPECT_FALSE(f.conn->processMsg());
  f.io.feed(std::string(".008\n"));
  EXPECT_TRUE(f.conn->processMsg());
  EXPECT_EQ(f.output(), bytesOf("RFB 003.008\n"));
}

TEST(CConnectionVersion, ClosedConnectionProcessesNothing) {
  ClientFixture f;
  f.start();
  f.conn->close(rfb::ConnClose("bye", "Test", rfb::ConnClose::kError));
  f.io.feed(std::string("RFB 003.008\n"));
  // The waiting line is not read after the close, and the reason given to close stays.
  EXPECT_FALSE(f.conn->processMsg());
  EXPECT_STREQ(f.conn->closeReason().msg(), "bye");
}

// Suspending message processing.

TEST(CConnectionSuspend, SuspendedInputStaysBufferedUntilResumed) {
  ClientFixture f;
  f.start();
  f.serve(bytesOf("RFB 003.008\n"));
  f.output();
  f.conn->suspendMsgs(true);
  EXPECT_TRUE(f.conn->msgsSuspended());
  // One type on offer, type 1, and a result of 0: enough to finish security if it were processed.
  f.serve(Bytes().u8(1).u8(1).u32(0));
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kSecurity);
  EXPECT_TRUE(f.output().empty());
  // Asking for a loop turn while suspended would wake the loop for input that may not be handled
  // yet.
  EXPECT_EQ(f.io.readableMarks, 0);

  // Resuming processes nothing by itself: it asks the io for a loop turn.
  f.conn->suspendMsgs(false);
  EXPECT_FALSE(f.conn->msgsSuspended());
  EXPECT_EQ(f.io.readableMarks, 1);
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kSecurity);
  f.pump();
  // The chosen type, then ClientInit's shared flag.
  EXPECT_EQ(f.output(), (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kInit);
}

TEST(CConnectionSuspend, ResumeAlwaysAsksForATurnUntilClosed) {
  ClientFixture f;
  f.start();
  // A step waiting for an answer rather than for input resumes this way.
  f.conn->suspendMsgs(false);
  EXPECT_EQ(f.io.readableMarks, 1);
  f.conn->suspendMsgs(true);
  // Suspension is a flag and not a count: two suspends are undone by a single resume.
  f.conn->suspendMsgs(true);
  EXPECT_TRUE(f.conn->msgsSuspended());
  f.conn->suspendMsgs(false);
  EXPECT_FALSE(f.conn->msgsSuspended());
  EXPECT_EQ(f.io.readableMarks, 2);

  // A connection closed while suspended stays closed and asks for nothing.
  f.conn->suspendMsgs(true);
  f.conn->close(rfb::ConnClose("bye", "Test", rfb::ConnClose::kError));
  // The close wins over the resume: the count of marks stays at 2 and the line fed next is
  // ignored.
  f.conn->suspendMsgs(false);
  EXPECT_EQ(f.io.readableMarks, 2);
  f.io.feed(std::string("RFB 003.008\n"));
  EXPECT_FALSE(f.conn->processMsg());
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kClosed);
}

// Processing before startProtocol is a programming error that ends the process instead of
// throwing, so the check has to be a death test.
TEST(CConnectionVersionDeath, UnstartedConnectionMayNotProcess) {
  rfbtest::RecordingCallback cb;
  rfb::CConnection conn(&cb);
  EXPECT_DEATH(conn.processMsg(), "invalid state");
}

// Security phase.

struct SecCase {
  const char* version;
  Bytes server;
  std::vector<uint8_t> expectClient;
  std::string expectEvent;
};

TEST(CConnectionSecurity, FailuresAndResults) {
  const SecCase cases[] = {
      // 3.3: the server's type word of 0 is a refusal with a reason.
      {"RFB 003.003\n", Bytes().u32(0).str32("go away"), {}, "closing [ConnFailed] go away 17"},
      // 3.8: a count of 0 is the same refusal.
      {"RFB 003.008\n", Bytes().u8(0).str32("busy"), {}, "closing [ConnFailed] busy 17"},
      // 3.7 with None: no result is read; authenticated at once.
      {"RFB 003.007\n", Bytes().u8(1).u8(1), {1}, "authenticated"},
      // 3.8 with None: the result is read.
      {"RFB 003.008\n", Bytes().u8(1).u8(1).u32(0), {1}, "authenticated"},
      // 3.8: failure with the server's text.
      {"RFB 003.008\n",
       Bytes().u8(1).u8(1).u32(2).str32("too many"),
       {1},
       "closing [AuthFailure] too many 17"},
      // 3.7 failure: a translated text, nothing more is read.
      {"RFB 003.007\n",
       Bytes().u8(1).u8(2).u32(1),
       {2},
       "closing [AuthFailure] An authentication error occurred.  See the Tolmar Server error log "
       "for details. 17"},
      // 3.3 offers a type without the client sending a choice.
      {"RFB 003.003\n", Bytes().u32(2).u32(0), {}, "authenticated"},
  };
  for (const SecCase& c : cases) {
    ClientFixture f;
    // Both types are accepted so that every case finds the one its server offers.
    f.cb.secTypes = {1, 2};
    f.start();
    f.serve(bytesOf(c.version));
    f.output();
    f.serve(c.server);
    std::vector<uint8_t> out = f.output();
    // Only the start of the reply is compared, since a successful exchange goes straight on to
    // ClientInit: the bytes 1, 1 are cut to 1. The min keeps resize from padding a short reply
    // with zeros.
    out.resize(std::min(out.size(), c.expectClient.size()));
    EXPECT_EQ(out, c.expectClient) << c.version << c.expectEvent;
    EXPECT_TRUE(f.cb.has(c.expectEvent)) << f.cb.joined();
  }
}

TEST(CConnectionSecurity, AuthFailureClosesTheConnectionAndReachesTheOwner) {
  ClientFixture f;
  f.start();
  f.serve(bytesOf("RFB 003.008\n"));
  // Type 1 is offered, then result 1 (failed) is followed by the server's reason, which ends up in
  // both msg and detail.
  f.serve(Bytes().u8(1).u8(1).u32(1).str32("wrong password"));
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kClosed);
  EXPECT_STREQ(f.conn->closeReason().type(), "AuthFailure");
  EXPECT_STREQ(f.conn->closeReason().msg(), "wrong password");
  EXPECT_STREQ(f.conn->closeReason().detail(), "wrong password");
  EXPECT_EQ(f.conn->closeReason().reason(), 17u);
  EXPECT_FALSE(f.cb.has("authenticated"));
}

TEST(CConnectionSecurity, AppleRemoteDesktopRefusalIsExplained) {
  ClientFixture f;
  f.start();
  f.serve(bytesOf("RFB 003.889\n"));
  f.serve(Bytes().u8(0).str32("Incompatible Version."));
  // rfind with position 0 tests for a prefix, so the rest of the text may change freely.
  EXPECT_EQ(std::string(f.conn->closeReason().msg()).rfind("To connect to Apple Remote Desktop", 0),
            0u);
  // The new text keeps the refusal's type.
  EXPECT_STREQ(f.conn->closeReason().type(), "ConnFailed");

  // The replacement depends on the exact text: the same refusal in lower case reaches the owner
  // unchanged.
  ClientFixture g;
  g.start();
  g.serve(bytesOf("RFB 003.889\n"));
  g.serve(Bytes().u8(0).str32("incompatible version."));
  EXPECT_STREQ(g.conn->closeReason().msg(), "incompatible version.");
}

TEST(CConnectionSecurity, ChoiceFollowsTheOrderFlag) {
  for (bool clientOrder : {true, false}) {
    ClientFixture f;
    f.cb.secTypes = {5, 2};
    f.cb.clientOrder = clientOrder;
    f.start();
    f.serve(bytesOf("RFB 003.008\n"));
    f.output();
    // The server lists 2 before 5 and the client 5 before 2. With the flag set the client's first
    // match wins (5), otherwise the server's (2).
    f.serve(Bytes().u8(2).u8(2).u8(5));
    // No result has been sent, so the choice is all the client has written, and the security
    // object can still be queried below.
    EXPECT_EQ(f.output(), (std::vector<uint8_t>{static_cast<uint8_t>(clientOrder ? 5 : 2)}));
    EXPECT_TRUE(f.conn->getProto() != nullptr);
    EXPECT_EQ(f.conn->getSecurity()->getNumber(), clientOrder ? 5u : 2u);
  }
}

TEST(CConnectionSecurity, NoMatchingTypeIsARefusalOfTheClient) {
  ClientFixture f;
  f.cb.secTypes = {2};
  f.start();
  f.serve(bytesOf("RFB 003.008\n"));
  f.io.feed(Bytes().u8(2).u8(5).u8(6));
  // Caught here and not through failureOf, which keeps the message but drops the exception's
  // class, type and reason number. That number is 1 here, against 17 for a refusal by the server.
  try {
    f.pump();
    FAIL() << "no exception";
  } catch (const rfb::NoMatchingSecTypes& e) {
    EXPECT_STREQ(e.msg(), "No matching security types");
    EXPECT_STREQ(e.type(), "NoMatchingSecTypes");
    EXPECT_EQ(e.reason(), 1u);
  }
}

TEST(CConnectionSecurity, OwnerWithoutAFactoryEndsWithNoMatchingTypes) {
  ClientFixture f;
  // Type 1 is on offer, but with no factory to create it the result is the same exception as for a
  // mismatch.
  f.cb.factory = nullptr;
  f.start();
  f.serve(bytesOf("RFB 003.008\n"));
  f.io.feed(Bytes().u8(1).u8(1));
  try {
    f.pump();
    FAIL() << "no exception";
  } catch (const rfb::NoMatchingSecTypes& e) {
    EXPECT_STREQ(e.type(), "NoMatchingSecTypes");
  }
}

TEST(CConnectionSecurity, SecurityResultOutOfRange) {
  ClientFixture f;
  f.start();
  f.serve(bytesOf("RFB 003.008\n"));
  // The cases above use 0 for success and 1 and 2 for failure; 7 is rejected from the word alone,
  // with no reason text sent.
  EXPECT_EQ(failureOf(f, Bytes().u8(1).u8(1).u32(7)),
            "Protocol error: invalid security result 7 from server");
}

TEST(CConnectionSecurity, ServerReasonLengthIsCapped) {
  ClientFixture f;
  f.start();
  f.serve(bytesOf("RFB 003.008\n"));
  // The length by itself is refused. None of the text is sent, so a client that tried to read it
  // first would wait and return no error.
  EXPECT_EQ(failureOf(f, Bytes().u8(0).u32(0x7FFFFFFF)), "String exceeds maximum length");
}

// The protocol errors of the normal phase, each with the bytes that cause it.
TEST(CConnectionErrors, EveryProtocolErrorText) {
  struct Case {
    const char* version;
    Bytes msg;
    const char* error;
  };
  // Version 4 messages travel in frames, while the version 3 cases are sent as raw bytes.
  auto v4 = [](Bytes b) { return b.framed(); };
  // The cases sit at or near the limits. Seven colours from 250 would reach 256, one past the end,
  // and a start of 256 fails even with a count of 0. Coordinates must fit signed 16 bits, so 40000
  // fails before the desktop's size matters. Encoding -223 carries a new desktop size in the
  // rectangle's width and height.
  const Case cases[] = {
      {"RFB 003.008\n", Bytes().u8(9), "Protocol error: invalid message type 9"},
      {"RFB 004.001\n", v4(Bytes().u16(16)), "Protocol error: invalid message type 16"},
      {"RFB 004.001\n", v4(Bytes().u16(0x7000)), "Protocol error: invalid message type 28672"},
      {"RFB 003.008\n", Bytes().u8(1).u8(0).u16(250).u16(7),
       "Protocol error: SetColourMapEntries 250,7 out of range [0,255]"},
      {"RFB 003.008\n", Bytes().u8(1).u8(0).u16(256).u16(0),
       "Protocol error: SetColourMapEntries 256,0 out of range [0,255]"},
      {"RFB 003.008\n", Bytes().u8(3).u8(0).u16(0).s32(-1), "Protocol error: CutText too long"},
      {"RFB 003.008\n", Bytes().u8(0).u8(0).u16(1).u16(0).u16(0).u16(1025).u16(768).s32(0),
       "Protocol error: bad rectangle: 1025x768 at 0,0 exceeds 1024x768 at 0,0"},
      {"RFB 003.008\n", Bytes().u8(0).u8(0).u16(1).u16(40000).u16(0).u16(1).u16(1).s32(0),
       "Protocol error: bad rectangle: 1x1 at 40000,0 exceeds signed 16-bit values"},
      {"RFB 003.008\n", Bytes().u8(0).u8(0).u16(1).u16(0).u16(0).u16(0).u16(768).s32(-223),
       "Protocol error: bad desktop size 0x768"},
      {"RFB 003.008\n", Bytes().u8(0).u8(0).u16(1).u16(0).u16(0).u16(40000).u16(10).s32(-223),
       "Protocol error: bad desktop size 40000x10"},
      {"RFB 004.001\n", v4(Bytes().u16(18).str8("EncodingList").u32(256)),
       "Protocol error: Too many encodings in EncodingList"},
  };
  for (const Case& c : cases) {
    ClientFixture f;
    f.connect(c.version);
    // A case that never reached the normal phase would fail with some other error, so the test
    // stops here and shows the events.
    ASSERT_EQ(f.conn->state(), rfb::CConnection::kNormal) << f.cb.joined();
    EXPECT_EQ(failureOf(f, c.msg), c.error);
  }
}

TEST(CConnectionErrors, AreaLimitAppliesToRectanglesAndDesktops) {
  ClientFixture f;
  f.connect();
  // A 9000x9000 desktop is within the coordinates but over the default area.
  EXPECT_EQ(failureOf(f, Bytes().u8(0).u8(0).u16(1).u16(0).u16(0).u16(9000).u16(9000).s32(-223)),
            "Protocol error: bad desktop size 9000x9000");
  ClientFixture g;
  g.connect();
  // 32767x2048 is 67,106,816 pixels and is accepted, while 9000x9000 is 81,000,000 and is not: the
  // limit is on the product, not on either side.
  g.serve(Bytes().u8(0).u8(0).u16(1).u16(0).u16(0).u16(32767).u16(2048).s32(-223));
  EXPECT_TRUE(g.cb.has("size 32767x2048")) << g.cb.joined();
  // The rectangle is also taller than this desktop, yet the error names its size, so the area is
  // checked before the bounds.
  EXPECT_EQ(failureOf(g, Bytes().u8(0).u8(0).u16(1).u16(0).u16(0).u16(9000).u16(9000).s32(0)),
            "Protocol error: bad rectangle size 9000x9000");
}

TEST(CConnectionErrors, InitPhaseErrors) {
  // Version 4 in the extension phase waits for nothing but extension messages.
  ClientFixture f;
  f.start();
  f.serve(bytesOf("RFB 004.001\n"));
  // The security bytes are unframed even in version 4; framing begins with the message after them.
  f.serve(Bytes().u8(1).u8(1).u32(0));
  ASSERT_EQ(f.conn->state(), rfb::CConnection::kInit) << f.cb.joined();
  EXPECT_EQ(failureOf(f, Bytes().u16(20).u32(1).u8(0).framed()),
            "Protocol error: invalid init message type 20");

  // ServerInit with an oversized desktop or name is refused before allocation.
  struct Case {
    Bytes init;
    const char* error;
  };
  // The third case declares a 257-byte name and sends none of it, so the length alone must cause
  // the error. The last one has a pixel format of 12 bits per pixel.
  const Case cases[] = {
      {Bytes().u16(0).u16(768).pixelFormat32().str32("x"),
       "Protocol error: bad desktop size 0x768"},
      {Bytes().u16(40000).u16(768).pixelFormat32().str32("x"),
       "Protocol error: bad desktop size 40000x768"},
      {Bytes().u16(1024).u16(768).pixelFormat32().u32(257), "String exceeds maximum length"},
      {Bytes()
           .u16(1024)
           .u16(768)
           .u8(12)
           .u8(24)
           .u8(0)
           .u8(1)
           .u16(255)
           .u16(255)
           .u16(255)
           .u8(16)
           .u8(8)
           .u8(0)
           .u8(0)
           .u8(0)
           .u8(0)
           .str32("x"),
       "Protocol error: bad pixel format: "},
  };
  for (const Case& c : cases) {
    ClientFixture g;
    g.start();
    g.serve(bytesOf("RFB 003.008\n"));
    g.serve(Bytes().u8(1).u8(1).u32(0));
    ASSERT_EQ(g.conn->state(), rfb::CConnection::kInit);
    std::string error = failureOf(g, c.init);
    // Compared as a prefix because the pixel format error goes on with details after the colon.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
    // The owner must not be told of a session whose ServerInit was refused.
    EXPECT_FALSE(g.cb.has("initialised"));
  }
}

TEST(CConnectionErrors, Version3HasNoExtensionPhaseMessages) {
  ClientFixture f;
  // Makes the shared flag 1, the second byte of the output expected below; the first is the chosen
  // type.
  f.cb.shared = true;
  f.start();
  f.serve(bytesOf("RFB 003.008\n"));
  f.output();
  f.serve(Bytes().u8(1).u8(1).u32(0));
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kInit);
  // The v3 client moved past its extension phase within authentication.
  EXPECT_EQ(f.output(), (std::vector<uint8_t>{1, 1}));
}

}  // namespace
