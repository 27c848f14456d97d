#include "io/IoPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeIo.h"
#include "plat/Exception.h"

namespace {

using Events = std::vector<std::string>;

struct User : io::IoConnected {
  io::Io* io = nullptr;
  std::string failure;
  void ioConnected(io::IoConnector*, io::Io* i) override { io = i; }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override { failure = e.msg(); }
};

class IoPoolTest : public ::testing::Test, public io::IoPool::Factory {
 protected:
  iotest::ManualClock clock;
  plat::TimerManager timers{true, &clock};
  iotest::FakeIoLog log;
  iotest::LogCapture capture;
  Events events;
  std::vector<iotest::FakeConnector*> made;
  bool factoryFails = false;
  std::unique_ptr<io::IoPool> pool = std::make_unique<io::IoPool>(this, 2, 60000);

  io::IoConnector* makeConnector(const char* name) override {
    if (factoryFails) throw plat::Exception("no factory");
    made.push_back(new iotest::FakeConnector(name, &events));
    return made.back();
  }
  void run(int ms = 0) {
    clock.advanceMs(ms);
    timers.processTimers();
  }
  // A user that asked for `name` and got a fresh connection.
  std::unique_ptr<io::IoPool::PoolConnector> fresh(const char* name, User& u, const char* ioName) {
    std::unique_ptr<io::IoPool::PoolConnector> pc(pool->getConnector(name, 2000));
    pc->connect(&u);
    run();
    made.back()->succeed(new iotest::FakeIo(ioName, &log));
    return pc;
  }
};

TEST_F(IoPoolTest, SecondUserWaitsAndGetsTheReleasedConnectionAtOnce) {
  User a, b;
  auto pa = fresh("host:80", a, "conn1");
  ASSERT_NE(a.io, nullptr);
  EXPECT_NE(io::IoPool::newConnectionTime(pa.get()), -1);

  std::unique_ptr<io::IoPool::PoolConnector> pb(pool->getConnector("host:80", 2000));
  pb->connect(&b);
  run();
  EXPECT_EQ(made.size(), 1u);  // no second connection
  EXPECT_EQ(b.io, nullptr);
  pool->release("host:80", a.io);
  EXPECT_EQ(b.io, a.io);
  EXPECT_TRUE(capture.contains("Immediately re-using open Io to host:80"));
  EXPECT_EQ(io::IoPool::newConnectionTime(pb.get()), -1);
  pool->release("host:80", b.io);
  EXPECT_EQ(pool->idleCount(), 1u);
  EXPECT_EQ(pool->activeCount(), 0u);
}

TEST_F(IoPoolTest, HolderPastItsDeadlineLetsTheWaiterMakeANewConnection) {
  User a, b;
  auto pa = fresh("h", a, "conn1");
  std::unique_ptr<io::IoPool::PoolConnector> pb(pool->getConnector("h", 2000));
  pb->connect(&b);
  run();
  run(1999);
  EXPECT_EQ(made.size(), 1u);
  run(1);  // a's entry expires, b is woken and starts over
  run();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_TRUE(capture.contains("Open Io to h exceeded wait time"));
  made.back()->succeed(new iotest::FakeIo("conn2", &log));
  ASSERT_NE(b.io, nullptr);
  EXPECT_NE(io::IoPool::newConnectionTime(pb.get()), -1);
  pool->release("h", a.io);
  pool->release("h", b.io);
  EXPECT_EQ(pool->idleCount(), 2u);
}

TEST_F(IoPoolTest, WaiterGivesUpAfterTwiceItsWaitWhenNothingHappens) {
  User a, b;
  std::unique_ptr<io::IoPool::PoolConnector> pa(pool->getConnector("h", 10000));
  pa->connect(&a);
  run();  // a's connection is still being made, for up to 10 s
  std::unique_ptr<io::IoPool::PoolConnector> pb(pool->getConnector("h", 1000));
  pb->connect(&b);
  run();
  run(1999);
  EXPECT_EQ(made.size(), 1u);
  run(1);
  EXPECT_EQ(made.size(), 2u);
  EXPECT_TRUE(capture.contains("Timed out waiting to re-use open Io to h, making new Io"));
  pa.reset();
  pb.reset();
  EXPECT_EQ(pool->activeCount(), 0u);
}

TEST_F(IoPoolTest, ThirdIdleConnectionToOneDestinationIsEnded) {
  User u[3];
  std::unique_ptr<io::IoPool::PoolConnector> pcs[3];
  for (int i = 0; i < 3; i++) pcs[i] = fresh(("d" + std::to_string(i)).c_str(), u[i], ("c" + std::to_string(i)).c_str());
  for (int i = 0; i < 3; i++) pool->release("same", u[i].io);
  EXPECT_EQ(pool->idleCount(), 2u);
  EXPECT_EQ(log.shutdowns, (std::vector<std::string>{"c2"}));
  EXPECT_TRUE(capture.contains("Not storing Io to same in pool, connection limit reached"));
}

TEST_F(IoPoolTest, ConnectionsWithInputOrEndAreNeverStored) {
  struct Case {
    const char* name;
    void (*prepare)(iotest::FakeIo*);
    const char* why;
  } cases[] = {
      {"data", [](iotest::FakeIo* io) { io->input().push("x"); }, "extra data sent"},
      {"eos", [](iotest::FakeIo* io) { io->input().end(); }, "end of stream"},
      {"err", [](iotest::FakeIo* io) { io->input().fail(); }, "read error: scripted read error"},
  };
  for (const Case& c : cases) {
    User u;
    auto pc = fresh(c.name, u, c.name);
    c.prepare(static_cast<iotest::FakeIo*>(u.io));
    pool->release(c.name, u.io);
    EXPECT_EQ(log.shutdowns.back(), c.name);
    EXPECT_TRUE(capture.contains(std::string("Not storing Io to ") + c.name + " in pool, " + c.why)) << c.name;
  }
  EXPECT_EQ(pool->idleCount(), 0u);
  EXPECT_EQ(pool->activeCount(), 0u);
}

TEST_F(IoPoolTest, IdleConnectionThatReceivesAByteIsEnded) {
  User a;
  auto pa = fresh("h", a, "conn1");
  auto* io = static_cast<iotest::FakeIo*>(a.io);
  pool->release("h", io);
  ASSERT_EQ(io->handler() != nullptr, true);
  EXPECT_TRUE(io->wantReadable());
  io->handler()->ioReadable(io);  // nothing there: stays
  EXPECT_EQ(pool->idleCount(), 1u);
  io->input().push("z");
  io->handler()->ioReadable(io);
  EXPECT_EQ(pool->idleCount(), 0u);
  EXPECT_EQ(log.shutdowns, (std::vector<std::string>{"conn1"}));
}

TEST_F(IoPoolTest, ReuseOfIdleConnectionAndIdleExpiry) {
  User a, b;
  auto pa = fresh("h", a, "conn1");
  pool->release("h", a.io);
  std::unique_ptr<io::IoPool::PoolConnector> pb(pool->getConnector("h", 2000));
  pb->connect(&b);
  run();
  EXPECT_EQ(b.io, a.io);
  EXPECT_EQ(io::IoPool::newConnectionTime(pb.get()), -1);
  EXPECT_EQ(made.size(), 1u);
  pool->release("h", b.io);
  run(59999);
  EXPECT_EQ(pool->idleCount(), 1u);
  run(1);
  EXPECT_EQ(pool->idleCount(), 0u);
  EXPECT_EQ(log.shutdowns, (std::vector<std::string>{"conn1"}));
}

TEST_F(IoPoolTest, FailuresReachTheUser) {
  User a, b;
  std::unique_ptr<io::IoPool::PoolConnector> pa(pool->getConnector("h", 2000));
  pa->connect(&a);
  run();
  made.back()->fail("refused");
  EXPECT_EQ(a.failure, "refused");
  EXPECT_EQ(pool->activeCount(), 0u);
  factoryFails = true;
  std::unique_ptr<io::IoPool::PoolConnector> pb(pool->getConnector("h", 2000));
  pb->connect(&b);
  run();
  EXPECT_EQ(b.failure, "no factory");
}

TEST_F(IoPoolTest, DiscardFreesTheDestination) {
  User a, b;
  auto pa = fresh("h", a, "conn1");
  std::unique_ptr<io::IoPool::PoolConnector> pb(pool->getConnector("h", 2000));
  pb->connect(&b);
  run();
  pool->discard(a.io, "connection closed");
  EXPECT_TRUE(capture.contains("Discarding Io to h from pool, connection closed"));
  run();
  EXPECT_EQ(made.size(), 2u);
  a.io->shutdown(false, false);
  made.back()->succeed(new iotest::FakeIo("conn2", &log));
  pool->release("h", b.io);
}

}  // namespace
