// The dispatch order, interest changes, removal during dispatch and nested
// dispatch, run on both the select manager and the GLib manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "io/FdManager.h"
#include "io/IoRunLoopManager.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "plat/Timer.h"
#include "rdr/InStream.h"

namespace {

// One end of a socket pair that the test makes readable at will.
class TestHandler : public io::FdHandler {
 public:
  // Registers with whichever manager is current, so one must already exist. Registration comes
  // last because the descriptor has to be set by then.
  TestHandler(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {
    int fds[2];
    os::socketPairNoInherit(fds);
    fd_ = fds[0];
    writeFd_ = fds[1];
    // Some tests have fdReadable called with no byte waiting; a blocking read would hang there.
    os::setBlocking(fd_, false);
    manager_ = io::FdManager::current();
    manager_->setRegistered(this, true);
  }
  ~TestHandler() override {
    // After fdManagerGone there is no manager left to unregister from.
    if (manager_) manager_->setRegistered(this, false);
    ::close(writeFd_);
  }
  void fdReadable() override {
    // Logged before the callback, so that in a nested dispatch the outer event stands ahead of the
    // inner ones.
    log_->push_back(name_ + ".r");
    char buf[64];
    // Empties the pipe of pokes, so one poke does not keep the descriptor readable for later
    // turns.
    [[maybe_unused]] ssize_t n = ::read(fd_, buf, sizeof buf);
    if (onReadable) onReadable();
  }
  void fdWritable() override {
    log_->push_back(name_ + ".w");
    if (onWritable) onWritable();
  }
  void fdManagerGone() override {
    log_->push_back(name_ + ".gone");
    manager_ = nullptr;
  }
  void poke() { ASSERT_EQ(::write(writeFd_, "x", 1), 1); }
  void want(bool read, bool write = false) { manager_->setInterest(this, read, write); }
  io::FdManager* manager() const { return manager_; }

  std::function<void()> onReadable, onWritable;

 private:
  std::vector<std::string>* log_;
  std::string name_;
  int writeFd_;
  io::FdManager* manager_;
};

class Loop {
 public:
  virtual ~Loop() = default;
  // One turn of the loop without waiting long.
  virtual void turn() = 0;
  virtual io::FdManager& manager() = 0;
};

class SelectLoop : public Loop {
 public:
  void turn() override { m_.runOnce(20); }
  io::FdManager& manager() override { return m_; }
  io::FdSelectManager m_{true};
};

class GlibLoop : public Loop {
 public:
  void turn() override {
    // Let a ready time that is due now pass, then serve everything ready.
    plat::sleepMs(1);
    m_.iterate(false);
  }
  io::FdManager& manager() override { return m_; }
  io::IoRunLoopManager m_{true};
};

class FdManagerTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam())
      loop_ = std::make_unique<GlibLoop>();
    else
      loop_ = std::make_unique<SelectLoop>();
  }
  // Call it only after SetUp has made the loop, since the new handler registers with the current
  // manager.
  std::unique_ptr<TestHandler> handler(const char* name) {
    return std::make_unique<TestHandler>(&log_, name);
  }
  // Declared before the loop and so destroyed after it: a manager going away can still have
  // handlers write here.
  std::vector<std::string> log_;
  std::unique_ptr<Loop> loop_;
};

// Orders the handlers by address so the expected order can be written down.
void sortByAddress(std::vector<TestHandler*>& hs) {
  // std::less gives a total order even for pointers to unrelated objects, which the plain operator
  // does not promise.
  std::sort(hs.begin(), hs.end(), std::less<TestHandler*>());
}

struct TimerProbe : plat::Timer::Callback {
  std::vector<std::string>* log;
  plat::Timer timer{this};
  bool timerExpired(plat::Timer*) override {
    log->push_back("timer");
    return false;
  }
};

// Everything is made ready before a single turn, so the log shows the order of dispatch and not
// the order of arrival.
TEST_P(FdManagerTest, TimersThenReadableThenWritableEachInDescendingAddressOrder) {
  auto a = handler("a"), b = handler("b"), c = handler("c");
  std::vector<TestHandler*> hs{a.get(), b.get(), c.get()};
  sortByAddress(hs);
  TimerProbe probe;
  probe.log = &log_;
  for (TestHandler* h : hs) h->want(true, true);
  for (TestHandler* h : hs) h->poke();
  // Started last, yet expected first in the log.
  probe.timer.start(0);
  loop_->turn();
  auto nameOf = [&](TestHandler* h) { return h == a.get() ? "a" : h == b.get() ? "b" : "c"; };
  std::vector<std::string> expected{"timer"};
  // The handlers are sorted upwards, so counting down from 2 gives the highest address first. All
  // reads come before the first write.
  for (int i = 2; i >= 0; i--) expected.push_back(std::string(nameOf(hs[i])) + ".r");
  for (int i = 2; i >= 0; i--) expected.push_back(std::string(nameOf(hs[i])) + ".w");
  EXPECT_EQ(log_, expected);
}

TEST_P(FdManagerTest, HandlerUnregisteredDuringDispatchIsNotCalledAgain) {
  auto a = handler("a"), b = handler("b");
  std::vector<TestHandler*> hs{a.get(), b.get()};
  sortByAddress(hs);
  TestHandler* high = hs[1];
  TestHandler* low = hs[0];
  high->want(true, true);
  low->want(true, true);
  // The first called (highest address) removes the other before its turn.
  high->onReadable = [&] { high->manager()->setRegistered(low, false); };
  high->poke();
  low->poke();
  loop_->turn();
  // Handler names are single letters that do not occur in the event suffixes, so finding the
  // letter means the removed handler was called.
  for (const std::string& e : log_) EXPECT_EQ(e.find(low == a.get() ? "a" : "b"), std::string::npos) << e;
  // Registered again so that the unregistering in its destructor has its counterpart.
  loop_->manager().setRegistered(low, true);
}

TEST_P(FdManagerTest, PendingWithoutReadinessIsServedWithinOneTurn) {
  auto a = handler("a");
  // No interest is set and no byte is written: the pending mark alone must lead to the call.
  loop_->manager().setReadablePending(a.get());
  loop_->turn();
  EXPECT_EQ(log_, std::vector<std::string>{"a.r"});
}

TEST_P(FdManagerTest, DroppingReadInterestDropsQueuedEvent) {
  auto a = handler("a");
  loop_->manager().setReadablePending(a.get());
  // Dropping the interest must also take back the event queued one line earlier.
  a->want(false);
  loop_->turn();
  EXPECT_TRUE(log_.empty());
}

TEST_P(FdManagerTest, InterestOffThenOnAgainKeepsDescriptorOpen) {
  auto a = handler("a");
  a->want(true);
  // After this the manager has no interest left in the descriptor; switching it on again must
  // still work on the same open descriptor.
  a->want(false);
  a->want(true);
  a->poke();
  loop_->turn();
  EXPECT_EQ(log_, std::vector<std::string>{"a.r"});
}

TEST_P(FdManagerTest, NestedDispatchKeepsTheOuterDispatchsUndeliveredEvents) {
  auto a = handler("a"), b = handler("b");
  std::vector<TestHandler*> hs{a.get(), b.get()};
  sortByAddress(hs);
  TestHandler* first = hs[1];
  TestHandler* second = hs[0];
  bool nested = false;
  // The first handler runs a modal loop turn of its own.
  first->onReadable = [&] {
    // The nested dispatch may call this handler again; the flag stops it from nesting without end.
    if (nested) return;
    nested = true;
    loop_->manager().dispatch();
  };
  loop_->manager().setReadablePending(first);
  loop_->manager().setReadablePending(second);
  loop_->turn();
  int secondCalls = 0;
  const std::string name = second == a.get() ? "a.r" : "b.r";
  for (const std::string& e : log_) secondCalls += e == name;
  // The second handler may be served inside the nested dispatch or after it. What matters is that
  // its event is not lost between the two.
  EXPECT_GE(secondCalls, 1);
}

TEST_P(FdManagerTest, DestroyingManagerTellsEachHandlerOnceHighestFirst) {
  std::vector<std::string> log;
  std::vector<std::unique_ptr<TestHandler>> hs;
  {
    // While it lives, this manager is the current one, so both handlers below register with it and
    // not with the fixture's loop. The handlers and the log are declared outside the block because
    // they are used after it is gone.
    auto nested = std::make_unique<io::FdSelectManager>(true);
    hs.push_back(std::make_unique<TestHandler>(&log, "x"));
    hs.push_back(std::make_unique<TestHandler>(&log, "y"));
    EXPECT_EQ(io::FdManager::current(), nested.get());
  }
  EXPECT_EQ(io::FdManager::current(), &loop_->manager());
  // Two entries for two handlers: each was told exactly once.
  ASSERT_EQ(log.size(), 2u);
  // True when y lies at the lower address, which makes x the one to be told first.
  const bool xHigh = std::less<TestHandler*>()(hs[1].get(), hs[0].get());
  EXPECT_EQ(log[0], xHigh ? "x.gone" : "y.gone");
  EXPECT_EQ(log[1], xHigh ? "y.gone" : "x.gone");
}

INSTANTIATE_TEST_SUITE_P(Managers, FdManagerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Glib" : "Select"; });

TEST(FdSelectManager, RunOnceReportsLimitPassedOnlyWithoutTimerOrReadiness) {
  io::FdSelectManager m(true);
  // Nothing is due and nothing is ready, so the limit passes and the result is false. Below, the
  // expired timer alone turns it into true.
  EXPECT_FALSE(m.runOnce(0));
  struct Cb : plat::Timer::Callback {
    int fired = 0;
    bool timerExpired(plat::Timer*) override {
      fired++;
      return false;
    }
  } cb;
  plat::Timer t(&cb);
  t.start(0);
  EXPECT_TRUE(m.runOnce(0));
  EXPECT_EQ(cb.fired, 1);
}

TEST(FdSelectManager, TimerDueBeforeLimitEndsTheWaitEarly) {
  io::FdSelectManager m(true);
  struct Cb : plat::Timer::Callback {
    int fired = 0;
    bool timerExpired(plat::Timer*) override {
      fired++;
      return false;
    }
  } cb;
  plat::Timer t(&cb);
  t.start(10);
  const int64_t start = plat::monotonicNow();
  while (!cb.fired) ASSERT_TRUE(m.runOnce(5000));
  // The bound is far above the timer's 10 and far below the limit of 5000, so a slow machine
  // passes but a wait that overlooks the timer fails.
  EXPECT_LT((plat::monotonicNow() - start) / 10000, 2000);
}

TEST(WaitForFd, TimesOutOnSilentDescriptorAndSeesReadiness) {
  int fds[2];
  os::pipeNoInherit(fds);
  EXPECT_FALSE(io::waitForFd(fds[0], 30, true, false));
  // The write end of an empty pipe is ready at once.
  EXPECT_TRUE(io::waitForFd(fds[1], 30, false, true));
  ASSERT_EQ(::write(fds[1], "z", 1), 1);
  // The byte is already in the pipe, so this returns although -1 sets no ordinary limit.
  EXPECT_TRUE(io::waitForFd(fds[0], -1, true, false));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(WaitForFd, DescriptorAboveSelectRangeThrows) {
  try {
    // On Linux select handles descriptors 0 to 1023, so 1024 is the first one out of range. It
    // need not be open, as the number alone must be refused.
    io::waitForFd(1024, 0, true, false);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), EMFILE);
  }
}

// The loop skips such a descriptor quietly, where waitForFd throws.
TEST(FdSelectManager, DescriptorAboveSelectRangeIsIgnored) {
  io::FdSelectManager m(true);
  struct Far : io::FdHandler {
    Far() : io::FdHandler(1500, false) {}
    void fdReadable() override { called = true; }
    bool called = false;
  } far;
  m.setRegistered(&far, true);
  m.setInterest(&far, true, false);
  EXPECT_FALSE(m.runOnce(0));
  EXPECT_FALSE(far.called);
  // Unregistered while the handler still exists, so the manager keeps no pointer to it.
  m.setRegistered(&far, false);
}

struct KickCounter : io::FdKickerCallback {
  int calls = 0;
  int bytes = 0;
  void kicked(io::FdKicker*, rdr::InStream& in) override {
    calls++;
    // Reads until nothing is left. The count is taken before the skip, which brings nUnread down
    // to 0.
    while (in.check(false, 1)) {
      bytes += in.nUnread();
      in.skip(in.nUnread());
    }
  }
};

TEST(FdKicker, ManyKicksLeadToOneCallThatReadsAllBytes) {
  io::FdSelectManager m(true);
  KickCounter counter;
  io::FdKicker kicker(&counter);
  EXPECT_FALSE(kicker.hasPending());
  // All ten kicks come before the loop turns, so they have to be joined into one call while each
  // byte is still counted.
  for (int i = 0; i < 10; i++) kicker.kick(static_cast<uint8_t>(i));
  EXPECT_TRUE(kicker.hasPending());
  m.runOnce(100);
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(counter.bytes, 10);
}

TEST(FdKicker, KickFromAnotherThreadWakesTheLoop) {
  io::FdSelectManager m(true);
  KickCounter counter;
  io::FdKicker kicker(&counter);
  // The second thread does nothing but kick; the counter is touched only by the thread that runs
  // the loop.
  std::thread t([&] {
    plat::sleepMs(20);
    kicker.kick(1);
  });
  while (!counter.calls) m.runOnce(5000);
  // The thread uses the kicker by reference and must be over before the kicker is destroyed.
  t.join();
  EXPECT_EQ(counter.bytes, 1);
}

TEST(FdKicker, DrainDiscardsEverything) {
  io::FdSelectManager m(true);
  KickCounter counter;
  io::FdKicker kicker(&counter);
  for (int i = 0; i < 5; i++) kicker.kick();
  kicker.drain();
  // The loop never ran, so it was drain that cleared the pending state.
  EXPECT_FALSE(kicker.hasPending());
}

TEST(IoRunLoopManager, WithoutTimersNothingFiresAndAZeroTimerFiresNextTurn) {
  io::IoRunLoopManager m(true);
  EXPECT_FALSE(m.iterate(false));
  struct Cb : plat::Timer::Callback {
    int fired = 0;
    bool timerExpired(plat::Timer*) override {
      fired++;
      return false;
    }
  } cb;
  plat::Timer t(&cb);
  t.start(0);
  // Turns the loop until it reports nothing more to serve.
  while (m.iterate(false)) {
  }
  EXPECT_EQ(cb.fired, 1);
  EXPECT_FALSE(m.iterate(false));
}

// Each change of the earliest timer moves GLib's ready time, and each move
// wakes GLib's loop: a writer asking after every write is armed once.
TEST(IoRunLoopManager, PendingWritesInOneTurnArmTheLoopOnce) {
  // Counts each change of the fire time and passes it on, so the loop still wakes and delivers the
  // event below.
  struct Counting : io::IoRunLoopManager {
    using io::IoRunLoopManager::IoRunLoopManager;
    int armed = 0;
    void setNextFire(int32_t ms) override {
      armed++;
      io::IoRunLoopManager::setNextFire(ms);
    }
  } m(true);
  std::vector<std::string> log;
  TestHandler h(&log, "h");
  for (int i = 0; i < 100; i++) m.setWritablePending(&h, true);
  EXPECT_EQ(m.armed, 1);
  while (m.iterate(false)) {
  }
  // A hundred requests also lead to a single call.
  EXPECT_EQ(log, std::vector<std::string>{"h.w"});
}

TEST(IoRunLoopManager, ReadThenNothingDropsTheRecordAndReadAgainMakesOne) {
  io::IoRunLoopManager m(true);
  std::vector<std::string> log;
  TestHandler h(&log, "h");
  h.want(true);
  EXPECT_TRUE(m.hasRecord(&h));
  h.want(false);
  // With neither read nor write wanted the record is gone, so the next request has to build a new
  // one that still delivers events.
  EXPECT_FALSE(m.hasRecord(&h));
  h.want(true);
  EXPECT_TRUE(m.hasRecord(&h));
  h.poke();
  while (m.iterate(false)) {
  }
  EXPECT_EQ(log, std::vector<std::string>{"h.r"});
}

// A socket whose non-blocking connect fails: the error arrives first, then
// write readiness, in one dispatch.
TEST(IoRunLoopManager, FailedConnectReportsErrorThenWritable) {
  io::IoRunLoopManager m(true);
  // Bound only to have the kernel pick a port, then closed, so that connecting to that port is
  // refused.
  int listener = os::socketNoInherit(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  ::close(listener);  // nobody listens on that port any more

  struct Connecting : io::FdHandler {
    explicit Connecting(int fd) : io::FdHandler(fd) { connecting_ = true; }
    void fdReadable() override {}
    void fdWritable() override { log.push_back("w"); }
    void fdError(int err) override { log.push_back("e" + std::to_string(err)); }
    std::vector<std::string> log;
  };
  int fd = os::socketNoInherit(AF_INET, SOCK_STREAM, 0);
  os::setBlocking(fd, false);
  Connecting c(fd);
  // Registered and interested before connect, so the loop is already watching when the result
  // arrives.
  m.setRegistered(&c, true);
  m.setInterest(&c, false, true);
  int r = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  // A connect on loopback may be refused in the call itself or only later; the test accepts both.
  ASSERT_TRUE(r == 0 || errno == EINPROGRESS || errno == ECONNREFUSED);
  // Stops after the first turn that logs anything, so the two entries expected below must come
  // from one and the same turn.
  for (int i = 0; i < 50 && c.log.empty(); i++) m.iterate(true);
  ASSERT_EQ(c.log.size(), 2u);
  EXPECT_EQ(c.log[0], "e" + std::to_string(ECONNREFUSED));
  EXPECT_EQ(c.log[1], "w");
  m.setRegistered(&c, false);
}

TEST(IoRunLoopManager, WriteReadinessAfterInterestDroppedIsIgnored) {
  io::IoRunLoopManager m(true);
  std::vector<std::string> log;
  TestHandler h(&log, "h");
  h.want(false, true);
  // The socket is writable at once; the interest goes before the loop turns.
  h.want(false, false);
  while (m.iterate(false)) {
  }
  EXPECT_TRUE(log.empty());
}

}  // namespace
