// The store reached over a named-message channel, served from a thread of
// the test by a file store.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ScratchDir.h"
#include "io/FdIo.h"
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

std::string text(const plat::MBuf& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

struct NoCallback : io::MsgIpc::Callback {
  void msgIpcShutdown(io::MsgIpc*) override {}
};

class PersistentStoreIpc : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    os::socketPairNoInherit(fds);
    serverFd_ = fds[1];
    client_.ioAccept(new io::FdIo(fds[0], true));
    server_ = std::thread([this] {
      NoCallback cb;
      io::MsgIpc channel(&cb, "server", true);
      channel.ioAccept(new io::FdIo(serverFd_, true));
      os::PersistentStoreIpcServer served(&channel, &files_);
      channel.readUntilEnd();
    });
  }
  void TearDown() override {
    client_.reset(false);
    server_.join();
  }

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

}  // namespace
