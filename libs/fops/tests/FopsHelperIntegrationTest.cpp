// The viewer's job manager against the real `qtmfopshelper`, started by the
// qtmserver double's "filetransfer" role, which relays each message inside
// "fops" on the helper's channel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "HelperLink.h"
#include "RecordingClient.h"
#include "ScratchDir.h"
#include "WireBytes.h"

namespace {

using Lines = std::vector<std::string>;
using Records = std::vector<std::vector<std::string>>;

// Gives the command's exit status, or -1 when it did not exit normally, for example when a signal
// ended it, so a test for 0 or 1 fails then.
int sh(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The path is made absolute so that it holds in whatever folder the helper is started from. When
// realpath cannot resolve it, the configured path is used as it stands.
std::string helperProgram() {
  char full[PATH_MAX];
  return realpath(QTM_FOPS_HELPER, full) ? full : QTM_FOPS_HELPER;
}

// These folders are a base class, listed before HelperLink, because bases are built in that order:
// the link's constructor already needs shared.path(), and both folders outlive the link.
struct Folders {
  plattest::ScratchDir local;
  plattest::ScratchDir shared;
};

// The viewer's file manager through the double and the helper, serving a
// scratch shared folder.
struct HelperSession : Folders, fopstest::HelperLink {
  fopstest::RecordingClient dirResults;

  explicit HelperSession(int split = 0) : HelperLink(helperProgram(), shared.path(), split) {
    setDirResults(&dirResults);
  }
  // Hides the base's runUntil and turns its outcome into a bool. The failure added here names what
  // was missing but does not stop the test, so callers wrap the call in ASSERT_TRUE.
  bool runUntil(const std::function<bool()>& done, const char* what) {
    Outcome o = HelperLink::runUntil(done);
    if (o == kTimedOut) ADD_FAILURE() << "waited for " << what;
    if (o == kClosed) ADD_FAILURE() << "the double closed while waiting for " << what;
    return o == kDone;
  }
  std::string remote(const std::string& rel) const { return shared / rel; }
};

// A record matches only as a whole, field for field: {"exit", "1"} does not find a record with a
// third field.
bool has(const Records& records, const std::vector<std::string>& fields) {
  for (const auto& r : records)
    if (r == fields) return true;
  return false;
}

// The size is tested before r[3] is read, because records of other kinds are shorter. The text
// must equal the fourth field entirely.
bool hasLog(const Records& records, const std::string& text) {
  for (const auto& r : records)
    if (r.size() >= 4 && r[0] == "log" && r[3] == text) return true;
  return false;
}

TEST(FopsHelper, ServesTheViewersFileManagerThroughTheServer) {
  // Split 1: every byte the viewer sends reaches the helper in a frame of
  // its own.
  for (int split : {0, 1}) {
    SCOPED_TRACE(split);
    HelperSession s(split);
    s.mgr.proto().setSession(true);
    ASSERT_TRUE(s.runUntil([&] { return !s.events.empty(); }, "ServerInit"));
    EXPECT_EQ(s.events, Lines{"ready"});
    EXPECT_NE(s.mgr.proto().hostName()[0], 0);
    // The helper announced the session before it answered.
    EXPECT_TRUE(has(s.dbl.received("filetransfer"), {"notification", "1"}));

    // The empty folders and the files named zero have no content that could bring them along, so
    // they show that names arrive without data.
    ASSERT_EQ(sh("mkdir -p '" + s.remote("tree/a/b") + "' '" + s.remote("tree/empty") + "' '" +
                 s.local / "up/x" + "' '" + s.local / "up/none" + "'"),
              0);
    plattest::writeFile(s.remote("tree/a/r"), std::string(70000, 'r'));
    plattest::writeFile(s.remote("tree/a/b/zero"), "");
    plattest::writeFile(s.local / "up/x/l", std::string(50000, 'l'));
    plattest::writeFile(s.local / "up/x/zero", "");
    // Both transfers are started before either runs, so their messages share the channel.
    s.mgr.download(s.local.path().c_str(), "tree", true);
    s.mgr.upload((s.local / "up").c_str(), "");
    ASSERT_TRUE(s.runUntil([&] { return s.finished() == 2; }, "two transfers"));
    // Either transfer may finish first, so the events are sorted before they are compared;
    // capitals sort before "ready".
    std::sort(s.events.begin(), s.events.end());
    EXPECT_EQ(s.events, (Lines{"Completed tree ok", "Completed up ok", "ready"}));
    // diff ends with 0 only if both trees hold the same names and contents. Its output goes to
    // stderr, so a difference shows in the test's log.
    EXPECT_EQ(sh("diff -r '" + s.remote("tree") + "' '" + s.local / "tree" + "' >&2"), 0);
    EXPECT_EQ(sh("diff -r '" + s.local / "up" + "' '" + s.remote("up") + "' >&2"), 0);

    s.mgr.proto().renameFileOrFolder("tree/a/r", "tree/a/renamed");
    s.mgr.proto().createFolder("tree", "made");
    s.mgr.proto().deleteFileOrFolder("up/x");
    // The scan is asked for last, so its listing must already show "made" and is expected as the
    // last of the four results. The rename lies a level deeper and is checked through the file
    // itself.
    s.mgr.proto().dirScan("tree", true, true);
    ASSERT_TRUE(s.runUntil([&] { return s.dirResults.events.size() == 4; }, "four folder results"));
    EXPECT_EQ(s.dirResults.events.back(), "scan [a,empty,made] ok");
    EXPECT_TRUE(plattest::readFile(s.remote("tree/a/renamed")).size() == 70000);
    EXPECT_EQ(sh("test -d '" + s.remote("tree/made") + "' && test ! -e '" + s.remote("up/x") + "'"),
              0);

    // The session's end is awaited before the channel is closed; closing first would mix the two
    // endings that are checked below.
    s.mgr.proto().setSession(false);
    EXPECT_TRUE(s.waitRecord({"notification", "0"})) << "waited for the session's end";
    Records records = s.close();
    EXPECT_TRUE(hasLog(records, "File transfer session has ended"));
    // The server closed the channel: the helper ended as it should.
    EXPECT_TRUE(has(records, {"exit", "1"}));
    EXPECT_TRUE(has(records, {"end"}));
  }
}

TEST(FopsHelper, HundredMiBEachWayArriveWhole) {
  HelperSession s;
  s.mgr.proto().setSession(true);
  ASSERT_TRUE(s.runUntil([&] { return !s.events.empty(); }, "ServerInit"));
  // 104857600 bytes are 100 * 1024 * 1024. With random content, a lost, repeated or misplaced
  // chunk changes the hash.
  const std::string make = "head -c 104857600 /dev/urandom > ";
  ASSERT_EQ(sh(make + "'" + s.remote("down.bin") + "'"), 0);
  ASSERT_EQ(sh(make + "'" + s.local / "up.bin" + "'"), 0);
  s.mgr.download(s.local.path().c_str(), "down.bin", false);
  s.mgr.upload((s.local / "up.bin").c_str(), "");
  ASSERT_TRUE(s.runUntil([&] { return s.finished() == 2; }, "both 100 MiB transfers"));
  EXPECT_EQ(s.events.size(), 3u);
  // sha256sum reads stdin, so its output names no file and two copies at different paths compare
  // equal.
  auto sameSha = [](const std::string& a, const std::string& b) {
    return sh("test \"$(sha256sum < '" + a + "')\" = \"$(sha256sum < '" + b + "')\"") == 0;
  };
  EXPECT_TRUE(sameSha(s.remote("down.bin"), s.local / "down.bin"));
  EXPECT_TRUE(sameSha(s.local / "up.bin", s.remote("up.bin")));
  s.close();
}

TEST(FopsHelper, BadMessageEndsTheHelperNotTheServer) {
  HelperSession s;
  // A client of version 2.
  s.startMsg("ClientInit").writeU8(2);
  s.endMsg();
  EXPECT_TRUE(s.waitRecord({"helperClosed"})) << "waited for the helper to close its channel";
  Records records = s.dbl.received("filetransfer");
  EXPECT_TRUE(hasLog(
      records, "Read exception: [ProtocolError] Protocol error: Invalid fops client version: 2"));
  records = s.close();
  EXPECT_TRUE(has(records, {"exit", "1"}));
  // The client was refused before any session began, so none may have been announced.
  EXPECT_FALSE(has(records, {"notification", "1"}));
}

// The helper run on its own: what it prints and how it ends.
int runAlone(const std::vector<std::string>& args, std::string& err) {
  plattest::ScratchDir dir;
  // Everything is put in single quotes for the shell, so no argument or path may contain one. The
  // error file is read before dir goes out of scope.
  std::string command = "'" + helperProgram() + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  int status = sh(command + " 2>'" + dir / "err" + "'");
  err = plattest::readFile(dir / "err");
  return status;
}

TEST(FopsHelper, RefusesToRunWithoutItsLauncher) {
  std::string err;
  EXPECT_EQ(runAlone({}, err), 1);
  EXPECT_NE(err.find("not"), std::string::npos) << err;
  // A launch pipe nobody listens on.
  EXPECT_EQ(runAlone({"/nonexistent/launch.sock"}, err), 1);
  // rfind with position 0 can match only at the start, which makes this a test for a prefix.
  EXPECT_EQ(err.rfind("Error contacting server: ", 0), 0u) << err;
}

TEST(FopsHelper, SigtermEndsItWithStatusZero) {
  HelperSession s;
  s.mgr.proto().setSession(true);
  ASSERT_TRUE(s.runUntil([&] { return !s.events.empty(); }, "ServerInit"));
  pid_t helper = 0;
  for (const auto& r : s.dbl.received("filetransfer"))
    if (r.size() == 2 && r[0] == "launched") helper = std::atoi(r[1].c_str());
  // atoi gives 0 for text that is no number, and kill with pid 0 would signal the test's own
  // process group.
  ASSERT_GT(helper, 0);
  ASSERT_EQ(kill(helper, SIGTERM), 0);
  EXPECT_TRUE(s.waitRecord({"helperClosed"})) << "waited for the helper to go";
  Records records = s.close();
  // A closed channel ends the helper with status 1; a SIGTERM is told apart from it by status 0.
  EXPECT_TRUE(has(records, {"exit", "0"}));
  EXPECT_TRUE(hasLog(records, "Got signal SIGTERM"));
}

}  // namespace
