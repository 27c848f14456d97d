/*
 * Runs the power monitor against a private dbus-daemon, so the machine's own system bus and real
 * suspends play no part. The fixture gives the monitor the private address, a fake logind emits
 * sleep signals over its own connection, and a recorder turns the callbacks into a list of words
 * to compare. Signals arrive through GLib's default main context, so the tests must iterate it
 * before they look at the list. The monitor is a singleton shared by the tests, so teardown has to
 * undo both the registration and the address.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "os/PowerMonitor.h"

namespace {

// A message bus of its own, started for the test and stopped afterwards.
class PrivateBus {
 public:
  // Leaves the address empty when the daemon is not installed or cannot be spawned; the fixture
  // takes an empty address as its cue to skip.
  PrivateBus() {
    gchar* prog = g_find_program_in_path("dbus-daemon");
    if (!prog) return;
    char session[] = "--session";
    char nofork[] = "--nofork";
    char nopid[] = "--nopidfile";
    char print[] = "--print-address=1";
    char* argv[] = {prog, session, nofork, nopid, print, nullptr};
    int out = -1;
    GError* err = nullptr;
    // DO_NOT_REAP_CHILD leaves the daemon for the destructor's waitpid to collect.
    if (!g_spawn_async_with_pipes(
            nullptr, argv, nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &pid_, nullptr, &out, nullptr, &err)) {
      g_error_free(err);
      g_free(prog);
      return;
    }
    g_free(prog);
    std::string line;
    // The read blocks until the daemon prints its address line, so no sleep is needed before
    // connecting. A daemon that dies early gives end of file and an empty address.
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') line += c;
    close(out);
    address_ = line;
  }
  ~PrivateBus() {
    // The pid stays 0 if nothing was spawned, and kill(0, ...) would signal the test's own process
    // group.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  GPid pid_ = 0;
  std::string address_;
};

GDBusConnection* connect(const std::string& address) {
  // Opens a new connection on each call instead of a shared one, so two fakes on one bus have
  // different unique names. The result is null on failure.
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Stands in for logind: owns its name and announces sleep and wake.
class FakeLogind {
 public:
  explicit FakeLogind(const std::string& address, bool ownName = true) : conn_(connect(address)) {
    if (!conn_ || !ownName) return;
    // Flag 4 asks not to be queued for the name, and reply 1 means primary owner, so ready() is
    // true only if the name is really held.
    GVariant* r = g_dbus_connection_call_sync(
        conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (r) {
      guint32 reply = 0;
      g_variant_get(r, "(u)", &reply);
      owner_ = reply == 1;
      g_variant_unref(r);
    }
  }
  ~FakeLogind() {
    if (conn_) {
      g_dbus_connection_close_sync(conn_, nullptr, nullptr);
      g_object_unref(conn_);
    }
  }
  bool ready() const { return conn_ && owner_; }
  void prepareForSleep(bool sleeping, const char* signal = "PrepareForSleep") {
    g_dbus_connection_emit_signal(conn_, nullptr, "/org/freedesktop/login1",
                                  "org.freedesktop.login1.Manager", signal,
                                  g_variant_new("(b)", sleeping), nullptr);
    // Emitting only queues the message; the flush pushes it out before the test goes on to wait
    // for its effect.
    g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
  }

 private:
  GDBusConnection* conn_;
  bool owner_ = false;
};

class Recorder : public os::PowerMonitor::Callback {
 public:
  std::vector<std::string> log;
  void systemPoweredOn() override { log.push_back("on"); }
  void systemWillSleep() override { log.push_back("sleep"); }
};

// Runs the thread's GLib loop until the recorder holds n entries.
bool waitFor(const Recorder& r, size_t n) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (r.log.size() < n && std::chrono::steady_clock::now() < deadline) {
    // The iteration does not block, so the deadline is checked even when no event ever comes.
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return r.log.size() >= n;
}

// Gives unwanted signals about 100 ms (50 rounds of 2 ms) to show up, for tests which expect that
// nothing more is recorded.
void drain() {
  for (int i = 0; i < 50; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class PowerMonitorBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here also keeps the test body from running, but TearDown still runs.
    if (bus_.address().empty()) GTEST_SKIP() << "dbus-daemon is not available";
    os::PowerMonitor::instance().setBusAddress(bus_.address().c_str());
  }
  void TearDown() override {
    // Runs before the bus_ member is destroyed, so the monitor is told to drop its callback and
    // address while the daemon is still alive.
    os::PowerMonitor::setCallback(slot_, nullptr, false);
    os::PowerMonitor::instance().setBusAddress(nullptr);
  }

  PrivateBus bus_;
  os::PowerMonitor::Callback* slot_ = nullptr;
};

TEST_F(PowerMonitorBus, SleepAndWakeFromLogind) {
  FakeLogind logind(bus_.address());
  ASSERT_TRUE(logind.ready());
  Recorder r;
  os::PowerMonitor::setCallback(slot_, &r, true);
  ASSERT_TRUE(os::PowerMonitor::instance().isRunning());

  logind.prepareForSleep(true);
  logind.prepareForSleep(false);
  ASSERT_TRUE(waitFor(r, 2));
  EXPECT_EQ(r.log, (std::vector<std::string>{"sleep", "on"}));

  // The last callback gone, the monitor lets go of the bus.
  os::PowerMonitor::setCallback(slot_, nullptr, false);
  EXPECT_FALSE(os::PowerMonitor::instance().isRunning());
  logind.prepareForSleep(true);
  drain();
  EXPECT_EQ(r.log.size(), 2u);
}

TEST_F(PowerMonitorBus, OnlyLogindIsHeard) {
  FakeLogind logind(bus_.address());
  // Connected to the same bus but without the logind name, so its signal differs from the real one
  // only in its sender.
  FakeLogind impostor(bus_.address(), false);
  ASSERT_TRUE(logind.ready());
  Recorder r;
  os::PowerMonitor::setCallback(slot_, &r, true);
  impostor.prepareForSleep(true);
  logind.prepareForSleep(true, "SomethingElse");
  // Sent last and expected to be the only entry: had either earlier signal been accepted, "sleep"
  // would be in the log too.
  logind.prepareForSleep(false);
  ASSERT_TRUE(waitFor(r, 1));
  drain();
  EXPECT_EQ(r.log, std::vector<std::string>{"on"});
}

TEST_F(PowerMonitorBus, NotStartedUnlessAsked) {
  FakeLogind logind(bus_.address());
  ASSERT_TRUE(logind.ready());
  Recorder r;
  os::PowerMonitor::setCallback(slot_, &r, false);
  EXPECT_FALSE(os::PowerMonitor::instance().isRunning());
  logind.prepareForSleep(true);
  drain();
  EXPECT_TRUE(r.log.empty());
  // The callback registered earlier without starting is still in place, so start() alone is enough
  // for the next signal to reach it.
  os::PowerMonitor::instance().start();
  logind.prepareForSleep(true);
  ASSERT_TRUE(waitFor(r, 1));
}

}  // namespace
