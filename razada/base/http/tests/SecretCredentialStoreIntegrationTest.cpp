#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "SystemProxyFixtures.h"
#include "TestDaemon.h"
#include "http/SecretCredentialStore.h"
#include "http/SystemProxySettings.h"

namespace {

using Kind = http::ProxyCredentialStore::Kind;

// A private session bus with gnome-keyring's Secret Service on it, in a
// scratch folder; the process's session bus while it lives.
class SecretServiceSession {
 public:
  SecretServiceSession() {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0 ||
        access("/usr/bin/gnome-keyring-daemon", X_OK) != 0)
      return;
    dir_ = io::test::makeScratchDir("qtm-secrets");
    for (const char* sub : {"/data", "/run", "/keyring"}) mkdir((dir_ + sub).c_str(), 0700);
    const std::string address = "unix:path=" + dir_ + "/bus";
    env_.push_back(
        std::make_unique<httptest::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address.c_str()));
    env_.push_back(
        std::make_unique<httptest::ScopedEnv>("XDG_DATA_HOME", (dir_ + "/data").c_str()));
    env_.push_back(
        std::make_unique<httptest::ScopedEnv>("XDG_RUNTIME_DIR", (dir_ + "/run").c_str()));
    bus_.start(
        {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address});
    if (!bus_.waitForPath(dir_ + "/bus")) return;
    // The bus goes before the process ends: losing it must not end the process.
    GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!conn) return;
    g_dbus_connection_set_exit_on_close(conn, FALSE);
    keyring_.start({"/usr/bin/gnome-keyring-daemon", "--foreground", "--components=secrets",
                    "--control-directory=" + dir_ + "/keyring"});
    ready_ = waitFor([&] {
      GVariant* r = g_dbus_connection_call_sync(
          conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
          G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      gboolean owned = FALSE;
      if (r) {
        g_variant_get(r, "(b)", &owned);
        g_variant_unref(r);
      }
      return owned == TRUE;
    });
    g_object_unref(conn);
  }
  ~SecretServiceSession() {
    keyring_.stop();
    bus_.stop();
    env_.clear();
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }
  bool ready() const { return ready_; }

 private:
  template <typename F>
  static bool waitFor(F done) {
    for (int i = 0; i < 250; i++) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string dir_;
  std::vector<std::unique_ptr<httptest::ScopedEnv>> env_;
  io::test::TestDaemon bus_, keyring_;
  bool ready_ = false;
};

TEST(SecretCredentialStore, FindsWhatTheDesktopKeeps) {
  SecretServiceSession session;
  if (!session.ready()) GTEST_SKIP() << "no private Secret Service (dbus-daemon and gnome-keyring)";
  ASSERT_TRUE(http::SecretCredentialStore::store("proxy.test", Kind::Http, 3128, "desk",
                                                 "kept-pass", "session"));
  ASSERT_TRUE(http::SecretCredentialStore::store("proxy.test", Kind::Socks, 1080, "sock",
                                                 "sock-pass", "session"));
  http::SecretCredentialStore store;
  struct Case {
    Kind kind;
    int port;
    const char* user;  // null: none found
    const char* password;
  } cases[] = {
      {Kind::Http, 3128, "desk", "kept-pass"},  {Kind::Http, 0, "desk", "kept-pass"},
      {Kind::Socks, 1080, "sock", "sock-pass"}, {Kind::Http, 8080, nullptr, nullptr},
      {Kind::Https, 3128, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    std::string user;
    plat::SecureString password;
    const bool found = store.find("proxy.test", c.kind, c.port, user, password);
    EXPECT_EQ(found, c.user != nullptr);
    if (!found) continue;
    EXPECT_EQ(user, c.user);
    EXPECT_STREQ(password.c_str(), c.password);
  }

  // The system lookup takes them when the keychain flag is set, and never logs them.
  plat::test::LogCapture logs;
  http::ProxyCredentialStore::installed = &store;
  http::SystemProxyValues values;
  values.http.host = "proxy.test";
  values.http.port = 3128;
  httptest::FetchAnswer a = httptest::answerOf(
      http::SystemProxySettings::createFetcher("www.example.com", 443, true, {}, values));
  http::ProxyCredentialStore::installed = nullptr;
  EXPECT_EQ(a.url, "http://proxy.test:3128");
  EXPECT_EQ(a.user, "desk");
  EXPECT_EQ(a.password, "kept-pass");
  for (const std::string& line : logs.lines())
    EXPECT_EQ(line.find("kept-pass"), std::string::npos) << line;
}

}  // namespace
