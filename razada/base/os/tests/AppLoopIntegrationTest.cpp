// The application loop owns the process's GLib manager, so it runs in a
// program of its own.
#include "os/AppLoop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "io/FdManager.h"
#include "io/IoRunLoopManager.h"
#include "os/SocketUtil.h"
#include "plat/Timer.h"

namespace {

struct Stopper : plat::Timer::Callback {
  int code;
  bool timerExpired(plat::Timer*) override {
    os::AppLoop::stop(code);
    return false;
  }
};

TEST(AppLoop, StopFromACallbackMakesRunReturnTheCode) {
  os::AppLoop loop;
  EXPECT_EQ(os::AppLoop::instance(), &loop);
  EXPECT_EQ(io::FdManager::current(), os::AppLoopImpl::manager());
  Stopper s;
  s.code = 3;
  plat::Timer t(&s);
  t.start(10);
  EXPECT_EQ(loop.run(), 3);
}

TEST(AppLoop, DescriptorHandlersRunFromTheLoop) {
  os::AppLoop loop;
  struct Reader : io::FdHandler {
    explicit Reader(int fd) : io::FdHandler(fd) {
      io::FdManager::current()->setRegistered(this, true);
      io::FdManager::current()->setInterest(this, true, false);
    }
    ~Reader() override { io::FdManager::current()->setRegistered(this, false); }
    void fdReadable() override { os::AppLoop::stop(7); }
  };
  int fds[2];
  os::pipeNoInherit(fds);
  Reader r(fds[0]);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  EXPECT_EQ(loop.run(), 7);
  ::close(fds[1]);
}

TEST(AppLoopDeathTest, SecondInstanceEndsTheProcess) {
  os::AppLoop loop;
  EXPECT_DEATH(os::AppLoop second, "!inst");
}

}  // namespace
