/*
 * Runs http::PacFetcher on proxy scripts served by ScriptedHttpServer and checks the proxy URL it
 * reports, its fallback to direct, its lifetime rules and the confinement of the helper process
 * that runs the script. Most tests go through PacTest::fetch, which starts a fetcher and turns the
 * loop until the callback has filled a FetchAnswer. The server hands out replies in the order they
 * were added, so a test queues one before each lookup that needs it. The PacHelper test leaves the
 * fetcher out and starts the helper program itself.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "IoTestLoop.h"
#include "LogCapture.h"
#include "ProxyDaemons.h"
#include "ScriptedHttpServer.h"
#include "SystemProxyFixtures.h"
#include "http/SystemProxySettings.h"
#include "io/FdManager.h"
#include "io/IpResolver.h"
#include "plat/Time.h"

namespace {

using httptest::FetchAnswer;
using httptest::pacReply;

class PacTest : public ::testing::Test {
 protected:
  io::FdSelectManager loop;
  // The destructor body runs before the members are destroyed, so the resolver is reset while the
  // loop still exists.
  ~PacTest() override { io::IpResolverMgr::resetInstance(); }

  // The fetcher's answer, and how long it took.
  std::string fetch(const std::string& pacUrl, const char* host, int port, int32_t limitMs = 20000,
                    int64_t* tookMs = nullptr) {
    http::PacFetcher fetcher(host, port, io::ProxyCredentials(), pacUrl.c_str());
    fetcher.setTimeLimitMs(limitMs);
    FetchAnswer a;
    const int64_t start = plat::monotonicNow();
    fetcher.fetch(&a);
    // The answer must come from the loop, not from inside fetch(), so that a caller can finish its
    // own work before the callback runs.
    EXPECT_EQ(a.calls, 0) << "answered inside fetch";
    // The wait is longer than the fetcher's own limit, for example 11500 ms for a limit of 1500. A
    // late answer is then still received and its time can be judged by the caller.
    EXPECT_TRUE(io::test::runUntil(
        loop, [&] { return a.calls > 0; }, limitMs + 10000));
    if (tookMs) *tookMs = (plat::monotonicNow() - start) / plat::kTicksPerMs;
    EXPECT_EQ(a.calls, 1);
    return a.url;
  }
};

TEST_F(PacTest, TheScriptChoosesPerDestination) {
  const std::string script = R"JS(
    function FindProxyForURL(url, host) {
      if (host == "socks.test") return "SOCKS5 127.0.0.1:1081";
      if (url == "https://a.corp.test/") return "PROXY 127.0.0.1:3128; DIRECT";
      if (url == "https://b.corp.test:8443/") return "SOCKS4 127.0.0.1:1080; HTTPS 127.0.0.1:3129";
      if (url == "https://[::1]:5900/" && host == "::1") return "PROXY [::1]:3130";
      if (isPlainHostName(host)) return "DIRECT";
      return "PROXY 127.0.0.1:3131";
    })JS";
  struct Case {
    const char* host;
    int port;
    const char* url;
  } cases[] = {
      {"socks.test", 80, "socks://127.0.0.1:1081"},
      {"a.corp.test", 443, "http://127.0.0.1:3128"},
      {"b.corp.test", 8443, "http://127.0.0.1:3129"},
      {"[::1]", 5900, "http://[::1]:3130"},
      {"intranet", 80, "direct://"},
      {"www.example.com", 80, "http://127.0.0.1:3131"},
  };
  httptest::ScriptedHttpServer server;
  // One reply for each lookup: once the queue is empty, the server just closes the connection.
  for (size_t i = 0; i < std::size(cases); i++) server.add(pacReply(script), true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(fetch(server.url("/proxy.pac"), c.host, c.port), c.url);
  }
  // Nothing is cached: every lookup fetched the script again.
  EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST_F(PacTest, EveryFailureFallsBackToDirectWithinTheLimit) {
  httptest::ScriptedHttpServer server;
  // A row has either a reply to serve or a URL to use as it stands. The 404 row carries a working
  // script that names a proxy, so getting direct shows that the body of an error reply is not run.
  struct Case {
    const char* name;
    std::string reply;  // empty: the URL below is used as it is
    std::string url;
  } cases[] = {
      {"throws", pacReply("function FindProxyForURL(u, h) { throw new Error('no'); }"), ""},
      {"loops", pacReply("function FindProxyForURL(u, h) { for (;;) {} }"), ""},
      {"loops at load", pacReply("while (true) {}"), ""},
      {"garbage answer",
       pacReply("function FindProxyForURL(u, h) { return 'BOGUS x:1; SOCKS4 y:2'; }"), ""},
      {"not a string", pacReply("function FindProxyForURL(u, h) { return {}; }"), ""},
      {"not a script", pacReply("<html><body>login</body></html>"), ""},
      {"not found",
       pacReply("function FindProxyForURL(u, h) { return 'PROXY a:1'; }", "404 Not Found"), ""},
      {"nothing listens", "",
       "http://127.0.0.1:" + std::to_string(io::test::unusedPort()) + "/proxy.pac"},
      {"not a URL", "", "proxy.pac"},
      {"another scheme", "", "ftp://127.0.0.1/proxy.pac"},
  };
  // Created before the first fetch, so that it sees the messages of all rows.
  plat::test::LogCapture logs("ProxySettings");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.reply.empty()) server.add(c.reply, true);
    int64_t took = 0;
    EXPECT_EQ(fetch(c.reply.empty() ? c.url : server.url("/proxy.pac"), "a.test", 443, 1500, &took),
              "direct://");
    // The 1500 ms limit plus 3000 ms of slack: a script that loops forever has to be cut off and
    // answered within 4500 ms.
    EXPECT_LT(took, 1500 + 3000);
  }
  const auto texts = logs.textsFrom("ProxySettings");
  auto logged = [&](const std::string& text) {
    for (const std::string& t : texts)
      if (t.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(logged("PAC execution failed: PAC execution timed out"));
  EXPECT_TRUE(logged("PAC execution failed: FindProxyForURL: Error: no"));
  EXPECT_TRUE(logged("PAC execution failed: No proxies returned in PAC callback"));
  EXPECT_TRUE(logged("PAC execution failed: Invalid ProxyAutoConfigURLString"));
  EXPECT_TRUE(logged("PAC executor falling back to direct"));
}

TEST_F(PacTest, DeletingTheFetcherInsideItsCallbackOrBeforeItStarts) {
  httptest::ScriptedHttpServer server;
  server.add(pacReply("function FindProxyForURL(u, h) { return 'DIRECT'; }"), true);
  // Owns the fetcher and destroys it from within either callback. The fetcher therefore must not
  // touch its own members after calling back.
  struct Deleter : io::ProxyFetcherCallback {
    std::unique_ptr<http::PacFetcher> fetcher;
    int calls = 0;
    void proxyFetched(io::ProxyFetcher*, const char*, const io::ProxyCredentials&) override {
      ++calls;
      fetcher.reset();
    }
    void fetchFailed(io::ProxyFetcher*, const plat::Exception&) override {
      ++calls;
      fetcher.reset();
    }
  } d;
  d.fetcher = std::make_unique<http::PacFetcher>("a.test", 80, io::ProxyCredentials(),
                                                 server.url("/proxy.pac").c_str());
  d.fetcher->fetch(&d);
  ASSERT_TRUE(io::test::runUntil(loop, [&] { return d.calls > 0; }));
  EXPECT_EQ(d.fetcher, nullptr);

  // Deleted before its start: nothing runs later.
  FetchAnswer a;
  auto early = std::make_unique<http::PacFetcher>("a.test", 80, io::ProxyCredentials(),
                                                  "http://127.0.0.1:1/p");
  early->fetch(&a);
  early.reset();
  // The condition is never true, so the loop turns for the full 200 ms. That gives a callback left
  // behind by the deleted fetcher time to show up in a.calls.
  io::test::runUntil(
      loop, [] { return false; }, 200);
  EXPECT_EQ(a.calls, 0);
}

// dnsResolve in the helper is answered here, by the resolver thread.
TEST_F(PacTest, NamesAreResolvedForTheScriptByTheViewer) {
  httptest::ScriptedHttpServer server;
  server.add(pacReply("function FindProxyForURL(u, h) {"
                      "  if (dnsResolve('no-such-name.invalid') !== null) return 'DIRECT';"
                      "  return 'PROXY ' + dnsResolve('localhost') + ':3128';"
                      "}"),
             true);
  EXPECT_EQ(fetch(server.url("/proxy.pac"), "a.test", 443), "http://127.0.0.1:3128");
  // Past the cap a script learns nothing more, and still answers.
  server.add(pacReply("function FindProxyForURL(u, h) {"
                      "  for (var i = 0; i < 300; i++) var last = dnsResolve('localhost');"
                      "  return last === null ? 'SOCKS5 127.0.0.1:1080' : 'DIRECT';"
                      "}"),
             true);
  // The script looks only at the last of its 300 lookups, so SOCKS5 is the answer only if the cap
  // is below 300 and a refused lookup returns null instead of stopping the script.
  EXPECT_EQ(fetch(server.url("/proxy.pac"), "a.test", 443), "socks://127.0.0.1:1080");
}

// The script runs in a fresh helper program that holds its socket and
// nothing else of the viewer's, no environment, and runs under its filter.
TEST_F(PacTest, TheHelperHoldsOnlyItsSocketAndRunsFiltered) {
  httptest::ScriptedHttpServer server;
  // The endless script keeps the helper running while its entries under /proc are read.
  server.add(pacReply("function FindProxyForURL(u, h) { for (;;) {} }"), true);
  http::PacFetcher fetcher("a.test", 443, io::ProxyCredentials(), server.url("/p.pac").c_str());
  FetchAnswer a;
  fetcher.fetch(&a);
  ASSERT_TRUE(io::test::runUntil(loop, [&] { return fetcher.helperPid() > 0; }))
      << "waiting for the helper to start";
  const std::string proc = "/proc/" + std::to_string(fetcher.helperPid());
  // Returns the text after "key:", such as a tab and "2" for Seccomp, or an empty string if the
  // line or the process is gone. The colon is part of the match, so "Seccomp" does not pick up
  // "Seccomp_filters".
  auto statusLine = [&](const std::string& key) {
    std::ifstream in(proc + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
    return std::string();
  };
  // The filter goes on once the script is fetched.
  ASSERT_TRUE(io::test::runUntil(
      loop, [&] { return statusLine("Seccomp").find('2') != std::string::npos; }))
      << "waiting for the helper's filter: " << statusLine("Seccomp");
  // No new privileges can be gained through exec. Linux asks for this before an unprivileged
  // process may install a seccomp filter.
  EXPECT_NE(statusLine("NoNewPrivs").find('1'), std::string::npos);
  std::vector<std::string> fds;
  for (const auto& e : std::filesystem::directory_iterator(proc + "/fd")) {
    std::error_code ec;
    // With the error code, a link that cannot be read gives an empty target instead of throwing.
    fds.push_back(e.path().filename().string() + " " +
                  std::filesystem::read_symlink(e.path(), ec).string());
  }
  // Directory order is not defined. Sorting as text puts descriptors 0, 1 and 2 in their places
  // for the checks below.
  std::sort(fds.begin(), fds.end());
  ASSERT_EQ(fds.size(), 3u);
  // Only the start is compared, because the link goes on with the socket's inode number.
  EXPECT_EQ(fds[0].rfind("0 socket:", 0), 0u) << fds[0];
  EXPECT_EQ(fds[1], "1 /dev/null");
  EXPECT_EQ(fds[2], "2 /dev/null");
  std::ifstream environ(proc + "/environ");
  const std::string env((std::istreambuf_iterator<char>(environ)),
                        std::istreambuf_iterator<char>());
  EXPECT_EQ(env.find("PATH="), std::string::npos) << env;
  EXPECT_EQ(env.find("HOME="), std::string::npos) << env;
}

// Test builds of the helper can show what its filter lets through: a file
// or a socket cannot be opened, nothing can be run or forked, and memory
// cannot be made executable; each attempt ends it with SIGSYS, while what
// the helper itself needs still works.
TEST(PacHelper, CannotOpenAFileOrASocket) {
  const std::string helper = http::PacFetcher::helperPath();
  ASSERT_FALSE(helper.empty()) << "qtmpachelper not built";
  // The "none" row is the control: it shows that the helper can start and answer, so the deaths in
  // the other rows come from what they attempt.
  struct Case {
    const char* what;
    bool allowed;
  } cases[] = {{"none", true},    {"open", false},   {"openat", false},
               {"socket", false}, {"unix", false},   {"exec", false},
               {"fork", false},   {"write2", false}, {"execmem", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // dup2 leaves descriptor 0 without the close-on-exec flag, while both ends of the pair keep
      // it. After execl the helper has the socket as descriptor 0 alone.
      dup2(fds[1], 0);
      execl(helper.c_str(), helper.c_str(), "--probe", c.what, static_cast<char*>(nullptr));
      // Reached only if execl fails. Exit code 127 fails both kinds of row, and _exit skips the
      // exit handlers copied from the test process.
      _exit(127);
    }
    // The parent must drop its copy of the child's end. Otherwise the read below would block, not
    // see end of file, when the helper died without writing.
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    char said[16] = {};
    const ssize_t n = read(fds[0], said, sizeof said - 1);
    close(fds[0]);
    if (c.allowed) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(std::string(said, n > 0 ? static_cast<size_t>(n) : 0), "alive");
    } else {
      // The helper must be killed by the signal. A call that was merely refused with an error
      // would let it exit normally and fail the row.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << status;
    }
  }
}

}  // namespace
