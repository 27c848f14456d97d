// The store reached over a named-message channel, served from a thread of
// the test by a file store.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "ScratchDir.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/MsgIpc.h"
#include "os/PersistentStore.h"
#include "os/PersistentStoreIpc.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"

namespace {

plat::MBuf bytes(const std::string& s) {
  plat::MBuf b;
  b.assign(static_cast<int32_t>(s.size()), reinterpret_cast<const uint8_t*>(s.data()));
  return b;
}

std::string text(const plat::MBuf& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Records the end of a channel. serveFromLoop stops on it, and the hand-played cases check it.
struct NoCallback : io::MsgIpc::Callback {
  void msgIpcShutdown(io::MsgIpc*) override { ended = true; }
  bool ended = false;
};

// The test thread holds the client end of a socket pair and server_ holds the other, with files_
// behind it. Each store call on the client therefore goes through a real exchange of messages, and
// a blocking call can wait while the other thread answers.
class PersistentStoreIpc : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    os::socketPairNoInherit(fds);
    // Set before the thread starts, as the thread reads it.
    serverFd_ = fds[1];
    client_.ioAccept(new io::FdIo(fds[0], true));
    server_ = std::thread([this] {
      // A virtual call from SetUp reaches the derived fixture's answer. From the constructor it
      // would still get this class's own.
      if (!serverBlocking()) return serveFromLoop();
      NoCallback cb;
      io::MsgIpc channel(&cb, "server", true);
      channel.ioAccept(new io::FdIo(serverFd_, true));
      os::PersistentStoreIpcServer served(&channel, &files_);
      // Serves requests until the client end closes, which TearDown brings about.
      channel.readUntilEnd();
    });
  }
  virtual bool serverBlocking() const { return true; }
  // The usual serving side: a non-blocking channel on the thread's loop.
  void serveFromLoop() {
    // Made first, so that the loop is still there when the channel is destroyed.
    io::FdSelectManager loop;
    NoCallback cb;
    io::MsgIpc channel(&cb, "server", false);
    channel.ioAccept(new io::FdIo(serverFd_, true));
    os::PersistentStoreIpcServer served(&channel, &files_);
    while (!cb.ended) loop.runOnce(100);
  }
  void TearDown() override {
    // Closing the client ends the connection, which lets the serving thread finish. Joining before
    // this would wait forever.
    client_.reset(false);
    server_.join();
  }

  // files_ is built from dir_, so dir_ has to come first.
  plattest::ScratchDir dir_;
  os::PersistentStoreFile files_{(dir_ / "store").c_str()};
  NoCallback cb_;
  io::MsgIpc client_{&cb_, "client", true};
  int serverFd_ = -1;
  std::thread server_;
};

TEST_F(PersistentStoreIpc, SaveLoadAndRemoveThroughTheOtherProcess) {
  os::PersistentStoreBlockingIpc store(&client_);
  store.save("recent/list", bytes("abc"));
  plat::MBuf got;
  EXPECT_TRUE(store.load("recent/list", got));
  EXPECT_EQ(text(got), "abc");
  store.save("empty", plat::MBuf());
  // The old bytes show that the answer's empty value really replaces what the buffer held.
  got = bytes("stale");
  EXPECT_TRUE(store.load("empty", got));
  EXPECT_EQ(got.size(), 0);
  store.remove("recent/list");
  got = bytes("stale");
  EXPECT_FALSE(store.load("recent/list", got));
  EXPECT_EQ(got.size(), 0);
}

TEST_F(PersistentStoreIpc, FailuresOnTheServingSideReachTheCaller) {
  os::PersistentStoreBlockingIpc store(&client_);
  // The client sends the key as it is. The file store on the serving thread refuses it, and the
  // failure travels back as an exception in the caller.
  EXPECT_THROW(store.save("../escape", bytes("x")), plat::Exception);
  // An empty key from a peer does not clear the store.
  store.save("kept", bytes("1"));
  EXPECT_THROW(store.remove(""), plat::Exception);
  plat::MBuf got;
  EXPECT_TRUE(store.load("kept", got));
  // The channel still works after a failure.
  store.remove("kept");
  EXPECT_FALSE(store.load("kept", got));
}

// Runs the same fixture with a non-blocking channel served from an event loop.
class PersistentStoreIpcFromLoop : public PersistentStoreIpc {
 protected:
  bool serverBlocking() const override { return false; }
};

TEST_F(PersistentStoreIpcFromLoop, ValuesLargerThanTheInputBufferAreSavedWhole) {
  os::PersistentStoreBlockingIpc store(&client_);
  for (size_t size : {size_t{20 * 1024}, size_t{1024 * 1024}}) {
    SCOPED_TRACE(size);
    std::string value(size, '\0');
    // The first term alone repeats every 256 bytes, so blocks that were swapped or sent twice
    // could go unnoticed. The second shifts the pattern every 977 bytes: byte 0 is 0 but byte 1024
    // is 1.
    for (size_t i = 0; i < size; i++) value[i] = static_cast<char>(i * 131 + i / 977);
    store.save("big", bytes(value));
    plat::MBuf got;
    ASSERT_TRUE(store.load("big", got));
    ASSERT_EQ(static_cast<size_t>(got.size()), value.size());
    // Compared as a bool, so that a failure does not print a megabyte of bytes.
    EXPECT_TRUE(text(got) == value);
  }
  // Small requests still follow on the same connection.
  store.save("small", bytes("s"));
  plat::MBuf got;
  EXPECT_TRUE(store.load("small", got));
  EXPECT_EQ(text(got), "s");
}

// The other side of a blocking store, played by hand over a socket pair.
struct HandPlayedPeer {
  HandPlayedPeer() {
    int fds[2];
    os::socketPairNoInherit(fds);
    peerFd = fds[1];
    client.ioAccept(new io::FdIo(fds[0], true));
  }
  ~HandPlayedPeer() {
    client.reset(false);
    ::close(peerFd);
  }
  // Sends one "persistentStoreResp" in a single frame.
  void answer(const std::string& payload) {
    // 19 is the length of the name "persistentStoreResp", which goes in front of it as one byte.
    std::string body = std::string(1, 19) + "persistentStoreResp" + payload;
    // The two-byte frame header has the top bit set for the last frame and the length in the rest.
    // A two-byte payload gives a body of 22 bytes and the header 80 16 in hex. The body must stay
    // under 32768 bytes, or its length would run into that bit.
    std::string wire = {static_cast<char>(0x80 | (body.size() >> 8)),
                        static_cast<char>(body.size() & 0xff)};
    wire += body;
    ASSERT_EQ(::write(peerFd, wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
  }

  // Declared before client, which holds its address, so that it is destroyed after it.
  NoCallback cb;
  io::MsgIpc client{&cb, "client", true};
  int peerFd = -1;
};

TEST(PersistentStoreAnswers, AnAnswerToNothingAskedClosesTheChannel) {
  // Each answer begins with the operation, numbered as in request() below: 0 is load and 1 is
  // save. The lengths are given because a text that starts with a zero byte would otherwise end up
  // empty.
  struct Case {
    const char* what;
    std::string answer;
    std::function<void(os::PersistentStoreBlockingIpc&, io::MsgIpc&)> call;
  } cases[] = {
      {"load answer while nothing waits", std::string("\0\1data", 6),
       [](os::PersistentStoreBlockingIpc&, io::MsgIpc& channel) { channel.readMessage(); }},
      {"load answer while a save waits", std::string("\0\1data", 6),
       [](os::PersistentStoreBlockingIpc& store, io::MsgIpc&) { store.save("k", bytes("v")); }},
      {"save answer while a load waits", std::string("\1\1", 2),
       [](os::PersistentStoreBlockingIpc& store, io::MsgIpc&) {
         plat::MBuf got;
         store.load("k", got);
       }},
      {"unknown operation", std::string("\7\1", 2),
       [](os::PersistentStoreBlockingIpc& store, io::MsgIpc&) { store.remove("k"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandPlayedPeer peer;
    os::PersistentStoreBlockingIpc store(&peer.client);
    // The answer is sent before the question. It waits in the socket until the call reads it, so
    // no second thread is needed.
    peer.answer(c.answer);
    EXPECT_THROW(c.call(store, peer.client), plat::ProtocolError);
    // An answer that matches no waiting request means the two sides are out of step, so the
    // channel is given up and not just the call. That is why each case has a fresh peer.
    EXPECT_FALSE(peer.client.isConnected());
    EXPECT_TRUE(peer.cb.ended);
  }
}

// Keeps the values in a map, so the test can see at any moment whether a save has arrived.
class MemoryStore : public os::PersistentStore {
 public:
  bool load(const char* key, plat::MBuf& data) override {
    auto it = values.find(key);
    if (it == values.end()) return false;
    data = bytes(it->second);
    return true;
  }
  void save(const char* key, const plat::MBuf& data) override { values[key] = text(data); }
  void remove(const char* key) override { values.erase(key ? key : ""); }
  std::map<std::string, std::string> values;
};

// Builds a request as it looks on the wire: the name with its length byte 15, the key with a
// four-byte length, high byte first, one byte for the operation, then the value. The 11 letters of
// "recent/list" give the length 00 00 00 0b. The value has no length of its own and runs to the
// end of the message.
std::string request(const std::string& key, uint8_t op, const std::string& value) {
  std::string body = std::string(1, 15) + "persistentStore";
  const size_t n = key.size();
  body += std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                      static_cast<char>(n >> 8), static_cast<char>(n)};
  body += key + static_cast<char>(op) + value;
  // Frames of 9 bytes, so that splits also fall inside frame headers.
  std::string wire;
  for (size_t pos = 0; pos < body.size(); pos += 9) {
    const size_t len = std::min<size_t>(9, body.size() - pos);
    // Only the last frame carries the top bit. The first request has a 66-byte body (16 + 4 + 11 +
    // 1 + 34), so it makes seven frames of 9 bytes and one of 3, or 82 bytes with the headers.
    wire += static_cast<char>((pos + len == body.size() ? 0x80 : 0) | (len >> 8));
    wire += static_cast<char>(len & 0xff);
    wire += body.substr(pos, len);
  }
  return wire;
}

// The serving side on the loop takes a request split at every byte, and
// the request after it too.
TEST(PersistentStoreIpcServer, RequestSplitAtEveryByte) {
  const std::string value = "a value long enough to span frames";
  const std::string first = request("recent/list", 1, value);
  const std::string wire = first + request("recent/list", 0, "");
  // Runs from nothing sent to the whole first request sent, so each border inside a header, name,
  // length or value is hit once.
  for (size_t split = 0; split <= first.size(); split++) {
    SCOPED_TRACE(split);
    int fds[2];
    os::socketPairNoInherit(fds);
    io::FdSelectManager loop(true);
    MemoryStore store;
    NoCallback cb;
    {
      io::MsgIpc channel(&cb, "server", false);
      channel.ioAccept(new io::FdIo(fds[0], true));
      os::PersistentStoreIpcServer served(&channel, &store);
      ASSERT_EQ(::write(fds[1], wire.data(), split), static_cast<ssize_t>(split));
      // A wait of 0 handles what has arrived and returns, even if the request is still incomplete.
      loop.runOnce(0);
      // The value must not be stored, not even in part, until the last byte of the request is
      // there.
      EXPECT_EQ(store.values.empty(), split < first.size());
      ASSERT_EQ(::write(fds[1], wire.data() + split, wire.size() - split),
                static_cast<ssize_t>(wire.size() - split));
      // The save's answer (3 + 19 + 2 bytes) and the load's, which carries the value.
      const size_t answers = 2 * (3 + 19 + 2) + value.size();
      std::string got;
      for (int turn = 0; turn < 200 && got.size() < answers; turn++) {
        loop.runOnce(10);
        char buf[256];
        // The serving loop runs on this same thread, so a blocking read would keep the awaited
        // answer from ever being sent. The turns are limited to 200 of up to 10 ms each.
        const ssize_t n = ::recv(fds[1], buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
      }
      ASSERT_EQ(got.size(), answers);
      // The load's answer comes last and ends with the value, which shows that the second request
      // was read from its right beginning.
      EXPECT_EQ(got.substr(got.size() - value.size()), value);
      EXPECT_TRUE(channel.isConnected());
    }
    EXPECT_EQ(store.values["recent/list"], value);
    ::close(fds[1]);
  }
}

}  // namespace
