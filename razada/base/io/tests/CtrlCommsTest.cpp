// The command channel with two clients over socket pairs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "IoTestLoop.h"
#include "MsgIpcTestSupport.h"
#include "io/CtrlComms.h"
#include "io/FdIo.h"
#include "io/MsgIpc.h"

namespace {

using io::MsgIpc;
using io::test::FnReader;
using io::test::RecordingCallback;
using io::test::reg;
using io::test::runTurns;
using io::test::runUntil;
using io::test::SocketPair;

// A client: its own channel end, reading the server's "badMsg" answers.
struct Client {
  explicit Client(io::CtrlComms& server) {
    SocketPair p;
    server.ioAccept(new io::FdIo(p.take(0), true));
    channel = std::make_unique<MsgIpc>(&callback, "client", false);
    channel->ioAccept(new io::FdIo(p.take(1), true));
    bad.setFn([this](const char*, rdr::InStream& in, MsgIpc*) {
      badNames.push_back(in.readString8().c_str());
      return true;
    });
    reg(*channel, "badMsg", &bad);
  }
  void send(const char* name) {
    channel->writeMsg(name);
    channel->endMsg();
  }
  RecordingCallback callback;
  FnReader bad;
  std::vector<std::string> badNames;
  std::unique_ptr<MsgIpc> channel;
};

class CtrlCommsTest : public ::testing::Test {
 protected:
  FnReader key, pointer;
  io::FdSelectManager loop;
  io::CtrlComms server;
};

TEST_F(CtrlCommsTest, CommandsAddedLaterReachEveryClientAndRemovalsToo) {
  Client a(server), b(server);
  EXPECT_EQ(server.connectionCount(), 2u);
  server.addCommand("key", &key);
  a.send("key");
  b.send("key");
  ASSERT_TRUE(runUntil(loop, [&] { return key.names.size() == 2; }));
  server.removeCommand("key");
  a.send("key");
  b.send("key");
  ASSERT_TRUE(runUntil(loop, [&] { return a.badNames.size() == 1 && b.badNames.size() == 1; }));
  EXPECT_EQ(a.badNames[0], "key");
  EXPECT_EQ(key.names.size(), 2u);
}

TEST_F(CtrlCommsTest, UnknownCommandIsAnsweredAndTheClientStays) {
  server.addCommand("key", &key);
  Client a(server);
  a.send("Nonsense");
  a.send("key");
  ASSERT_TRUE(runUntil(loop, [&] { return a.badNames.size() == 1 && key.names.size() == 1; }));
  EXPECT_EQ(a.badNames[0], "Nonsense");
  EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(CtrlCommsTest, RemoveHandlerDropsAllItsNamesEverywhere) {
  Client a(server), b(server);
  server.addCommand("key", &key);
  server.addCommand("pointer", &key);
  server.addCommand("screenshot", &pointer);
  server.removeHandler(&key);
  a.send("key");
  b.send("pointer");
  a.send("screenshot");
  ASSERT_TRUE(runUntil(loop, [&] {
    return a.badNames.size() == 1 && b.badNames.size() == 1 && pointer.names.size() == 1;
  }));
  EXPECT_EQ(b.badNames[0], "pointer");
  EXPECT_EQ(key.calls, 0);
}

TEST_F(CtrlCommsTest, ADisconnectedClientIsDropped) {
  auto a = std::make_unique<Client>(server);
  Client b(server);
  a.reset();
  ASSERT_TRUE(runUntil(loop, [&] { return server.connectionCount() == 1; }));
  server.addCommand("key", &key);
  b.send("key");
  ASSERT_TRUE(runUntil(loop, [&] { return key.names.size() == 1; }));
}

}  // namespace
