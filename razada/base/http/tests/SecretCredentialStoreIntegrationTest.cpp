/*
 * Puts two proxy logins into a Secret Service session and reads them back by two routes: directly
 * through a SecretCredentialStore, and through the system proxy lookup with that store installed.
 * The direct route walks a table of kinds and ports, including ones that must miss. The other
 * captures the log while it fetches, so the test can search the lines for the password. The
 * session has to be ready before anything is stored, otherwise the test is skipped.
 */
#include <gtest/gtest.h>

#include <string>

#include "LogCapture.h"
#include "SecretServiceSession.h"
#include "SystemProxyFixtures.h"
#include "http/SecretCredentialStore.h"
#include "http/SystemProxySettings.h"

namespace {

using Kind = http::ProxyCredentialStore::Kind;

TEST(SecretCredentialStore, FindsWhatTheDesktopKeeps) {
  io::test::SecretServiceSession session;
  if (!session.ready()) GTEST_SKIP() << "no private Secret Service (dbus-daemon and gnome-keyring)";
  ASSERT_TRUE(http::SecretCredentialStore::store("proxy.test", Kind::Http, 3128, "desk",
                                                 "kept-pass", "session"));
  ASSERT_TRUE(http::SecretCredentialStore::store("proxy.test", Kind::Socks, 1080, "sock",
                                                 "sock-pass", "session"));
  http::SecretCredentialStore store;
  // Port 0 still finds the Http entry kept for 3128, but 8080 finds nothing, and neither does
  // Https on 3128.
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
  // installed outlives this test while store does not, so it is set back to null right after the
  // fetch.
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
