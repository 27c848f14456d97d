// The file manager's channels in headless interface windows, over a real
// viewer session on loopback: the scripted RFB server offers "SFops" and
// relays its extension messages to the file-operations server double,
// which serves a folder of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "FopsRelay.h"
#include "FopsTestServer.h"
#include "HeadlessWindows.h"
#include "ScratchDir.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "fops/orrin/CModuleFopsOrrin.h"
#include "io/IpResolver.h"
#include "os/AppInfo.h"
#include "os/HostInfo.h"
#include "plat/Timer.h"
#include "vwr/CConn.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"
#include "vwr/ServerRec.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using V = ztw::DataTypesVariant;
using Lines = std::vector<std::string>;

constexpr const char* kActions = fops::CModuleFopsOrrin::kActions;
constexpr const char* kData = fops::CModuleFopsOrrin::kData;
constexpr int64_t kMtime = 1700000000;  // the files' modified time, Unix seconds

using ztw::test::show;

// Sets the access and modified times to kMtime after the write, since writing would move the
// modified time; the listings can then be compared to the exact value.
void touch(const std::string& path, const std::string& data) {
  plattest::writeFile(path, data);
  timeval times[2] = {{kMtime, 0}, {kMtime, 0}};
  utimes(path.c_str(), times);
}

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// One viewer session with the file manager, a scripted server on loopback and a scratch folder for
// each side. The constructor returns once the session has started; open() then starts the file
// manager, call() plays the page's calls, and data() or waitFor() reads what the page was sent.
// Each test ends with finish(), which also brings out errors of the server side.
struct OrrinSession {
  ztw::test::HeadlessWindows w;
  io::FdSelectManager loop;
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  vwr::CFeatureMgr features;
  // The security and connect members are built on this session, so it is declared before them and
  // destroyed after them.
  vwr::CSession session{&owner, record()};
  vwrtest::TestSecurity security{session};
  vwrtest::RecordingModule connect{&session, "m", &trace};
  plattest::ScratchDir local;
  plattest::ScratchDir remote;
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};
  // Set by the test and used up in the server's callback, hence atomic.
  std::atomic<bool> failNext{false};
  fops::CModuleFopsOrrin* module = nullptr;

  explicit OrrinSession(std::vector<std::string> offers = {"SFops"}, uint64_t window = 1 << 20) {
    rfbtest::useEnglishTexts();
    if (!*os::getAppName(true)) os::setAppName("qtmconnect");
    // Released, so the feature outlives this statement and is there when registerSession runs
    // below.
    std::make_unique<fops::CFeatureFopsOrrin>(&features).release();
    features.setAllEnabled(true);
    const int port = server.port();
    // The record names only the host; the port the scripted server listens on reaches the
    // connection through this connector.
    connect.connector = [port] { return vwrtest::loopbackConnector(port); };
    session.registerModule(&connect, true);
    features.registerSession(&session, true);
    // The feature makes its module while the session is registered, so it is looked for only now;
    // module stays null when none was made.
    for (vwr::CModule* m : session.modules())
      if (auto* found = dynamic_cast<fops::CModuleFopsOrrin*>(m)) module = found;
    session.setAutoReconnectAllowed(false);
    std::string root = remote.path();
    server.run([this, root, offers, window](Peer& peer) {
      fopstest::FopsTestServer::Options options;
      options.hostName = "remote-host";
      options.window = window;
      fopstest::serveFops(peer, root, offers, options, [this](fopstest::FopsServerSide& fops) {
        // The exchange clears the flag, so setting it once spoils one turn: a message is taken
        // from the client and "FopsFailed" is sent back.
        if (failNext.exchange(false)) {
          fops.take();
          fops.send(fopstest::message("FopsFailed"));
        }
        return true;
      });
    });
    session.connect();
    EXPECT_TRUE(vwrtest::runUntil(loop, [this] { return connect.started == 1; }))
        << "waited for the session to start";
  }
  ~OrrinSession() {
    // Undoes the two registrations in reverse order while the session and the feature manager
    // still exist. The resolver is a process-wide instance, so it is reset to keep one test's
    // state out of the next.
    features.registerSession(&session, false);
    session.registerModule(&connect, false);
    io::IpResolverMgr::resetInstance();
  }
  // The reply to a method call: "ok" for null, else "error ...".
  std::string call(const char* method, const V& args) {
    ztw::test::DecodedReply r = ztw::test::decodeReply(w.main.call(kActions, method, args).reply);
    if (r.kind == ztw::test::DecodedReply::kError) return "error " + r.message;
    // Kept apart from "error ...", so a test that expects a refusal does not pass on a method name
    // that nothing handles.
    if (r.kind == ztw::test::DecodedReply::kNotHandled) return "not handled";
    return r.result.isNull() ? "ok" : show(r.result);
  }
  // The calls on fopsData so far, as "method value", and forgets them.
  Lines data() {
    Lines out;
    // Lines handed out here are not returned again, so a test that needs them later must add them
    // to its own list, as waitFor does with seen.
    for (const auto& [method, arg] : w.received(0, kData)) out.push_back(method + " " + show(arg));
    w.clearSent();
    return out;
  }
  // Waits for a call of that method on fopsData; all calls seen meanwhile
  // are kept in seen.
  bool waitFor(const std::string& method, Lines& seen, int32_t limitMs = 20000) {
    // The whole of seen is searched, older lines included, so it must be cleared before waiting
    // for a second call of the same method; otherwise the wait ends at once on the old line. The
    // space after the name keeps a method from matching a longer one that begins the same way.
    return vwrtest::runUntil(
        loop,
        [&] {
          for (const std::string& line : data()) seen.push_back(line);
          for (const std::string& line : seen)
            if (line.compare(0, method.size() + 1, method + " ") == 0) return true;
          return false;
        },
        limitMs);
  }
  // The last call of that method among those seen.
  static std::string last(const Lines& seen, const std::string& method) {
    // Searches from the newest line back. With no such call the result is "", which a test can
    // compare to show that a method was not called.
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (it->compare(0, method.size() + 1, method + " ") == 0) return *it;
    return "";
  }
  void open() {
    // The ASSERT checks here leave only open() and not the calling test, which goes on after a
    // failure.
    ASSERT_NE(module, nullptr);
    Lines seen;
    EXPECT_EQ(call("start", V(true)), "ok");
    // The message carries both host names, so it can come only after the server's own has arrived.
    // The local name is first, then the one the fixture gave the server double.
    ASSERT_TRUE(waitFor("initFileManager", seen)) << "waited for the ServerInit";
    EXPECT_EQ(
        last(seen, "initFileManager"),
        "initFileManager [\"" + std::string(os::getHostName().c_str()) + "\", \"remote-host\"]");
  }
  void finish() {
    // The loop settles after the close so that what the close set off is done before wait() blocks
    // this thread for the server's result.
    session.close(false, true);
    vwrtest::settle(loop);
    EXPECT_TRUE(server.wait()) << server.error();
  }
};

TEST(CModuleFopsOrrin, BrowsesBothPanesAndSendsTheExactListings) {
  OrrinSession s;
  // "enable" at every re-evaluation; the last says what holds.
  Lines enabled = s.data();
  ASSERT_FALSE(enabled.empty());
  EXPECT_EQ(enabled.back(), "enable true");
  ASSERT_EQ(mkdir((s.remote / "docs").c_str(), 0755), 0);
  touch(s.remote / "docs/inner.txt", "12");
  touch(s.remote / "f.txt", "12345");
  touch(s.remote / ".hidden", "h");
  touch(s.local / "mine.txt", "local");
  // Pane paths are relative to the root and have no leading slash: "/tmp/x" becomes "tmp/x".
  const std::string localRel = s.local.path().substr(1);
  const char* oldHome = std::getenv("HOME");
  // Copied, because the pointer from getenv may no longer be valid after the setenv below.
  const std::string savedHome = oldHome ? oldHome : "";
  // The local pane's "home" must lead to the scratch folder, so this is set before the call and
  // put back only after both panes have reported.
  setenv("HOME", s.local.path().c_str(), 1);
  s.open();
  // 64-bit numbers are shown with an "L" at the end, so the time has one too.
  const std::string t = std::to_string(fopstest::ticksFromUnix(kMtime)) + "L";
  // Two navigations follow each other on each pane with no wait between them. They fall within one
  // notification delay, which is why a single notification per pane is expected below.
  for (const char* m : {"fetchRoot", "home"}) {
    EXPECT_EQ(s.call(m, V(true)), "ok");
    EXPECT_EQ(s.call(m, V(false)), "ok");
  }
  Lines seen;
  ASSERT_TRUE(s.waitFor("directoryChanged", seen));
  ASSERT_TRUE(vwrtest::runUntil(s.loop, [&] {
    for (const std::string& line : s.data()) seen.push_back(line);
    int n = 0;
    // rfind with position 0 can match only at the start of the line, so this adds 1 for a line
    // that begins with the method name.
    for (const std::string& line : seen) n += line.rfind("directoryChanged", 0) == 0;
    return n >= 2;
  })) << "waited for both panes";
  setenv("HOME", savedHome.c_str(), 1);
  // One notification per pane; the first carries null, hidden entries are left out.
  Lines changed;
  for (const std::string& line : seen)
    if (line.rfind("directoryChanged", 0) == 0) changed.push_back(line);
  ASSERT_EQ(changed.size(), 2u);
  // After the path and the error type come the number of entries and then four values for each:
  // name, whether it is a folder, size and modified time. The count is 2 for "docs" and "f.txt".
  // The time of "docs" is not fixed by the test, so the remote line is checked in two parts and
  // not as a whole.
  const std::string remoteRoot = "directoryChanged [false, false, \"\", null, 2L, \"docs\", true, ";
  const std::string& remoteLine = changed[0].rfind(remoteRoot, 0) == 0 ? changed[0] : changed[1];
  // The panes may report in either order. The remote line is known by its start, and comparing
  // addresses then picks the other line as the local one.
  const std::string& localLine = &remoteLine == &changed[0] ? changed[1] : changed[0];
  EXPECT_EQ(remoteLine.rfind(remoteRoot, 0), 0u) << remoteLine;
  EXPECT_NE(remoteLine.find(", \"f.txt\", false, 5L, " + t + "]"), std::string::npos) << remoteLine;
  EXPECT_EQ(localLine, "directoryChanged [true, true, \"" + localRel +
                           "\", null, 1L, \"mine.txt\", false, 5L, " + t + "]");

  // Into a folder and back up; later notifications carry "".
  EXPECT_EQ(s.call("enterFolder", V(V::List{V(false), V("docs")})), "ok");
  seen.clear();
  ASSERT_TRUE(s.waitFor("directoryChanged", seen));
  EXPECT_EQ(
      OrrinSession::last(seen, "directoryChanged"),
      "directoryChanged [false, false, \"docs\", \"\", 1L, \"inner.txt\", false, 2L, " + t + "]");
  EXPECT_EQ(s.call("upFolder", V(false)), "ok");
  seen.clear();
  ASSERT_TRUE(s.waitFor("directoryChanged", seen));
  EXPECT_EQ(OrrinSession::last(seen, "directoryChanged")
                .rfind("directoryChanged [false, false, \"\", \"\", 2L", 0),
            0u);
  // A folder typed as a path goes there at once.
  EXPECT_EQ(s.call("goToFolder", V(V::List{V(false), V("docs")})), "ok");
  seen.clear();
  ASSERT_TRUE(s.waitFor("directoryChanged", seen));
  EXPECT_EQ(OrrinSession::last(seen, "directoryChanged")
                .rfind("directoryChanged [false, false, \"docs\"", 0),
            0u);
  EXPECT_EQ(s.call("upFolder", V(false)), "ok");
  seen.clear();
  ASSERT_TRUE(s.waitFor("directoryChanged", seen));
  // Hidden entries on request.
  EXPECT_EQ(s.call("setShowHiddenFiles", V(V::List{V(false), V(true)})), "ok");
  seen.clear();
  ASSERT_TRUE(s.waitFor("directoryChanged", seen));
  // The count goes from 2 to 3, with ".hidden" listed ahead of "docs" and "f.txt".
  EXPECT_EQ(OrrinSession::last(seen, "directoryChanged")
                .rfind("directoryChanged [false, false, \"\", \"\", 3L, \".hidden\"", 0),
            0u);
  // Up from the root lists the root again.
  EXPECT_EQ(s.call("upFolder", V(false)), "ok");
  EXPECT_STREQ(s.module->remotePane()->currentPath().c_str(), "");
  s.finish();
}

// A folder past the limit reaches the page empty and marked, not whole; one
// at the limit arrives whole.
TEST(CModuleFopsOrrin, FolderPastTheLimitIsSentEmptyAndMarked) {
  OrrinSession s;
  ASSERT_EQ(mkdir((s.remote / "big").c_str(), 0755), 0);
  for (int n = 0; n < 4; n++) touch(s.remote / ("big/f" + std::to_string(n)), "");
  for (int n = 0; n < 2; n++) touch(s.remote / ("f" + std::to_string(n)), "");
  s.open();
  // The root holds "big", "f0" and "f1", three entries and so just at the limit; "big" holds four,
  // one past it.
  s.module->setMaxShownEntries(3);
  Lines seen;
  EXPECT_EQ(s.call("refresh", V(false)), "ok");
  ASSERT_TRUE(s.waitFor("directoryChanged", seen));
  // The error type is null and not "", so this is the pane's first notification: starting the file
  // manager has not listed the remote pane by itself.
  EXPECT_EQ(OrrinSession::last(seen, "directoryChanged")
                .rfind("directoryChanged [false, false, \"\", null, 3L, ", 0),
            0u)
      << OrrinSession::last(seen, "directoryChanged");
  EXPECT_EQ(s.call("enterFolder", V(V::List{V(false), V("big")})), "ok");
  seen.clear();
  ASSERT_TRUE(s.waitFor("directoryChanged", seen));
  // Four entries are more than three, so the count is sent as 0 with no entries after it, while
  // the path still names the folder entered.
  EXPECT_EQ(OrrinSession::last(seen, "directoryChanged"),
            "directoryChanged [false, false, \"big\", \"TooManyEntries\", 0L]");
  s.finish();
}

TEST(CModuleFopsOrrin, TransfersBothWaysWithProgressAndEnds) {
  OrrinSession s;
  touch(s.remote / "f.txt", "12345");
  ASSERT_EQ(mkdir((s.remote / "in").c_str(), 0755), 0);
  // 3 << 20 is 3145728 bytes, three times the fixture's default window of 1 << 20, so the upload
  // does not fit in one window.
  touch(s.local / "up.txt", std::string(3 << 20, 'u'));
  const std::string localRel = s.local.path().substr(1);
  s.open();
  Lines seen;
  // The local pane at the scratch folder, the remote one at its root.
  EXPECT_EQ(
      s.call("enterFolder", V(V::List{V(true), V(localRel.substr(0, localRel.find('/')).c_str())})),
      "ok");
  // enterFolder takes one name at a time and refuses a slash, so the pane is put at the nested
  // scratch folder directly.
  s.module->localPane()->setPath(localRel.c_str());
  EXPECT_EQ(s.call("refresh", V(false)), "ok");
  // transferItem refuses a name the pane does not list, so "f.txt" and "in" must have arrived
  // first. The entries are in the pane before its delayed notification goes, so waiting on them is
  // quicker.
  ASSERT_TRUE(vwrtest::runUntil(s.loop, [&] {
    return s.module->remotePane()->entries().size() == 2;
  })) << "waited for the remote listing";
  EXPECT_EQ(s.call("transferItem", V(V::List{V(false), V("f.txt"), V(""), V(localRel.c_str())})),
            "ok");
  ASSERT_TRUE(s.waitFor("finishedTransfer", seen));
  // The values are the two numbers of the job, its name, its size and the bytes done. The second
  // number counts the transfers of the session: 1 here, then 2 and 3 for the uploads below.
  EXPECT_EQ(OrrinSession::last(seen, "finishedTransfer"),
            "finishedTransfer [0, 1, \"f.txt\", 5L, 5L]");
  EXPECT_EQ(plattest::readFile(s.local / "f.txt"), "12345");
  seen.clear();
  EXPECT_EQ(s.call("transferItem", V(V::List{V(true), V("up.txt"), V(localRel.c_str()), V("in")})),
            "ok");
  ASSERT_TRUE(s.waitFor("finishedTransfer", seen));
  EXPECT_EQ(OrrinSession::last(seen, "finishedTransfer"),
            "finishedTransfer [0, 2, \"up.txt\", 3145728L, 3145728L]");
  // Only the start is compared, up to the size: the last value, the bytes done, depends on when
  // the last report went.
  EXPECT_EQ(OrrinSession::last(seen, "transferProgress")
                .rfind("transferProgress [0, 2, \"up.txt\", 3145728L, ", 0),
            0u);
  EXPECT_EQ(plattest::readFile(s.remote / "in/up.txt").size(), 3u << 20);
  // A cancel of a job that has ended does nothing; one running is cancelled.
  EXPECT_EQ(s.call("cancelTransfer", V(V::List{V(int32_t(0)), V(int32_t(2))})), "ok");
  seen.clear();
  EXPECT_EQ(s.call("transferItem", V(V::List{V(true), V("up.txt"), V(localRel.c_str()), V("")})),
            "ok");
  // Called straight after the transfer is started, with no wait between, so job 3 still has its 3
  // MiB to send.
  EXPECT_EQ(s.call("cancelTransfer", V(V::List{V(int32_t(0)), V(int32_t(3))})), "ok");
  ASSERT_TRUE(s.waitFor("cancelledTransfer", seen));
  EXPECT_EQ(
      OrrinSession::last(seen, "cancelledTransfer").rfind("cancelledTransfer [0, 3, \"up.txt\"", 0),
      0u);
  s.finish();
}

// Notes that the loop got round to a timer; the upload test uses it to show that other work gets
// its turn.
struct ZeroTimer : plat::Timer::Callback {
  plat::Timer timer{this};
  bool fired = false;
  bool timerExpired(plat::Timer*) override {
    fired = true;
    return false;
  }
};

// The bytes done of a job's line ("method [0, 1, name, size, done]"); -1 for
// another method.
int64_t bytesDone(const std::string& line, const std::string& method) {
  // The bracket is part of the match, so a line whose value is not a list also gives -1.
  if (line.rfind(method + " [", 0) != 0) return -1;
  size_t comma = line.rfind(", ");
  // The bytes done are the last value, so a comma in the file name does no harm, and stoll stops
  // at the first character that is not a digit: "[0, 1, \"f.txt\", 5L, 3L]" gives 3. It throws on
  // a line ending in text, so this suits the progress, finished and cancelled lines but not
  // "failedTransfer".
  return comma == std::string::npos ? -1 : std::stoll(line.substr(comma + 2));
}

// The file is 256 MiB and the server asks for all of it in one request.
TEST(CModuleFopsOrrin, ServerAskingForAWholeFileAtOnceLeavesTheLoopServingOthers) {
  constexpr int64_t kSize = 256ll << 20;
  // The second argument is the server's window; at 256 << 20, or 268435456 bytes, it covers the
  // whole file.
  OrrinSession s({"SFops"}, kSize);
  const std::string localRel = s.local.path().substr(1);
  // Sparse: the bytes are read, not stored.
  plattest::writeFile(s.local / "big.bin", "");
  ASSERT_EQ(truncate((s.local / "big.bin").c_str(), static_cast<off_t>(kSize)), 0);
  s.open();
  s.module->localPane()->setPath(localRel.c_str());
  ASSERT_TRUE(vwrtest::runUntil(s.loop, [&] {
    return fops::DirEntry::find(s.module->localPane()->entries(), "big.bin") != nullptr;
  })) << "waited for the local listing";
  EXPECT_EQ(s.call("transferItem", V(V::List{V(true), V("big.bin"), V(localRel.c_str()), V("")})),
            "ok");
  Lines seen;
  // Gathers the new lines and gives the latest progress among those seen, or -1 before the first
  // report.
  auto lastDone = [&] {
    for (const std::string& line : s.data()) seen.push_back(line);
    int64_t done = -1;
    for (const std::string& line : seen)
      if (int64_t n = bytesDone(line, "transferProgress"); n >= 0) done = n;
    return done;
  };
  ASSERT_TRUE(vwrtest::runUntil(s.loop, [&] {
    int64_t done = lastDone();
    // Both bounds matter. If the loop sent the whole file in one go, the first value seen here
    // would be the full size and the wait would run out.
    return done > 0 && done < kSize;
  })) << "waited for progress part way through the upload";
  // Timers and the page are served while the rest goes: the user can cancel.
  ZeroTimer other;
  other.timer.start(0);
  ASSERT_TRUE(vwrtest::runUntil(s.loop, [&] { return other.fired; })) << "waited for the timer";
  // The timer has fired and the upload is still short of its end, so the timer did not have to
  // wait for the transfer.
  EXPECT_LT(lastDone(), kSize);
  EXPECT_EQ(s.call("cancelTransfer", V(V::List{V(int32_t(0)), V(int32_t(1))})), "ok");
  ASSERT_TRUE(s.waitFor("cancelledTransfer", seen)) << "waited for the cancel";
  EXPECT_LT(bytesDone(OrrinSession::last(seen, "cancelledTransfer"), "cancelledTransfer"), kSize);
  // A cancelled job must not also be reported as finished.
  EXPECT_EQ(OrrinSession::last(seen, "finishedTransfer"), "");
  s.finish();
}

// A report for every chunk of a download on a fast link is more than the
// page can take: while a job runs its progress goes at most once an
// interval.
TEST(CModuleFopsOrrin, ProgressGoesToThePageAtMostOncePerInterval) {
  // 1 << 30 bytes is 1 GiB, large enough that the download should outlast the time measured below;
  // the ASSERT_LT after it stops the test if it did not.
  constexpr int64_t kSize = 1ll << 30;
  OrrinSession s;
  const std::string localRel = s.local.path().substr(1);
  plattest::writeFile(s.remote / "big.bin", "");
  ASSERT_EQ(truncate((s.remote / "big.bin").c_str(), static_cast<off_t>(kSize)), 0);
  s.open();
  EXPECT_EQ(s.call("refresh", V(false)), "ok");
  ASSERT_TRUE(vwrtest::runUntil(s.loop, [&] {
    return fops::DirEntry::find(s.module->remotePane()->entries(), "big.bin") != nullptr;
  })) << "waited for the remote listing";
  EXPECT_EQ(s.call("transferItem", V(V::List{V(false), V("big.bin"), V(""), V(localRel.c_str())})),
            "ok");
  Lines seen;
  int reports = 0;
  int64_t done = -1;
  auto take = [&] {
    for (const std::string& line : s.data()) {
      seen.push_back(line);
      if (int64_t n = bytesDone(line, "transferProgress"); n >= 0) {
        reports++;
        done = n;
      }
    }
  };
  ASSERT_TRUE(vwrtest::runUntil(s.loop, [&] {
    take();
    return done > 0;
  })) << "waited for progress";
  // Counting starts again once progress has been seen, so the time before the transfer got going
  // does not lower the rate.
  reports = 0;
  const auto start = std::chrono::steady_clock::now();
  // The condition is never true, so the loop runs for the full 600 ms and the result, a timeout,
  // is ignored.
  vwrtest::runUntil(
      s.loop,
      [&] {
        take();
        return false;
      },
      600);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  ASSERT_LT(done, kSize) << "the download ended within the time looked at";
  EXPECT_GE(reports, 1);
  // Uses the time measured and not the 600 ms asked for, since the loop may run over. At 600 ms
  // and an interval of 100 ms the limit is 600 / 100 + 2 = 8 reports; the 2 leaves room for one at
  // either edge.
  EXPECT_LE(reports, ms / fops::CModuleFopsOrrin::kProgressIntervalMs + 2) << "in " << ms << " ms";
  EXPECT_EQ(s.call("cancelTransfer", V(V::List{V(int32_t(0)), V(int32_t(1))})), "ok");
  ASSERT_TRUE(s.waitFor("cancelledTransfer", seen)) << "waited for the cancel";
  s.finish();
}

// Each failed row says why, in the user's language.
TEST(CModuleFopsOrrin, FailedTransfersCarryTheirReason) {
  OrrinSession s;
  const std::string localRel = s.local.path().substr(1);
  touch(s.remote / "f.txt", "12345");
  touch(s.remote / "gone.txt", "x");
  touch(s.local / "f.txt", "mine");
  // Together with "f.txt" itself this takes the names "f(1).txt" to "f(99).txt", so the download
  // finds no free numbered name among them and fails.
  for (int n = 1; n <= 99; n++) touch(s.local / ("f(" + std::to_string(n) + ").txt"), "");
  s.open();
  EXPECT_EQ(s.call("refresh", V(false)), "ok");
  ASSERT_TRUE(vwrtest::runUntil(s.loop, [&] {
    return s.module->remotePane()->entries().size() == 2;
  })) << "waited for the remote listing";
  // Removed only after the listing: the pane still shows the name, so the call is accepted and the
  // transfer itself fails. Removed earlier, it would not be listed and the call would be refused.
  ASSERT_EQ(unlink((s.remote / "gone.txt").c_str()), 0);
  struct Case {
    const char* name;
    int32_t job;
    const char* reason;
  } cases[] = {
      {"f.txt", 1, "Too many files with the same name"},
      {"gone.txt", 2, "The file or folder no longer exists"},
  };
  // The job numbers in the cases follow the order of the calls, so a case put in between must
  // renumber those after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines seen;
    EXPECT_EQ(s.call("transferItem", V(V::List{V(false), V(c.name), V(""), V(localRel.c_str())})),
              "ok");
    ASSERT_TRUE(s.waitFor("failedTransfer", seen)) << "waited for the failure";
    const std::string line = OrrinSession::last(seen, "failedTransfer");
    EXPECT_EQ(
        line.rfind("failedTransfer [0, " + std::to_string(c.job) + ", \"" + c.name + "\", ", 0), 0u)
        << line;
    // The reason is the last value of the line; the numbers between the name and the reason are
    // left unchecked.
    EXPECT_NE(line.find(std::string(", \"") + c.reason + "\"]"), std::string::npos) << line;
  }
  s.finish();
}

TEST(CModuleFopsOrrin, FolderOperationsAndTheirFailuresReachTheDialog) {
  OrrinSession s;
  touch(s.remote / "f.txt", "x");
  touch(s.remote / "g.txt", "y");
  s.open();
  Lines seen;
  EXPECT_EQ(s.call("refresh", V(false)), "ok");
  ASSERT_TRUE(
      vwrtest::runUntil(s.loop, [&] { return s.module->remotePane()->entries().size() == 2; }));
  EXPECT_EQ(s.call("createFolder", V(V::List{V(false), V("made")})), "ok");
  // The test asks for no refresh here, so a third entry shows that the pane lists itself again
  // after the create.
  ASSERT_TRUE(vwrtest::runUntil(s.loop, [&] {
    return s.module->remotePane()->entries().size() == 3;
  })) << "waited for the relisting after the create";
  struct stat st;
  EXPECT_EQ(stat((s.remote / "made").c_str(), &st), 0);
  EXPECT_EQ(s.call("renameItem", V(V::List{V(false), V("made"), V("renamed")})), "ok");
  EXPECT_EQ(s.call("deleteItem", V(V::List{V(false), V("f.txt")})), "ok");
  // Looks at the served folder and not at the pane, because the two calls were made without
  // waiting and the pane's count alone would not tell which of them is done.
  ASSERT_TRUE(vwrtest::runUntil(s.loop, [&] {
    return stat((s.remote / "renamed").c_str(), &st) == 0 &&
           stat((s.remote / "f.txt").c_str(), &st) != 0;
  })) << "waited for the rename and the delete";
  // Failures: the dialog hears why.
  s.data();
  // The folder "renamed" exists by now, so the server must refuse to create it.
  EXPECT_EQ(s.call("createFolder", V(V::List{V(false), V("renamed")})), "ok");
  ASSERT_TRUE(s.waitFor("fileOperationError", seen));
  EXPECT_EQ(OrrinSession::last(seen, "fileOperationError"),
            "fileOperationError \"Error creating folder\"");
  s.finish();
}

TEST(CModuleFopsOrrin, RefusesBadArgumentsAndLeavesThePaneAsItWas) {
  OrrinSession s;
  ASSERT_EQ(mkdir((s.remote / "docs").c_str(), 0755), 0);
  s.open();
  EXPECT_EQ(s.call("refresh", V(false)), "ok");
  ASSERT_TRUE(
      vwrtest::runUntil(s.loop, [&] { return s.module->remotePane()->entries().size() == 1; }));
  struct Case {
    const char* method;
    V args;
  };
  // The cases cover a value of the wrong type, a list that is too short or in the wrong order,
  // names that are empty, hold a slash or are "..", paths that are absolute or climb out of the
  // root, and names the pane does not list. The one for "cancelTransfer" has a 64-bit number where
  // 32 bits are expected.
  const std::vector<Case> cases = {
      {"start", V("yes")},
      {"home", V(int32_t(1))},
      {"enterFolder", V(false)},
      {"enterFolder", V(V::List{V(false)})},
      {"enterFolder", V(V::List{V("docs"), V(false)})},
      {"enterFolder", V(V::List{V(false), V("..")})},
      {"enterFolder", V(V::List{V(false), V("a/b")})},
      {"enterFolder", V(V::List{V(false), V("")})},
      {"goToFolder", V(V::List{V(false)})},
      {"goToFolder", V(V::List{V(false), V("docs/../..")})},
      {"goToFolder", V(V::List{V(false), V("/etc")})},
      {"createFolder", V(V::List{V(false), V("../out")})},
      {"renameItem", V(V::List{V(false), V("docs"), V("/etc")})},
      {"renameItem", V(V::List{V(false), V("nothing"), V("x")})},
      {"deleteItem", V(V::List{V(false), V("..")})},
      {"deleteItem", V(V::List{V(false), V("missing")})},
      {"transferItem", V(V::List{V(false), V("missing"), V(""), V("")})},
      {"transferItem", V(V::List{V(false), V("docs"), V(""), V("../..")})},
      {"cancelTransfer", V(V::List{V(int64_t(1)), V(int32_t(0))})},
      {"setShowHiddenFiles", V(V::List{V(false), V("no")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + show(c.args));
    EXPECT_EQ(s.call(c.method, c.args).rfind("error ", 0), 0u);
    EXPECT_STREQ(s.module->remotePane()->currentPath().c_str(), "");
  }
  // Gives a request that was wrongly sent time to reach the server before the folder is looked at:
  // "docs" must still be there and "x" must not have appeared.
  vwrtest::settle(s.loop);
  struct stat st;
  EXPECT_EQ(stat((s.remote / "docs").c_str(), &st), 0);
  EXPECT_NE(stat((s.remote / "x").c_str(), &st), 0);
  s.finish();
}

TEST(CModuleFopsOrrin, ServerWithoutTheServiceIsNotEnabled) {
  OrrinSession s({});
  Lines enabled = s.data();
  ASSERT_FALSE(enabled.empty());
  // Builds a list of the same length with the one value repeated, so a single "enable true" among
  // the calls would fail the test.
  EXPECT_EQ(enabled, Lines(enabled.size(), "enable false"));
  ASSERT_NE(s.module, nullptr);
  EXPECT_EQ(s.module->localPane(), nullptr);
  // Without panes these calls still answer "ok" and do nothing, so the page gets no error for a
  // click that comes too late.
  for (const char* m : {"fetchRoot", "home", "refresh", "upFolder"})
    EXPECT_EQ(s.call(m, V(false)), "ok") << m;
  EXPECT_EQ(s.call("enterFolder", V(V::List{V(true), V("x")})), "ok");
  EXPECT_EQ(s.call("start", V(true)), "ok");
  // A late listing with no pane to take it is dropped.
  std::vector<fops::DirEntry> late(1, fops::DirEntry("late", 0));
  // No check follows these two calls; that they return with both panes null is what is tested.
  s.module->dirActionsCallback().dirScanResult(late, plat::Exception());
  s.module->dirActionsCallback().getRootResult(late[0]);
  s.finish();
}

TEST(CModuleFopsOrrin, FopsFailedShowsTheError) {
  OrrinSession s;
  s.open();
  Lines seen;
  // Set after open(), so the start of the file manager is served as usual and the refresh is what
  // meets the failure.
  s.failNext = true;
  EXPECT_EQ(s.call("refresh", V(false)), "ok");
  ASSERT_TRUE(s.waitFor("showError", seen));
  EXPECT_EQ(OrrinSession::last(seen, "showError"), "showError \"File transfer process failed\"");
  s.finish();
}

}  // namespace
