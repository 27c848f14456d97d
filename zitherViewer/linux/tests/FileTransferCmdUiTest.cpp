// "-ft" as a second start of qtmconnect against a running connection
// process of the test build: the scripted RFB server offers "SFops" and
// relays the file-operations messages to the server double, which serves
// a folder of its own; what the commands do shows in that folder.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FopsTestServer.h"
#include "RunPlain.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "cmisc/CtrlComms.h"
#include "plat/Exception.h"

namespace {

using rfbtest::ScriptedRfbServer;
using uitesthelp::PlainRun;
using uitesthelp::Result;
using uitesthelp::runPlain;
using Peer = ScriptedRfbServer::Peer;

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void writeFile(const std::string& path, const std::string& data) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

std::string readText(const std::string& path) {
  std::string out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    fclose(f);
  }
  return out;
}

// The control channel's socket of a process, in the user's socket folder.
std::string ctrlSocket(pid_t pid) {
  return uitest::boundSocket(pid, "qtmconnect.CtrlComms." + std::to_string(pid));
}

// Polls until done or the limit.
bool waitFor(const std::function<bool()>& done, int limitMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct FtServer {
  uitest::TempDir remote;
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback, 120000};
  std::atomic<bool> connected{false};
  std::atomic<bool> clientInit{false};
  // ServerInit waits until the test lets it go.
  std::atomic<bool> holdInit{true};

  FtServer() {
    const std::string root = remote.path();
    server.run([this, root](Peer& peer) {
      fopstest::FopsTestServer fops(root);
      vwrtest::serveHandshake(peer, 4, 1, nullptr, {"SFops"});
      try {
        for (;;) {
          rfbtest::ClientRecord r = peer.readClientMessage();
          if (r.type == 3) connected = true;
          if (r.type != 18 || r.text != "SFops") continue;
          fops.receive(std::string(r.data.begin(), r.data.end()));
          if (!clientInit && fops.sessionOpen()) {
            clientInit = true;
            while (holdInit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          for (const std::string& m : fops.take())
            peer.extensionMsg("CFops", std::vector<uint8_t>(m.begin(), m.end()));
        }
      } catch (const plat::Exception&) {
        // The viewer went away.
      }
    });
  }
  std::string operator/(const std::string& name) const { return remote.path() + "/" + name; }
};

TEST(FileTransferCmd, SecondProcessDrivesTheRunningSessionsFileTransfer) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  FtServer s;
  uitest::AppRun app(
      x, {true, {"127.0.0.1::" + std::to_string(s.server.port()), "WarnUnencrypted=0"}});
  ASSERT_TRUE(waitFor([&] { return s.connected.load(); }, 60000))
      << "waited for the session's first update request\n"
      << app.log();
  const std::string pid = std::to_string(app.pid());
  const std::vector<std::string> env = uitest::appEnvironment(x.display(), app.home(), true);
  uitest::TempDir local;
  writeFile(local.path() + "/report.txt", "report");
  writeFile(local.path() + "/a.txt", "a");
  ASSERT_EQ(mkdir((local.path() + "/got").c_str(), 0755), 0);
  for (const char* d : {"incoming", "a", "a/b", "tree", "tree/sub"})
    ASSERT_EQ(mkdir((s / d).c_str(), 0755), 0);
  for (const char* f : {"old.txt", "a1", "c1", "n1", "r.txt", "tree/sub/t.txt"})
    writeFile(s / f, f);

  // Two batches at once: the first starts the file-operations session and
  // waits for its ServerInit, so the second is turned away.
  PlainRun first({"-ft", pid, "-create", "top"}, env);
  ASSERT_TRUE(waitFor([&] { return s.clientInit.load(); }))
      << "waited for the first batch to start the session\n"
      << app.log();
  Result second = runPlain({"-ft", pid, "-create", "other"}, env);
  EXPECT_EQ(second.status, 1) << second.out;
  EXPECT_NE(second.out.find("Error: FT command already in progress"), std::string::npos)
      << second.out;
  s.holdInit = false;
  Result firstResult = first.finish();
  EXPECT_EQ(firstResult.status, 0) << firstResult.out << app.log();
  EXPECT_TRUE(waitFor([&] { return exists(s / "top"); })) << "waited for top";
  EXPECT_FALSE(exists(s / "other"));

  struct Case {
    std::vector<std::string> words;
    int status;
    const char* says;               // in the output, when not null
    std::vector<std::string> made;  // paths that appear (remote: "r:", local: "l:")
    std::vector<std::string> gone;  // paths that go
    std::vector<std::string> stay;  // paths that stay
  };
  const std::string l = local.path();
  const std::vector<Case> cases = {
      {{"-send", "report.txt", "incoming"}, 0, nullptr, {"r:incoming/report.txt"}, {}, {}},
      {{"-send", l + "/a.txt", "."}, 1, "Invalid path: . or ..", {}, {}, {}},
      {{"-create", "a/b/c"}, 0, nullptr, {"r:a/b/c"}, {}, {}},
      {{"-CREATE", "made"}, 0, nullptr, {"r:made"}, {}, {}},
      {{"-delete", "old.txt"}, 0, nullptr, {}, {"r:old.txt"}, {}},
      {{"-delete", "/etc"}, 1, "Invalid path: starts with /", {}, {}, {}},
      {{"-copy", "x"}, 1, "Unknown FT command -copy", {}, {}, {}},
      {{"-delete"}, 1, "Missing argument to '-ft'.", {}, {}, {}},
      {{"-delete", "a1", "-copy", "-delete", "c1"},
       1,
       "Unknown FT command -copy",
       {},
       {"r:a1"},
       {"r:c1"}},
      {{"-rename", "n1", "n2"}, 0, nullptr, {"r:n2"}, {"r:n1"}, {}},
      {{"-receive", "file", "r.txt", l}, 0, nullptr, {"l:r.txt"}, {}, {}},
      {{"-receive", "DIR", "tree", "got"}, 0, nullptr, {"l:got/tree/sub/t.txt"}, {}, {}},
      {{"-receive", "blob", "r.txt", l}, 1, "file", {}, {}, {}},
  };
  auto full = [&](const std::string& p) {
    return p.compare(0, 2, "r:") == 0 ? s / p.substr(2) : l + "/" + p.substr(2);
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-ft", pid};
    args.insert(args.end(), c.words.begin(), c.words.end());
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    Result r = runPlain(args, env, static_cast<uid_t>(-1), l);
    EXPECT_EQ(r.status, c.status) << r.out;
    if (c.says) EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    for (const std::string& p : c.made)
      EXPECT_TRUE(waitFor([&] { return exists(full(p)); })) << "waited for " << p;
    for (const std::string& p : c.gone)
      EXPECT_TRUE(waitFor([&] { return !exists(full(p)); })) << "waited for " << p << " to go";
    for (const std::string& p : c.stay) EXPECT_TRUE(exists(full(p))) << p;
  }
  EXPECT_EQ(readText(s / "incoming/report.txt"), "report");

  // Another user's client is refused by the control channel before any
  // command: it connects to the process's socket itself.
  passwd* nobody = getpwnam("nobody");
  if (geteuid() == 0 && nobody) {
    const std::string path = ctrlSocket(app.pid());
    ASSERT_FALSE(path.empty()) << "no control socket of process " << app.pid();
    // The socket folder is shared by every process of this user and must
    // stay closed to others (other programs refuse to start while it is
    // open), so the other user reaches the socket through a link of its
    // own in a folder it may pass.
    uitest::TempDir open;
    const std::string reach = open.path() + "/ctrl";
    ASSERT_EQ(chmod(open.path().c_str(), 0711), 0);
    ASSERT_EQ(link(path.c_str(), reach.c_str()), 0) << "link " << path;
    ASSERT_EQ(chmod(reach.c_str(), 0777), 0);
    writeFile(s / "keep.txt", "keep");
    pid_t child = fork();
    if (child == 0) {
      if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
      try {
        cmisc::CtrlCommsClient client(reach.c_str(), 0);
        rdr::OutStream& out = client.channel().writeMsg("ftCmds");
        out.writeString("/");
        out.writeString("-delete");
        out.writeString("keep.txt");
        client.channel().endMsg();
        client.channel().readMessage("ftResult");
        _exit(0);
      } catch (const plat::Exception&) {
        _exit(1);
      }
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(app.waitForLog("Control connection refused")) << app.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(exists(s / "keep.txt"));
  }
  app.stop();
  EXPECT_TRUE(s.server.wait()) << s.server.error();
}

TEST(FileTransferCmd, WithTheGateShutFtIsAnUnknownArgument) {
  uitest::TempDir home;
  Result r =
      runPlain({"-ft", "12", "-delete", "x"}, {"HOME=" + home.path(), "QTM_TEST_FEATURES_DIR="});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Bad argument '-ft'"), std::string::npos) << r.out;
  // And its usage is not offered.
  Result help = runPlain({"-help"}, {"HOME=" + home.path(), "QTM_TEST_FEATURES_DIR="});
  EXPECT_EQ(help.out.find("-ft PID"), std::string::npos) << help.out;
  // With the gate open it is.
  Result open = runPlain({"-help"}, uitest::appEnvironment("", home.path(), true));
  EXPECT_NE(open.out.find("  -ft PID [CMD] ... [CMD] Perform file management commands on the"),
            std::string::npos)
      << open.out;
  EXPECT_NE(
      open.out.find("\n                            -receive file|dir REMOTE_PATH LOCAL_DIR\n"),
      std::string::npos)
      << open.out;
}

}  // namespace
