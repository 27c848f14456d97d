#include <gtest/gtest.h>

#include <string>

#include "FakeIo.h"
#include "io/ProxyConnector.h"
#include "io/Socks5Connector.h"
#include "rdr/Exceptions.h"

namespace {

using iotest::ScriptedInStream;

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

enum class Kind { Method, Auth, Connect };

// Runs one parser until it stops asking for more; -1 while blocked.
int parseOne(Kind kind, ScriptedInStream& in) {
  try {
    in.setCheckpoint();
    switch (kind) {
      case Kind::Method:
        return io::socks5::readMethodChoice(in, "proxy");
      case Kind::Auth:
        return io::socks5::readAuthReply(in, "proxy") ? 1 : 0;
      case Kind::Connect:
        return io::socks5::readConnectReply(in, "proxy");
    }
  } catch (const rdr::BlockException&) {
  }
  return -1;
}

struct Case {
  Kind kind;
  std::string reply;
  int expected;
};

// Every reply split at every byte answers the same, and the message after it
// is read whole.
TEST(Socks5Reply, SplitAtEveryByte) {
  const Case cases[] = {
      {Kind::Method, bytes({5, 0}), 0},
      {Kind::Method, bytes({5, 2}), 2},
      {Kind::Method, bytes({5, 0xFF}), 0xFF},
      {Kind::Auth, bytes({1, 0}), 1},
      {Kind::Auth, bytes({1, 1}), 0},
      {Kind::Connect, bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x17, 0x0C}), 0},
      {Kind::Connect, bytes({5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x17, 0x0C}), 0},
      {Kind::Connect, bytes({5, 5}), 5},
  };
  for (const Case& c : cases) {
    for (size_t split = 0; split <= c.reply.size(); ++split) {
      ScriptedInStream in;
      in.push(c.reply.substr(0, split));
      int got = parseOne(c.kind, in);
      if (split < c.reply.size()) {
        EXPECT_EQ(got, -1) << "split " << split;
        in.push(c.reply.substr(split));
        got = parseOne(c.kind, in);
      }
      EXPECT_EQ(got, c.expected) << "split " << split;
      in.push(bytes({5, 0}));
      EXPECT_EQ(parseOne(Kind::Method, in), 0);
    }
  }
}

TEST(Socks5Reply, MalformedRepliesAreBadProtocol) {
  const Case cases[] = {
      {Kind::Method, bytes({4, 0}), 0},
      {Kind::Auth, bytes({5, 0}), 0},
      {Kind::Connect, bytes({4, 0}), 0},
      // A bound domain name, and an unknown address type.
      {Kind::Connect, bytes({5, 0, 0, 3, 3, 'a', 'b', 'c', 0, 1}), 0},
      {Kind::Connect, bytes({5, 0, 0, 9, 0, 0}), 0},
  };
  for (const Case& c : cases) {
    ScriptedInStream in;
    in.push(c.reply);
    try {
      parseOne(c.kind, in);
      ADD_FAILURE() << "accepted a malformed reply";
    } catch (const io::ProxyError& e) {
      EXPECT_STREQ(e.reason(), io::ProxyError::BadProtocol);
      EXPECT_STREQ(e.msg(), "Proxy error via proxy: BadProtocol (BadProtocol)");
    }
  }
}

TEST(Socks5Reply, RefusalReasons) {
  const std::pair<int, const char*> table[] = {
      {1, "BadProtocol"},   {2, "ConnectDenied"}, {3, "ConnectFailed"}, {4, "ConnectFailed"},
      {5, "ConnectFailed"}, {6, "ConnectFailed"}, {7, "BadProtocol"},   {8, "ConnectDenied"},
      {9, "BadProtocol"},   {0xFF, "BadProtocol"},
  };
  for (auto [code, reason] : table)
    EXPECT_STREQ(io::socks5::connectReplyReason(static_cast<uint8_t>(code)), reason) << code;
}

TEST(ProxyError, MessageAndCopy) {
  io::ProxyError e(io::ProxyError::ConnectFailed, "proxy.example::1080", "no route");
  EXPECT_STREQ(e.msg(), "Proxy error via proxy.example::1080: no route (ConnectFailed)");
  EXPECT_STREQ(e.type(), "ProxyError");
  io::ProxyError unknown("Whatever", "p", nullptr);
  EXPECT_STREQ(unknown.msg(), "Proxy error via p: invalid (Whatever)");
  plat::Exception cause("x");
  e.setCause(&cause);
  io::ProxyError copy(e);
  EXPECT_EQ(copy.cause(), nullptr);
  EXPECT_STREQ(copy.proxyName(), "proxy.example::1080");
  EXPECT_STREQ(copy.reason(), "ConnectFailed");
}

TEST(ProxyError, DescribeChoosesTheDetail) {
  io::ProxyError e(io::ProxyError::ConnectionError, "p::1", "x");
  EXPECT_EQ(std::string(io::ProxyError::describe(e, "fallback").c_str()),
            "Unable to connect via p::1: fallback");
  rdr::EndOfStream end;
  e.setCause(&end);
  EXPECT_EQ(std::string(io::ProxyError::describe(e, "fallback").c_str()),
            "Unable to connect via p::1: disconnected by proxy");
  plat::Exception other("boom");
  e.setCause(&other);
  EXPECT_EQ(std::string(io::ProxyError::describe(e, nullptr).c_str()), "Unable to connect via p::1: boom");
}

}  // namespace
