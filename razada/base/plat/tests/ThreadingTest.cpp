#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/unix/Threading.h"

namespace {

using plat::Condition;
using plat::Mutex;
using plat::MutexLock;
using plat::Thread;
using plat::ThreadRunner;

// Collects the lines of the "Threading" source while it lives.
class ThreadingLog {
 public:
  ThreadingLog() { plat::setLogSink(sink); }
  ~ThreadingLog() {
    plat::setLogSink(nullptr);
    std::lock_guard<std::mutex> l(mutex());
    lines().clear();
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> l(mutex());
    return lines();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> v;
    return v;
  }
  static void sink(int level, const char* source, const char* text) {
    if (std::string(source) != "Threading") return;
    EXPECT_EQ(level, plat::LogSrc::kDebug);
    std::lock_guard<std::mutex> l(mutex());
    lines().push_back(text);
  }
};

std::string hex(pthread_t h) {
  char buf[32];
  snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(h));
  return buf;
}

// A one-shot gate: threads wait until it is opened.
class Gate {
 public:
  void open() {
    MutexLock l(mutex_);
    open_ = true;
    cond_.broadcast();
  }
  void wait() {
    MutexLock l(mutex_);
    while (!open_) cond_.wait();
  }

 private:
  Mutex mutex_;
  Condition cond_{&mutex_};
  bool open_ = false;
};

struct CountingRunner : ThreadRunner {
  void run(Thread* t) override {
    seen = t;
    current = plat::currentThread();
    gate.wait();
    ++runs;
  }
  Gate gate;
  std::atomic<int> runs{0};
  Thread* seen = nullptr;
  Thread* current = nullptr;
};

TEST(MutexTest, SameThreadTakesItAgain) {
  Mutex m;
  m.lock();
  m.lock();
  std::atomic<int> result{0};
  std::thread([&] { result = pthread_mutex_trylock(m.native()); }).join();
  EXPECT_EQ(result, EBUSY);
  m.unlock();
  std::thread([&] { result = pthread_mutex_trylock(m.native()); }).join();
  EXPECT_EQ(result, EBUSY);  // still held once
  m.unlock();
  std::thread([&] {
    result = pthread_mutex_trylock(m.native());
    if (result == 0) pthread_mutex_unlock(m.native());
  }).join();
  EXPECT_EQ(result, 0);
}

TEST(MutexTest, SharedAttributeIsRecursiveAndMadeOnce) {
  pthread_mutexattr_t* attr = plat::recursiveMutexAttr();
  EXPECT_EQ(attr, plat::recursiveMutexAttr());
  int type = 0;
  ASSERT_EQ(pthread_mutexattr_gettype(attr, &type), 0);
  EXPECT_EQ(type, PTHREAD_MUTEX_RECURSIVE);
}

TEST(MutexTest, ExcludesOtherThreads) {
  Mutex m;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 20000; ++j) {
        MutexLock l(m);
        MutexLock again(m);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
}

TEST(ConditionTest, WakesAWaiter) {
  Mutex m;
  Condition c(&m);
  int stage = 0;
  std::thread worker([&] {
    MutexLock l(m);
    stage = 1;
    c.signal();
    while (stage != 2) EXPECT_TRUE(c.wait(-1));
    stage = 3;
    c.signal();
  });
  {
    MutexLock l(m);
    while (stage != 1) c.wait();
    stage = 2;
    c.signal();
    while (stage != 3) c.wait();
  }
  worker.join();
  EXPECT_EQ(stage, 3);
}

TEST(ConditionDeathTest, TimedWaitIsNotSupported) {
  EXPECT_DEATH(
      {
        Mutex m;
        Condition c(&m);
        MutexLock l(m);
        c.wait(100);
      },
      "Condition timed wait not implemented yet");
}

TEST(ThreadTest, RunsTheRunnerOnItsOwnThread) {
  CountingRunner runner;
  Thread t("worker", &runner);
  EXPECT_STREQ(t.name(), "worker");
  EXPECT_EQ(t.state(), Thread::kNew);
  EXPECT_EQ(t.handle(), pthread_t{});
  t.start();
  EXPECT_EQ(t.state(), Thread::kRunning);
  EXPECT_NE(t.handle(), pthread_t{});
  runner.gate.open();
  EXPECT_EQ(t.join(), &t);
  EXPECT_EQ(t.state(), Thread::kJoined);
  EXPECT_EQ(runner.runs, 1);
  EXPECT_EQ(runner.seen, &t);
  EXPECT_EQ(runner.current, &t);
  EXPECT_EQ(t.join(), &t);  // joining again returns at once
}

TEST(ThreadTest, StartingTwiceStartsOneThread) {
  CountingRunner runner;
  Thread t("twice", &runner);
  t.start();
  const pthread_t first = t.handle();
  t.start();
  EXPECT_EQ(t.handle(), first);
  runner.gate.open();
  t.join();
  t.start();  // joined: nothing
  EXPECT_EQ(runner.runs, 1);
}

TEST(ThreadTest, StateIsStoppedOnceTheWorkEnds) {
  CountingRunner runner;
  runner.gate.open();
  Thread t("quick", &runner);
  t.start();
  while (t.state() != Thread::kStopped) std::this_thread::yield();
  EXPECT_EQ(t.join(), &t);
}

TEST(ThreadTest, NeverStartedThreadJoinsAndDestroysAtOnce) {
  auto t = std::make_unique<Thread>("idle");
  EXPECT_EQ(t->join(), t.get());
  EXPECT_EQ(t->state(), Thread::kJoined);
  t->start();  // joined: nothing
  EXPECT_EQ(t->state(), Thread::kJoined);
  t.reset();
  Thread other("idle2");  // destroyed without a join
}

TEST(ThreadTest, WithoutRunnerDoesNothing) {
  Thread t("empty");
  t.start();
  EXPECT_EQ(t.join(), &t);
}

TEST(ThreadTest, SubclassOverridesRun) {
  struct Worker : Thread {
    Worker() : Thread("sub") {}
    ~Worker() override { join(); }
    void run() override { value = 42; }
    int value = 0;
  };
  Worker w;
  w.start();
  w.join();
  EXPECT_EQ(w.value, 42);
}

TEST(ThreadTest, LogsEachStepOfItsLife) {
  ThreadingLog log;
  std::string id;
  {
    Thread t("life");
    t.start();
    id = hex(t.handle());
    while (t.state() != Thread::kStopped) std::this_thread::yield();
  }
  EXPECT_EQ(log.get(), (std::vector<std::string>{
                           "created   life 0",
                           "started   life " + id,
                           "stopped   life " + id,
                           "destroy   life " + id,
                           "join      life " + id,
                           "joined    life " + id,
                           "destroyed life " + id,
                       }));
}

TEST(ThreadTest, PlatExceptionFromRunEndsTheThreadNormally) {
  struct Failing : ThreadRunner {
    void run(Thread*) override { throw plat::Exception("no luck"); }
  } runner;
  ThreadingLog log;
  Thread t("failing", &runner);
  t.start();
  EXPECT_EQ(t.join(), &t);
  EXPECT_EQ(t.state(), Thread::kJoined);
  const auto lines = log.get();
  const std::string failed = "failed    failing " + hex(t.handle()) + ": no luck";
  EXPECT_NE(std::find(lines.begin(), lines.end(), failed), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "stopped   failing " + hex(t.handle())),
            lines.end());
}

TEST(ThreadTest, DestroyingARunningThreadWaitsForItsWork) {
  CountingRunner runner;
  auto t = std::make_unique<Thread>("owned", &runner);
  t->start();
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    runner.gate.open();
  });
  t.reset();
  EXPECT_EQ(runner.runs, 1);
  opener.join();
}

// Tells when a thread object has been deleted.
struct Watched : Thread {
  Watched(ThreadRunner* r, std::atomic<bool>* gone) : Thread("watched", r), gone(gone) {}
  ~Watched() override { *gone = true; }
  std::atomic<bool>* gone;
};

TEST(ThreadTest, DeleteWhenDoneThreadDeletesItself) {
  CountingRunner runner;
  std::atomic<bool> gone{false};
  auto owned = std::make_unique<Watched>(&runner, &gone);
  Watched* t = owned.get();
  t->setDeleteWhenDone();
  EXPECT_EQ(t->join(), nullptr);  // at once, without waiting
  t->start();
  owned.release();
  runner.gate.open();
  while (!gone) std::this_thread::yield();
  EXPECT_EQ(runner.runs, 1);
}

TEST(ThreadTest, DeleteWhenDoneAfterTheWorkEndedDeletesAtOnce) {
  CountingRunner runner;
  runner.gate.open();
  std::atomic<bool> gone{false};
  auto owned = std::make_unique<Watched>(&runner, &gone);
  owned->start();
  while (owned->state() != Thread::kStopped) std::this_thread::yield();
  owned.release()->setDeleteWhenDone();
  EXPECT_TRUE(gone);
}

TEST(ThreadTest, CurrentThreadOfTheMainThreadIsANativeRecord) {
  Thread* me = plat::currentThread();
  ASSERT_NE(me, nullptr);
  EXPECT_STREQ(me->name(), "Native");
  EXPECT_EQ(me->state(), Thread::kNative);
  EXPECT_TRUE(pthread_equal(me->handle(), pthread_self()));
  EXPECT_EQ(plat::currentThread(), me);
  EXPECT_EQ(me->join(), nullptr);
}

TEST(ThreadTest, OtherSystemThreadsGetTheirOwnRecord) {
  Thread* main = plat::currentThread();
  Thread* a = nullptr;
  Thread* b = nullptr;
  bool native = false;
  std::thread([&] {
    a = plat::currentThread();
    b = plat::currentThread();
    native = a->state() == Thread::kNative;
  }).join();
  EXPECT_NE(a, main);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(native);
}

int failingCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

TEST(ThreadTest, FailedCreationIsReportedAndLeavesTheThreadNew) {
  CountingRunner runner;
  runner.gate.open();
  Thread t("unlucky", &runner);
  plat::detail::setThreadCreateFn(failingCreate);
  try {
    t.start();
    ADD_FAILURE() << "start did not report the failure";
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), EAGAIN);
  }
  plat::detail::setThreadCreateFn(nullptr);
  EXPECT_EQ(t.state(), Thread::kNew);
  EXPECT_EQ(t.handle(), pthread_t{});
  // Nothing runs, so joining must not wait; a later start works.
  t.start();
  EXPECT_EQ(t.join(), &t);
  EXPECT_EQ(runner.runs, 1);
}

}  // namespace
