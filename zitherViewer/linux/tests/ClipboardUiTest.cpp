// The desktop clipboard of a connection process against the scripted RFB
// server: xclip plays the person copying and pasting on the local side.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "plat/Exception.h"

namespace {

using rfbtest::ClientRecord;
using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

constexpr int kClientCutText = 6;
constexpr int kUpdateRequest = 3;

// Runs xclip on the display; input goes to its standard input, and its
// standard output comes back.
std::optional<std::string> xclip(const std::string& display, const std::vector<std::string>& args,
                                 const std::string* input) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return std::nullopt;
  }
  std::vector<std::string> argv = {"xclip", "-selection", "clipboard"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  for (std::string& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    // The owner xclip leaves behind must not hold the output pipe open.
    if (input) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
    } else {
      dup2(out[1], 1);
    }
    setenv("DISPLAY", display.c_str(), 1);
    execvp("xclip", cargs.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (input) {
    size_t done = 0;
    while (done < input->size()) {
      ssize_t n = write(in[1], input->data() + done, input->size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  close(in[1]);
  std::string text;
  char buf[65536];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

void copyLocally(const std::string& display, const std::string& text) {
  ASSERT_TRUE(xclip(display, {"-i"}, &text));
}

std::optional<std::string> pasteLocally(const std::string& display) {
  return xclip(display, {"-o"}, nullptr);
}

// Polls the local clipboard (a process each time) until it holds the text.
bool awaitLocal(const std::string& display, const std::string& want, int limitMs = 20000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  do {
    if (pasteLocally(display) == want) return true;
    g_usleep(20000);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// The server: the handshake, then every client message kept; the test
// sends from its own thread while the script reads.
class Remote {
 public:
  Remote(int major, int minor) : server_(ScriptedRfbServer::Transport::Loopback, 60000) {
    server_.run([this, major, minor](Peer& peer) { script(peer, major, minor); });
  }
  ~Remote() { server_.wait(60000); }
  int port() const { return server_.port(); }
  // Why the script stopped reading.
  std::string error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return end_;
  }

  // Waits until the records hold what the test wants; false after the limit.
  bool await(const std::function<bool(const std::vector<ClientRecord>&)>& done,
             int limitMs = 20000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
      return done(records_) || gone_;
    }) && done(records_);
  }
  bool awaitReady() {
    return await([](const std::vector<ClientRecord>& r) { return count(r, kUpdateRequest) > 0; });
  }
  // The client cut texts so far.
  std::vector<std::string> cutTexts() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const ClientRecord& r : records_)
      if (r.type == kClientCutText) out.push_back(r.text);
    return out;
  }
  // The client cut texts after the first `after`, once there are more.
  std::vector<std::string> awaitCutTexts(size_t after) {
    await([after](const std::vector<ClientRecord>& r) {
      return static_cast<size_t>(count(r, kClientCutText)) > after;
    });
    std::vector<std::string> all = cutTexts();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(after, all.size())),
                                    all.end());
  }
  void serverCutText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (peer_) peer_->serverCutText(text);
  }
  // Everything sent before has been read by the client once it asks for the
  // next update after this one.
  bool roundTrip() {
    int before;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!peer_) return false;
      before = count(records_, kUpdateRequest);
      const size_t bytes = static_cast<size_t>(pf_.bpp / 8);
      peer_->rawUpdate({{rfb::Rect(0, 0, 1, 1), std::vector<uint8_t>(bytes, 0)}});
    }
    return await(
        [before](const std::vector<ClientRecord>& r) { return count(r, kUpdateRequest) > before; });
  }

 private:
  static int count(const std::vector<ClientRecord>& records, int type) {
    int n = 0;
    for (const ClientRecord& r : records) n += r.type == type;
    return n;
  }
  void script(Peer& peer, int major, int minor) {
    vwrtest::serveHandshake(peer, major, minor);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      peer_ = &peer;
    }
    try {
      for (;;) {
        ClientRecord r = peer.readClientMessage();
        std::lock_guard<std::mutex> lock(mutex_);
        if (r.type == 0) pf_ = r.pf;
        records_.push_back(std::move(r));
        changed_.notify_all();
      }
    } catch (const plat::Exception& e) {
      // The client has gone.
      std::lock_guard<std::mutex> lock(mutex_);
      end_ = e.msg();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    peer_ = nullptr;
    gone_ = true;
    changed_.notify_all();
  }

  ScriptedRfbServer server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ClientRecord> records_;
  rfb::PixelFormat pf_ = rfb::PixelFormat::rgb888();
  Peer* peer_ = nullptr;
  bool gone_ = false;
  std::string end_;
};

std::vector<std::string> appArgs(const Remote& remote, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"127.0.0.1::" + std::to_string(remote.port()),
                                   "WarnUnencrypted=0"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

const std::string kBeyondLatin1 =
    "Gr\xC3\xBC\xC3\x9F"
    "e \xE2\x82\xAC \xE6\xBC\xA2\xE5\xAD\x97";

TEST(Clipboard, Version38CarriesLatin1BothWaysWithoutEcho) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  Remote remote(3, 8);
  uitest::AppRun app(x, {false, appArgs(remote)});
  ASSERT_TRUE(remote.awaitReady()) << app.log();

  // Latin-1 on the wire: the euro as 0x80, the rest as question marks.
  copyLocally(x.display(), kBeyondLatin1);
  EXPECT_EQ(remote.awaitCutTexts(0), std::vector<std::string>{"Gr\xFC\xDF"
                                                              "e \x80 ??"})
      << app.log();

  remote.serverCutText("caf\xE9 \x80");
  EXPECT_TRUE(awaitLocal(x.display(), "caf\xC3\xA9 \xE2\x82\xAC")) << app.log();

  // The server's text is not sent back; the next copy is the next message.
  copyLocally(x.display(), "local two");
  EXPECT_EQ(remote.awaitCutTexts(1), std::vector<std::string>{"local two"});
  // The same text from a new owner is not sent again.
  copyLocally(x.display(), "local two");
  copyLocally(x.display(), "local three");
  EXPECT_EQ(remote.awaitCutTexts(2), std::vector<std::string>{"local three"});

  std::string big(1 << 20, 'a');
  for (size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('b' + i % 23);
  copyLocally(x.display(), big);
  std::vector<std::string> got = remote.awaitCutTexts(3);
  ASSERT_EQ(got.size(), 1u) << remote.error() << app.log();
  EXPECT_TRUE(got[0] == big) << got[0].size();

  // Above MaxCutText the server's text is refused: the local one stays.
  remote.serverCutText(std::string(300000, 'y'));
  ASSERT_TRUE(remote.roundTrip());
  EXPECT_TRUE(pasteLocally(x.display()) == big);
  EXPECT_EQ(remote.cutTexts().size(), 4u);
  app.stop();
}

TEST(Clipboard, Version41CarriesUtf8AndRepairsTheServersText) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  Remote remote(4, 1);
  // Copied before the session: pasted on the remote desktop all the same.
  copyLocally(x.display(), "copied before");
  uitest::AppRun app(x, {false, appArgs(remote)});
  ASSERT_TRUE(remote.awaitReady()) << app.log();
  EXPECT_EQ(remote.awaitCutTexts(0), std::vector<std::string>{"copied before"}) << app.log();

  copyLocally(x.display(), kBeyondLatin1);
  EXPECT_EQ(remote.awaitCutTexts(1), std::vector<std::string>{kBeyondLatin1}) << app.log();

  remote.serverCutText("ok\xFF\xC3 end");
  std::optional<std::string> local;
  for (int i = 0; i < 1000; i++) {
    local = pasteLocally(x.display());
    if (local && local->rfind("ok", 0) == 0) break;
    g_usleep(20000);
  }
  ASSERT_TRUE(local) << app.log();
  EXPECT_TRUE(g_utf8_validate(local->data(), static_cast<gssize>(local->size()), nullptr))
      << *local;
  EXPECT_EQ(local->substr(0, 2), "ok") << *local;
  EXPECT_EQ(local->substr(local->size() - 4), " end") << *local;
  // Nothing went back.
  ASSERT_TRUE(remote.roundTrip());
  EXPECT_EQ(remote.cutTexts().size(), 2u);
  app.stop();
}

TEST(Clipboard, BothSwitchesOffKeepEachSideToItself) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  Remote remote(3, 8);
  copyLocally(x.display(), "copied before");
  uitest::AppRun app(x, {false, appArgs(remote, {"ClientCutText=0", "ServerCutText=0"})});
  ASSERT_TRUE(remote.awaitReady()) << app.log();
  // What the clipboard held at the start is kept here too.
  ASSERT_TRUE(app.waitForLog("local clipboard text of 13 bytes")) << app.log();

  copyLocally(x.display(), "mine");
  // Once the process has seen the change, a round trip shows what it sent.
  ASSERT_TRUE(app.waitForLog("local clipboard text of 4 bytes")) << app.log();
  ASSERT_TRUE(remote.roundTrip());
  EXPECT_TRUE(remote.cutTexts().empty());

  remote.serverCutText("theirs");
  ASSERT_TRUE(remote.roundTrip());
  EXPECT_EQ(pasteLocally(x.display()), "mine");
  app.stop();
}

}  // namespace
