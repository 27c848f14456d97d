// Browsing and resolving against a real avahi-daemon in a namespace of the
// test's own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AvahiNs.h"
#include "IoTestLoop.h"
#include "TestLocales.h"
#include "io/FdManager.h"
#include "zeroconf/Bonjour.h"

namespace {

using zeroconf::test::AvahiNs;

// Records each result as one line of text, so a test can look for an exact event. An announced
// Office service on any protocol reads "+Office|_rfb._tcp|local.|-1", and its withdrawal is the
// same with a leading minus.
struct Browsed : zeroconf::ZeroconfBrowserCallback {
  std::vector<std::string> events;
  std::string failure;
  void serviceFound(zeroconf::ZeroconfBrowser*, bool added, const char* name, const char* type,
                    const char* domain, uint32_t, int32_t protocol) override {
    events.push_back(std::string(added ? "+" : "-") + name + "|" + type + "|" + domain + "|" +
                     std::to_string(protocol));
  }
  void browseFailed(zeroconf::ZeroconfBrowser*, const zeroconf::BonjourException& e) override {
    failure = e.msg();
  }
  bool has(const std::string& e) const {
    for (const auto& x : events)
      if (x == e) return true;
    return false;
  }
};

// Success and failure both raise calls, so a test can wait for either outcome and then check that
// exactly one report came.
struct Resolved : zeroconf::ZeroconfResolverCallback {
  int calls = 0;
  std::string host, failure;
  int port = 0;
  void resolved(zeroconf::ZeroconfResolver*, const char* h, uint16_t p) override {
    calls++;
    host = h;
    port = p;
  }
  void resolveFailed(zeroconf::ZeroconfResolver*, const zeroconf::BonjourException& e) override {
    calls++;
    failure = e.msg();
  }
};

using BonjourIntegration = zeroconf::test::AvahiTest;

TEST_F(BonjourIntegration, BrowseSeesAServiceComeAndGoAndResolveGivesHostAndPort) {
  // The body runs in a child process, so it reports through its return value and stderr, and the
  // parent checks that the status is 0.
  EXPECT_EQ(avahi_.run([](AvahiNs& a) {
    io::FdSelectManager loop;
    Browsed seen;
    // Browsing begins before the service is published, so the event has to arrive as a change and
    // not as part of an initial listing.
    auto browser = zeroconf::createBrowser(&seen, "_rfb._tcp", nullptr, 0, -1);
    const pid_t office = a.publish("Office", "_rfb._tcp", 5901);
    QTM_CHILD_CHECK(office > 0);
    if (!io::test::runUntil(
            loop, [&] { return seen.has("+Office|_rfb._tcp|local.|-1"); }, 5000)) {
      std::fprintf(stderr, "waited 5 s for Office to be browsed; failure '%s'\n",
                   seen.failure.c_str());
      return 1;
    }
    Resolved r;
    auto resolver = zeroconf::createResolver(&r, "Office", "_rfb._tcp", "local.", 0, -1);
    if (!io::test::runUntil(
            loop, [&] { return r.calls > 0; }, 7000)) {
      std::fprintf(stderr, "waited 7 s for Office to resolve\n");
      return 1;
    }
    QTM_CHILD_CHECK(r.failure.empty());
    // The resolver gives the host name fully qualified, so the expected text is "qtmtest.local."
    // with the closing dot.
    QTM_CHILD_CHECK(r.host == std::string(AvahiNs::kHost) + ".");
    QTM_CHILD_CHECK(r.port == 5901);
    // Lets the loop turn a little longer, so that a second report for the same resolve would be
    // seen by the next check.
    io::test::runTurns(loop);
    QTM_CHILD_CHECK(r.calls == 1);

    a.withdraw(office);
    if (!io::test::runUntil(
            loop, [&] { return seen.has("-Office|_rfb._tcp|local.|-1"); }, 5000)) {
      std::fprintf(stderr, "waited 5 s for Office's withdrawal to be browsed\n");
      return 1;
    }
    QTM_CHILD_CHECK(seen.failure.empty());
    return 0;
  }),
            0);
}

TEST_F(BonjourIntegration, ACancelledResolverReportsNothing) {
  EXPECT_EQ(avahi_.run([](AvahiNs& a) {
    io::FdSelectManager loop;
    const pid_t office = a.publish("Office", "_rfb._tcp", 5901);
    QTM_CHILD_CHECK(office > 0);
    Resolved r;
    auto resolver = zeroconf::createResolver(&r, "Office", "_rfb._tcp", "local.", 0, -1);
    resolver->cancel();
    io::FdSelectManager* l = &loop;
    // The condition is never met, so the loop runs for the full 1.5 s. The service really exists,
    // which gives an answer that was already on its way time to show up.
    io::test::runUntil(
        *l, [] { return false; }, 1500);
    QTM_CHILD_CHECK(r.calls == 0);
    return 0;
  }),
            0);
}

TEST_F(BonjourIntegration, AResolveNobodyAnswersFailsOnce) {
  EXPECT_EQ(avahi_.run([](AvahiNs&) {
    // The failure text comes from the translated catalogue, so the language is fixed before it is
    // compared with the English wording.
    loctest::LocaleParamScope english("en_US");
    io::FdSelectManager loop;
    Resolved r;
    auto resolver = zeroconf::createResolver(&r, "Nobody", "_rfb._tcp", "local.", 0, -1);
    if (!io::test::runUntil(
            loop, [&] { return r.calls > 0; }, 8000)) {
      std::fprintf(stderr, "waited 8 s for the unanswered resolve to fail\n");
      return 1;
    }
    std::fprintf(stderr, "unanswered: %s\n", r.failure.c_str());
    // Avahi gives up on its own after about 5 s and replies
    // kDNSServiceErr_Unknown, before our 6 s time-out.
    QTM_CHILD_CHECK(r.failure == "Timed out searching for the zeroconf service" ||
                    r.failure == "DNSServiceResolveReply: kDNSServiceErr_Unknown (-65537)");
    // A further 300 ms of the loop, to show that the time-out and the daemon's own error do not
    // both get reported.
    io::test::runUntil(
        loop, [] { return false; }, 300);
    QTM_CHILD_CHECK(r.calls == 1);
    return 0;
  }),
            0);
}

TEST_F(BonjourIntegration, AFailingBrowseReportsFromTheLoop) {
  EXPECT_EQ(avahi_.run([](AvahiNs&) {
    io::FdSelectManager loop;
    Browsed seen;
    auto browser = zeroconf::createBrowser(&seen, "not a type", nullptr, 0, -1);
    // The bad type must not be reported from inside createBrowser, when the caller does not yet
    // hold the browser; the failure is expected later, from the loop.
    QTM_CHILD_CHECK(seen.failure.empty());
    if (!io::test::runUntil(
            loop, [&] { return !seen.failure.empty(); }, 3000)) {
      std::fprintf(stderr, "waited 3 s for the bad type's failure\n");
      return 1;
    }
    std::fprintf(stderr, "bad type: %s\n", seen.failure.c_str());
    // rfind with position 0 tests for a prefix, so the exact error name and number after it are
    // left open.
    QTM_CHILD_CHECK(seen.failure.rfind("DNSServiceBrowse: kDNSServiceErr_", 0) == 0);
    return 0;
  }),
            0);
}

TEST_F(BonjourIntegration, AStoppedDaemonGivesTheServiceNotRunningText) {
  EXPECT_EQ(avahi_.run([](AvahiNs& a) {
    loctest::LocaleParamScope english("en_US");
    io::FdSelectManager loop;
    // Only avahi-daemon stops; the system bus keeps running, so this covers a missing daemon on a
    // working bus.
    a.stopDaemon();
    Resolved r;
    auto resolver = zeroconf::createResolver(&r, "Office", "_rfb._tcp", "local.", 0, -1);
    if (!io::test::runUntil(
            loop, [&] { return r.calls > 0; }, 7000)) {
      std::fprintf(stderr, "waited 7 s for the resolve without a daemon to fail\n");
      return 1;
    }
    std::fprintf(stderr, "without the daemon: %s\n", r.failure.c_str());
    QTM_CHILD_CHECK(r.failure == "The Avahi service is not running.");
    Browsed seen;
    auto browser = zeroconf::createBrowser(&seen, "_rfb._tcp", nullptr, 0, -1);
    // The browse's outcome is printed for information; the resolver's text above decides the test.
    io::test::runUntil(
        loop, [&] { return !seen.failure.empty(); }, 3000);
    std::fprintf(stderr, "browse without the daemon: %s\n", seen.failure.c_str());
    return 0;
  }),
            0);
}

// A second run in the same namespace writes logs of the first run's names:
// its waits are for its own daemon and publishers.
TEST_F(BonjourIntegration, ASecondRunWaitsForItsOwnPublishers) {
  // Leaves a log containing "Established" behind. The publisher counter is raised in the child, so
  // the parent's copy stays at 0 and the second run uses publish1.log again. ASSERT is used
  // because the second half means nothing without that log.
  ASSERT_EQ(
      avahi_.run([](AvahiNs& a) { return a.publish("Office", "_rfb._tcp", 5901) > 0 ? 0 : 1; }), 0);
  // If the old log were still there, its "Established" could end the wait and publish would return
  // a pid instead of -1.
  EXPECT_EQ(avahi_.run([](AvahiNs& a) {
    // avahi-publish rejects the type, however soon it is asked.
    QTM_CHILD_CHECK(a.publish("Office", "notatype", 5901) == -1);
    return 0;
  }),
            0);
}

}  // namespace
