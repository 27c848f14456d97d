// The address-book pipe: a listener on the test's own folder and clients in
// a thread of their own (the client blocks, as a later launch does), and
// socat playing listeners and clients that say the wrong thing (or nothing,
// on a clock of the test's own), or run as another user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FreedSecretWatch.h"
#include "ScratchDir.h"
#include "entVwr/AbComms.h"
#include "entVwr/AbCredStore.h"
#include "io/FdManager.h"
#include "os/NamedPipe.h"
#include "os/PersistentStore.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "rdr/InStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/OutStream.h"

namespace {

using entVwr::AbComms;
using entVwr::AbCommsClient;
using entVwr::AbCommsClientHelper;
using entVwr::Handover;

struct Recorder : AbComms::Callback {
  std::atomic<int> fgs{0};
  std::vector<std::string> targets;
  std::vector<io::IoHandle> pipes;
  std::vector<std::string> connectedNow;
  void fg() override { fgs++; }
  void child(const char* target, io::IoHandle pipe) override {
    targets.push_back(target);
    pipes.push_back(std::move(pipe));
  }
  void connectNow(const char* server) override { connectedNow.push_back(server); }
};

// A reader of "signInAndConnect", as the sign-in module is.
struct LinkReader : io::MsgIpc::Reader {
  std::vector<std::string> got;
  bool readMsg(const char*, rdr::InStream& in, io::MsgIpc*) override {
    got.push_back(entVwr::readText8(in).c_str());
    return true;
  }
};

// A reader of "ssoUri", as the cloud module will be.
struct SsoReader : io::MsgIpc::Reader {
  std::vector<std::string> got;  // the length read, or "refused: ..."
  bool readMsg(const char*, rdr::InStream& in, io::MsgIpc*) override {
    try {
      got.push_back(std::to_string(entVwr::readSsoUri(in).length()));
    } catch (const rdr::BlockException&) {
      throw;
    } catch (const plat::Exception& e) {
      got.push_back(std::string("refused: ") + e.msg());
    }
    return true;
  }
};

int run(const std::string& command) { return std::system(command.c_str()); }

// A file of these bytes, for socat to send.
std::string bytesFile(const std::string& path, std::vector<uint8_t> bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  ::chmod(path.c_str(), 0644);
  return path;
}

struct PipeFixture : testing::Test {
  io::FdSelectManager loop;
  plattest::ScratchDir dir;
  std::string path = dir / "qtmconnect.OrrinAbComms";
  Recorder recorder;

  // Runs the loop until done() holds; false after about 10 s.
  bool loopUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); i++) loop.runOnce(10);
    return done();
  }
  // Waits for a listener of another program on the path.
  bool waitForListener() {
    for (int i = 0; i < 500; i++) {
      if (os::UnixIo::isNameBound(path.c_str(), false)) return true;
      usleep(10000);
    }
    return false;
  }
};

// A client's thread, joined however the test ends (an ASSERT returns
// early): `stop` first tells a client that waits for the test to give up.
struct ClientThread {
  std::atomic<bool> stop{false};
  std::thread thread;
  // What a client waited for in vain; read once joined.
  std::string gaveUp;

  ~ClientThread() { join(); }
  void join() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  // In the client: waits until go() holds; false when the test stopped it
  // or after about 10 s (noted in gaveUp).
  bool waitFor(const std::function<bool()>& go, const char* what) {
    for (int i = 0; !go(); i++) {
      if (stop) return false;
      if (i == 10000) {
        gaveUp = std::string("the client waited 10 s for ") + what;
        return false;
      }
      usleep(1000);
    }
    return true;
  }
};

TEST_F(PipeFixture, AClientIsBroughtForwardAdoptedAndKeepsItsSocket) {
  AbComms comms(&recorder, path.c_str());
  ASSERT_TRUE(comms.listening());
  std::atomic<bool> done{false};
  std::string heard, error;
  std::thread client([&] {
    try {
      io::IoHandle pipe;
      {
        AbCommsClientHelper helper(path.c_str(), ::geteuid());
        // A name nobody reads is ignored; the connection goes on.
        helper.send("nobodyReads", "x");
        helper.send("fg");
        helper.send("child", "host.example::5901");
        pipe = io::IoHandle(helper.channel().releaseIo());
      }
      // The address book's end of the socket now belongs to the
      // connection process's pipe: what it writes arrives here.
      pipe.get()->setTimeout(10000);
      heard = pipe.get()->inStream()->readString8().c_str();
    } catch (const plat::Exception& e) {
      error = e.msg();
    }
    done = true;
  });
  EXPECT_TRUE(loopUntil([&] { return !recorder.targets.empty(); })) << "waited for child";
  // The connection that carried "child" has nothing left to read: it went.
  EXPECT_EQ(comms.connections(), 0u);
  if (!recorder.pipes.empty()) {
    rdr::OutStream* out = recorder.pipes[0].get()->outStream();
    out->writeString8("connectToServer");
    out->flush();
  }
  EXPECT_TRUE(loopUntil([&] { return done.load(); })) << "waited for the client to hear";
  client.join();
  EXPECT_EQ(error, "");
  EXPECT_EQ(recorder.fgs.load(), 1);
  EXPECT_EQ(recorder.targets, std::vector<std::string>{"host.example::5901"});
  EXPECT_EQ(heard, "connectToServer");
}

TEST_F(PipeFixture, AReaderAddedLaterReachesTheConnectionAndSsoUriIsBounded) {
  AbComms comms(&recorder, path.c_str());
  SsoReader sso;
  std::atomic<bool> added{false}, done{false};
  std::string error;
  ClientThread client;
  client.thread = std::thread([&] {
    try {
      AbCommsClientHelper helper(path.c_str(), ::geteuid());
      helper.send("fg");
      if (!client.waitFor([&] { return added.load(); }, "the reader")) {
        done = true;
        return;
      }
      for (size_t n : {size_t(8192), size_t(8193)}) {
        rdr::OutStream& out = helper.channel().writeMsg("ssoUri");
        entVwr::writeSsoUri(out, std::string(n, 'u').c_str());
        helper.channel().endMsg(true);
      }
      helper.send("fg");
    } catch (const plat::Exception& e) {
      error = e.msg();
    }
    done = true;
  });
  ASSERT_TRUE(loopUntil([&] { return recorder.fgs == 1; })) << "waited for the first fg";
  ASSERT_EQ(comms.connections(), 1u);
  comms.addReader("ssoUri", &sso);
  added = true;
  EXPECT_TRUE(loopUntil([&] { return recorder.fgs == 2 && done; })) << "waited for the last fg";
  client.join();
  EXPECT_EQ(client.gaveUp, "");
  EXPECT_EQ(error, "");
  ASSERT_EQ(sso.got.size(), 2u);
  EXPECT_EQ(sso.got[0], "8192");
  EXPECT_EQ(sso.got[1], "refused: ssoUri of 8193 bytes refused");
  comms.removeReader(&sso);
}

TEST_F(PipeFixture, ASignOnRedirectIsHandedToTheAddressBook) {
  const std::string uri = "com.tessaly.tolmarviewer.sso://localhost/login#code=c1&state=s1";
  // Nobody listens yet: the launch hears it.
  EXPECT_THROW(entVwr::handOverSsoUri(path.c_str(), uri.c_str(), 500), plat::Exception);
  AbComms comms(&recorder, path.c_str());
  SsoReader sso;
  comms.addReader("ssoUri", &sso);
  std::atomic<bool> done{false};
  std::string error;
  std::thread client([&] {
    try {
      entVwr::handOverSsoUri(path.c_str(), uri.c_str());
    } catch (const plat::Exception& e) {
      error = e.msg();
    }
    done = true;
  });
  EXPECT_TRUE(loopUntil([&] { return done && !sso.got.empty(); })) << "waited for the ssoUri";
  client.join();
  EXPECT_EQ(error, "");
  EXPECT_EQ(sso.got, std::vector<std::string>{std::to_string(uri.size())});
  EXPECT_THROW(entVwr::handOverSsoUri(path.c_str(), std::string(8193, 'u').c_str()),
               plat::Exception);
  comms.removeReader(&sso);
}

// A link's later launch: "fg" and "signInAndConnect". With no module to read
// it the address book connects at once; once one reads it, the module has
// it. A server too long for the pipe is refused before anything is sent.
TEST_F(PipeFixture, ALinkIsConnectedAtOnceUnlessAModuleReadsIt) {
  AbComms comms(&recorder, path.c_str());
  LinkReader module;
  std::atomic<int> step{0};
  std::vector<std::string> errors;
  ClientThread client;
  client.thread = std::thread([&] {
    auto handOver = [&](const std::string& server) {
      try {
        entVwr::handOverSignInAndConnect(path.c_str(), server.c_str());
      } catch (const plat::Exception& e) {
        errors.push_back(e.msg());
      }
    };
    handOver("host.example::5901");
    step = 1;
    if (!client.waitFor([&] { return step == 2; }, "the module")) return;
    handOver("[passjoin:1234]");
    handOver(std::string(256, 'h'));
    step = 3;
  });
  ASSERT_TRUE(loopUntil([&] { return step == 1 && !recorder.connectedNow.empty(); }))
      << "waited for the first link";
  comms.addReader("signInAndConnect", &module);
  step = 2;
  EXPECT_TRUE(loopUntil([&] { return step == 3 && !module.got.empty(); }))
      << "waited for the second link";
  client.join();
  EXPECT_EQ(client.gaveUp, "");
  EXPECT_EQ(recorder.connectedNow, std::vector<std::string>{"host.example::5901"});
  EXPECT_EQ(module.got, std::vector<std::string>{"[passjoin:1234]"});
  EXPECT_EQ(errors, std::vector<std::string>{"Too long for the address-book pipe"});
  // One "fg" per link handed over; the refused one sent nothing.
  EXPECT_EQ(recorder.fgs.load(), 2);
  comms.removeReader(&module);
}

TEST(SsoRedirect, OnlyTheSignOnSchemeCounts) {
  EXPECT_TRUE(entVwr::isSsoRedirect("com.tessaly.tolmarviewer.sso://localhost/login#x"));
  EXPECT_TRUE(entVwr::isSsoRedirect("COM.Tessaly.TolmarViewer.SSO:x"));
  for (const char* no :
       {"tolmar://h", "com.tessaly.tolmarviewer.ssox://l", "com.tessaly.tolmarviewer.sso", "",
        "https://com.tessaly.tolmarviewer.sso:"})
    EXPECT_FALSE(entVwr::isSsoRedirect(no)) << no;
  EXPECT_FALSE(entVwr::isSsoRedirect(nullptr));
}

TEST(AbCommsName, EachXDisplayHasAPipeOfItsOwn) {
  const struct {
    const char* display;
    const char* name;
  } cases[] = {
      {nullptr, "OrrinAbComms"},
      {"", "OrrinAbComms"},
      {":1", "OrrinAbComms-_1"},
      {":1.0", "OrrinAbComms-_1"},
      {":12.3", "OrrinAbComms-_12"},
      {"host.example:10.0", "OrrinAbComms-host_example_10"},
      {"../x/../y", "OrrinAbComms-___x____y"},
      {"a.b.c", "OrrinAbComms-a_b_c"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(entVwr::abCommsName(c.display), c.name) << (c.display ? c.display : "(none)");
  EXPECT_EQ(entVwr::abCommsName(std::string(100, 'x').c_str()).size(),
            std::string("OrrinAbComms-").size() + 32);
}

// A second launch on another display of the same user finds no address
// book there (it opens its own); on the first one's display it finds it.
TEST_F(PipeFixture, ALaterLaunchOnAnotherDisplayFindsNoAddressBook) {
  const char* was = std::getenv("DISPLAY");
  const std::string saved = was ? was : "";
  entVwr::setAbCommsDirForTest(dir.path().c_str());
  ::setenv("DISPLAY", ":1", 1);
  {
    AbComms comms(&recorder, entVwr::abCommsPath().c_str());
    ASSERT_TRUE(comms.listening());
    // The launches run beside the address book's loop, as a real one would.
    for (const char* display : {":2", ":1.0"}) {
      SCOPED_TRACE(display);
      ::setenv("DISPLAY", display, 1);
      std::atomic<bool> done{false};
      entVwr::Handover got = entVwr::Handover::kTooLong;
      std::thread launch([&] {
        io::IoHandle pipe;
        got = entVwr::handOverToAddressBook(entVwr::abCommsPath().c_str(), nullptr, pipe, 2000);
        done = true;
      });
      EXPECT_TRUE(loopUntil([&] { return done.load(); })) << "waited for the launch's hand-over";
      launch.join();
      const bool same = std::string(display) == ":1.0";
      EXPECT_EQ(got, same ? entVwr::Handover::kBroughtForward : entVwr::Handover::kNone);
      EXPECT_TRUE(loopUntil([&] { return recorder.fgs.load() == (same ? 1 : 0); }))
          << "waited for the address book's \"fg\"";
    }
  }
  entVwr::setAbCommsDirForTest(nullptr);
  if (was)
    ::setenv("DISPLAY", saved.c_str(), 1);
  else
    ::unsetenv("DISPLAY");
}

TEST_F(PipeFixture, ASecondListenerOfTheUserRunsWithoutItsPipe) {
  AbComms first(&recorder, path.c_str());
  ASSERT_TRUE(first.listening());
  // Another address book of the same user: "name already bound", logged,
  // and the first keeps its socket.
  {
    AbComms second(&recorder, path.c_str());
    EXPECT_FALSE(second.listening());
  }
  EXPECT_TRUE(os::UnixIo::isNameBound(path.c_str(), false));
}

TEST_F(PipeFixture, TextsOfTheMessagesKeepTheirBounds) {
  rdr::MemOutStream out;
  entVwr::writeText8(out, std::string(255, 'h').c_str());
  EXPECT_EQ(out.length(), 256);
  EXPECT_THROW(entVwr::writeText8(out, std::string(256, 'h').c_str()), entVwr::TooLongForPipe);
  EXPECT_EQ(out.length(), 256);
  EXPECT_EQ(AbCommsClient::kTimeoutMs, 10000);
}

// A server the pipe's text8 cannot hold is not handed over at all: the
// address book hears nothing, not even "fg", and the launch keeps it.
TEST_F(PipeFixture, AServerTooLongForThePipeIsNotHandedOver) {
  AbComms comms(&recorder, path.c_str());
  ASSERT_TRUE(comms.listening());
  io::IoHandle pipe;
  EXPECT_EQ(entVwr::handOverToAddressBook(path.c_str(), std::string(256, 'h').c_str(), pipe),
            Handover::kTooLong);
  EXPECT_FALSE(pipe);
  for (int i = 0; i < 20; i++) loop.runOnce(10);
  EXPECT_EQ(recorder.fgs.load(), 0);
  EXPECT_EQ(comms.connections(), 0u);
}

// The redirect carries the authorization code: read whole, cut short at
// any byte, or with a NUL before the code, no copy of it is freed unwiped.
TEST(SsoRedirect, TheRedirectIsReadIntoWipedMemoryHoweverItArrives) {
  if (!plat::test::FreedSecretWatch::available()) GTEST_SKIP() << "no allocator hooks";
  const std::string code = "code-of-the-redirect-test";
  const std::string nul(1, '\0');
  for (const std::string& uri : {"com.tessaly.tolmarviewer.sso://localhost/login#code=" + code,
                                 "com.tessaly.tolmarviewer.sso:x" + nul + "#code=" + code}) {
    // By hand, not writeSsoUri: a peer's payload may hold a NUL.
    rdr::MemOutStream whole;
    whole.writeU32(static_cast<uint32_t>(uri.size()));
    whole.writeBytes(uri.data(), static_cast<int32_t>(uri.size()));
    for (int32_t cut = 0; cut <= whole.length(); ++cut) {
      SCOPED_TRACE(cut);
      int hits = 0;
      size_t length = 0;
      bool ended = false;
      {
        plat::test::FreedSecretWatch watch({code.c_str()});
        rdr::MemInStream in(whole.data(), cut);
        try {
          length = entVwr::readSsoUri(in).length();
        } catch (const rdr::EndOfStream&) {
          ended = true;
        }
        hits = watch.hits();
      }
      EXPECT_EQ(hits, 0);
      EXPECT_EQ(ended, cut < whole.length());
      if (!ended) EXPECT_EQ(length, std::strlen(uri.c_str()));
    }
  }
}

// socat as the address book: a wrong version word, or nothing at all.
TEST_F(PipeFixture, AWrongWordOrSilenceIsNoAddressBook) {
  if (run("command -v socat >/dev/null") != 0) GTEST_SKIP() << "no socat";
  const std::string wrong = bytesFile(dir / "wrong", {0x0A, 0xBC, 0x03, 0x36});
  // The silent listener's 10 s pass on the test's own clock: the wait is
  // asked for them and answers that they went by.
  std::vector<int32_t> waitedFor;
  const AbCommsClient::Wait silence = [&](int, int32_t ms) {
    waitedFor.push_back(ms);
    return false;
  };
  struct Case {
    const char* what;
    std::string serve;  // socat's other address
    bool silent;
    const char* error;
  } const cases[] = {
      {"mismatch", "SYSTEM:'cat " + wrong + "; sleep 5'", false,
       "AbComms version mismatch abc0336 instead of abc0335"},
      {"silence", "SYSTEM:'sleep 5'", true, "Timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A path of its own: the socat killed at the end of the case before
    // removes its file when it ends, which on a busy machine can be after the
    // next one listens.
    path = dir / ("qtmconnect.OrrinAbComms." + std::string(c.what));
    // Serving every connection (the probe that it listens is one); stopped
    // by its process id at the end.
    const std::string pidFile = dir / "socat.pid";
    ASSERT_EQ(run("socat UNIX-LISTEN:" + path + ",fork " + c.serve +
                  " >/dev/null 2>&1 & echo $! > " + pidFile),
              0);
    ASSERT_TRUE(waitForListener()) << "waited for socat to listen on " << path;
    const AbCommsClient::Wait wait = c.silent ? silence : AbCommsClient::Wait();
    waitedFor.clear();
    try {
      AbCommsClient client(nullptr, path.c_str(), ::geteuid(), AbCommsClient::kTimeoutMs, wait);
      ADD_FAILURE() << "connected";
    } catch (const plat::Exception& e) {
      EXPECT_EQ(std::string(e.msg()), c.error);
    }
    // The launch then goes on as if no address book ran.
    io::IoHandle pipe;
    EXPECT_EQ(
        entVwr::handOverToAddressBook(path.c_str(), "host", pipe, AbCommsClient::kTimeoutMs, wait),
        Handover::kNone);
    EXPECT_FALSE(pipe);
    if (c.silent) EXPECT_EQ(waitedFor, (std::vector<int32_t>{10000, 10000}));
    EXPECT_EQ(run("kill $(cat " + pidFile + ")"), 0);
  }
}

// Other users, both ways, with setpriv (as root only).
TEST_F(PipeFixture, ProcessesOfAnotherUserAreRefusedBothWays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  if (run("command -v socat >/dev/null && command -v setpriv >/dev/null") != 0)
    GTEST_SKIP() << "no socat or setpriv";
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  {
    SCOPED_TRACE("a listener of another user");
    const std::string pidFile = dir / "socat.pid";
    ASSERT_EQ(run(nobody + "socat UNIX-LISTEN:" + path + ",fork SYSTEM:'cat " +
                  bytesFile(dir / "right", {0x0A, 0xBC, 0x03, 0x35}) +
                  "; sleep 5' >/dev/null 2>&1 & echo $! > " + pidFile),
              0);
    ASSERT_TRUE(waitForListener()) << "waited for nobody's socat";
    try {
      AbCommsClient client(nullptr, path.c_str(), ::geteuid());
      ADD_FAILURE() << "connected to another user's listener";
    } catch (const plat::Exception& e) {
      EXPECT_EQ(std::string(e.msg()), "namedPipeCredCheck: uid mismatch");
    }
    EXPECT_EQ(run("kill $(cat " + pidFile + ")"), 0);
    ::unlink(path.c_str());
  }
  {
    SCOPED_TRACE("a client of another user");
    // A path of its own: the killed socat above may still remove its file.
    const std::string path2 = dir / "qtmconnect.OrrinAbComms.2";
    AbComms comms(&recorder, path2.c_str());
    ASSERT_TRUE(comms.listening());
    ASSERT_EQ(::chmod(path2.c_str(), 0777), 0);
    // What a client hears, as root and then as nobody: the exit status and
    // the bytes. Root's connection stays open, so its socat is timed out.
    auto listen = [&](const std::string& as, int& status) {
      const std::string heard = dir / "heard";
      std::atomic<int> done{-1};
      std::thread other(
          [&] { done = run(as + "timeout 2 socat -u UNIX-CONNECT:" + path2 + " - > " + heard); });
      EXPECT_TRUE(loopUntil([&] { return done != -1; })) << "waited for socat";
      other.join();
      status = done;
      struct stat st;
      return ::stat(heard.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1L;
    };
    int status = 0;
    EXPECT_EQ(listen("", status), 4) << "root hears the version word";
    // Its connection goes with its socat, once the loop sees it close.
    EXPECT_TRUE(loopUntil([&] { return comms.connections() == 0; }))
        << "waited for root's connection to close with its socat";
    EXPECT_EQ(listen(nobody, status), 0) << "the version word went to another user";
    // Connected, then closed at once by the address book.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(comms.connections(), 0u) << "nobody's connection was kept";
    EXPECT_EQ(recorder.fgs.load(), 0);
  }
}

// Counts "cloudReloadCreds", as the cloud module reads it.
struct ReloadReader : io::MsgIpc::Reader {
  std::atomic<int> heard{0};
  bool readMsg(const char*, rdr::InStream&, io::MsgIpc*) override {
    heard++;
    return true;
  }
};

std::string stored(os::PersistentStore& store, const char* key) {
  plat::MBuf data;
  if (!store.load(key, data)) return "(none)";
  return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

plat::MBuf bytesOf(const char* text) {
  plat::MBuf data;
  data.assign(static_cast<int32_t>(std::strlen(text)), reinterpret_cast<const uint8_t*>(text));
  return data;
}

// A connection process saves renewed credentials: the address book hears
// "cloudReloadCreds" on its pipe; with no address book the save stands and
// nothing is raised; a removal through the store leaves the value.
TEST_F(PipeFixture, ACredentialSaveElsewhereTellsTheAddressBook) {
  os::PersistentStoreFile files(dir.path().c_str());
  entVwr::AbCredStore creds(&files, path.c_str());
  // No address book yet.
  EXPECT_NO_THROW(creds.save("CloudCredentials.bed", bytesOf("first")));
  EXPECT_EQ(stored(creds, "CloudCredentials.bed"), "first");

  AbComms comms(&recorder, path.c_str());
  ASSERT_TRUE(comms.listening());
  ReloadReader reader;
  comms.addReader("cloudReloadCreds", &reader);
  std::atomic<bool> done{false};
  // The save blocks on the pipe's version word, as in another process.
  std::thread other([&] {
    creds.save("CloudCredentials.bed", bytesOf("second"));
    done = true;
  });
  EXPECT_TRUE(loopUntil([&] { return done && reader.heard == 1; }))
      << "waited for the save and its notice, heard " << reader.heard;
  other.join();
  EXPECT_EQ(stored(files, "CloudCredentials.bed"), "second");
  creds.remove("CloudCredentials.bed");
  EXPECT_EQ(stored(files, "CloudCredentials.bed"), "second");
  comms.removeReader(&reader);
}

// The address book saving its own credentials through the store would wait
// for its own pipe, served by this very thread, until the client's time-out:
// it tells nobody and returns at once.
TEST_F(PipeFixture, TheAddressBooksOwnSaveDoesNotWaitForItsOwnPipe) {
  os::PersistentStoreFile files(dir.path().c_str());
  entVwr::AbCredStore creds(&files, path.c_str());
  AbComms comms(&recorder, path.c_str());
  ASSERT_TRUE(comms.listening());
  ReloadReader reader;
  comms.addReader("cloudReloadCreds", &reader);
  const auto start = std::chrono::steady_clock::now();
  creds.save("CloudCredentials.bed", bytesOf("mine"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_EQ(stored(files, "CloudCredentials.bed"), "mine");
  // Half a second of the loop: no notice comes in.
  for (int i = 0; i < 50; i++) loop.runOnce(10);
  EXPECT_EQ(reader.heard, 0);
  comms.removeReader(&reader);
}

}  // namespace
