// The GTK application loop without a display: gtk_main on the default
// context with the process's timers, the application delegate's events and
// the URL hand-over.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "os/Notifications.h"
#include "plat/Timer.h"
#include "ui/AppDelegate.h"
#include "ui/gtk/AppLoop.h"

namespace {

using Trace = std::vector<std::string>;

// Runs a function from a timer of the loop's thread.
class Later : public plat::Timer::Callback {
 public:
  Later(int ms, std::function<void()> f) : timer_(this), f_(std::move(f)) { timer_.start(ms); }
  bool timerExpired(plat::Timer*) override {
    f_();
    return false;
  }

 private:
  plat::Timer timer_;
  std::function<void()> f_;
};

class Delegate : public ui::AppDelegate {
 public:
  explicit Delegate(Trace* trace) : trace_(trace) {}
  void didFinishLaunching() override { trace_->push_back("launched"); }
  void didBecomeActive() override { trace_->push_back("active"); }
  bool shouldTerminate() override {
    trace_->push_back("asked to quit");
    return allowQuit;
  }
  bool allowQuit = true;

 private:
  Trace* trace_;
};

// Records the loop's end notification.
class EndWatch : public os::NotificationCallback {
 public:
  explicit EndWatch(Trace* trace)
      : trace_(trace), reg_(this, os::NotificationCenter::defaultCenter(), ui::kAppWillTerminate) {}
  void notification(os::NotificationRegister&, const os::Notification&) override {
    trace_->push_back("will terminate");
  }

 private:
  Trace* trace_;
  os::NotificationRegister reg_;
};

TEST(AppLoop, StopWith3FromATimerEndsRunWith3AfterTheEndNotification) {
  Trace trace;
  ui::AppLoop loop;
  EndWatch watch(&trace);
  Later stop(10, [&] {
    trace.push_back("stop");
    os::AppLoop::stop(3);
    trace.push_back("stop returned");
  });
  EXPECT_EQ(loop.run(), 3);
  EXPECT_EQ(trace, (Trace{"stop", "stop returned", "will terminate"}));
  EXPECT_TRUE(ui::AppLoop::impl().stopRequested());
  EXPECT_EQ(gtk_main_level(), 0u);
}

TEST(AppLoop, TheFirstTurnTellsTheDelegateThatLaunchingFinished) {
  Trace trace;
  ui::AppLoop loop;
  Delegate delegate(&trace);
  Later stop(0, [&] {
    trace.push_back("timer");
    os::AppLoop::stop(0);
  });
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(trace, (Trace{"launched", "timer"}));
}

TEST(AppLoop, AStopBeforeRunEndsItAtOnce) {
  Trace trace;
  ui::AppLoop loop;
  EndWatch watch(&trace);
  os::AppLoop::stop(9);
  // Someone else turning the context meanwhile changes nothing.
  g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(loop.run(), 9);
  EXPECT_EQ(trace, (Trace{"will terminate"}));
}

TEST(AppLoop, AStopInsideANestedRunEndsBoth) {
  ui::AppLoop loop;
  bool nestedReturned = false;
  Later nest(0, [&] {
    Later stop(5, [] { os::AppLoop::stop(4); });
    gtk_main();
    nestedReturned = true;
  });
  EXPECT_EQ(loop.run(), 4);
  EXPECT_TRUE(nestedReturned);
}

TEST(AppLoop, QuitAsksTheDelegateAndStopsWith0WhenItAgrees) {
  struct Case {
    bool delegate;
    bool allow;
    Trace want;
  } cases[] = {
      {false, false, {"quit 1", "run 0"}},
      {true, true, {"launched", "asked to quit", "quit 1", "run 0"}},
      // Refused: the loop goes on until something else stops it.
      {true, false, {"launched", "asked to quit", "quit 0", "stopped", "run 5"}},
  };
  for (const Case& c : cases) {
    Trace trace;
    ui::AppLoop loop;
    std::unique_ptr<Delegate> delegate;
    if (c.delegate) {
      delegate = std::make_unique<Delegate>(&trace);
      delegate->allowQuit = c.allow;
    }
    // The stop is armed by the quit, so that a loop that starts late
    // (a loaded machine) never finds both due in one turn.
    std::unique_ptr<Later> stop;
    Later quit(5, [&] {
      trace.push_back("quit " + std::to_string(ui::AppLoop::terminate()));
      stop = std::make_unique<Later>(50, [&] {
        trace.push_back("stopped");
        os::AppLoop::stop(5);
      });
    });
    trace.push_back("run " + std::to_string(loop.run()));
    EXPECT_EQ(trace, c.want) << c.delegate << c.allow;
  }
}

TEST(AppLoop, ADelegateThatThrowsIsLoggedAndTheLoopGoesOn) {
  struct Throwing : ui::AppDelegate {
    void didFinishLaunching() override { throw std::runtime_error("no launch"); }
  };
  plat::test::LogCapture log("AppLoop");
  ui::AppLoop loop;
  Throwing delegate;
  Later stop(10, [] { os::AppLoop::stop(2); });
  EXPECT_EQ(loop.run(), 2);
  EXPECT_EQ(log.textsFrom("AppLoop"), Trace{"Unhandled exception: Launch finished: no launch"});
}

// The URL handler against the starter and ender seams.
class UrlHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::AppDelegate::setStarter([this](const std::vector<plat::String>& args) {
      std::string line;
      for (size_t i = 1; i < args.size(); i++)
        line += (i > 1 ? " " : "") + std::string(args[i].c_str());
      trace.push_back("start " + line);
    });
    ui::AppDelegate::setEnder(
        [this](int status) { trace.push_back("end " + std::to_string(status)); });
    ui::AppDelegate::setLaunchFinished(false);
  }
  void TearDown() override {
    ui::AppDelegate::setStarter(nullptr);
    ui::AppDelegate::setEnder(nullptr);
    ui::AppDelegate::setLaunchFinished(false);
  }
  Trace trace;
};

TEST_F(UrlHandlerTest, AUrlDuringLaunchStartsAnotherProcessAndEndsThisOne) {
  ui::AppLoop loop;
  ui::AppDelegateUrlHandler handler;
  ui::AppDelegate::sendOpenUrl("tolmar://host.example");
  Later stop(0, [] { os::AppLoop::stop(0); });
  loop.run();
  EXPECT_EQ(trace, (Trace{"start -uri tolmar://host.example", "end 0"}));
}

TEST_F(UrlHandlerTest, AUrlOnceLaunchedStartsAnotherProcessAndThisOneGoesOn) {
  ui::AppLoop loop;
  ui::AppDelegateUrlHandler handler;
  Later url(5, [] { ui::AppDelegate::sendOpenUrl("tolmar://host.example"); });
  Later stop(20, [&] {
    trace.push_back("still running");
    os::AppLoop::stop(0);
  });
  loop.run();
  EXPECT_TRUE(ui::AppDelegate::launchFinished());
  EXPECT_EQ(trace, (Trace{"start -uri tolmar://host.example", "still running"}));
}

TEST_F(UrlHandlerTest, WithoutADelegateTheEventsGetTheirStandingAnswers) {
  plat::test::LogCapture log("AppDelegateUrlHandler");
  ASSERT_EQ(ui::AppDelegate::current(), nullptr);
  ui::AppDelegate::sendOpenUrl("tolmar://host.example");
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(log.textsFrom("AppDelegateUrlHandler"),
            Trace{"Internal error: no AppDelegate for URL scheme handler"});
  EXPECT_FALSE(ui::AppDelegate::sendOpenFile("/tmp/a.tolmar"));
  EXPECT_TRUE(ui::AppDelegate::sendShouldHandleReopen(false, "Dock"));
  EXPECT_FALSE(ui::AppDelegate::sendShouldTerminateAfterLastWindowClosed());
  EXPECT_TRUE(ui::AppDelegate::terminateRequested());
}

TEST(AppLoopDeathTest, AnotherKindOfLoopIsNoInterfaceLoop) {
  os::AppLoop plain;
  EXPECT_DEATH(ui::AppLoop::impl(), "impl");
}

}  // namespace
