// The root co-process's security service in a co-process of its own on a
// socket pair, with real PAM over the scripted module: landed viewers log
// in through the server's relay and carry on with it after the hand-over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PamStack.h"
#include "ScratchDir.h"
#include "SecIpcRig.h"
#include "StatusMenuPeer.h"
#include "crypto/PskEntries.h"
#include "crypto/RsaPrivateKeyStore.h"
#include "plat/ConfigParameter.h"
#include "plat/ObfPasswd.h"
#include "plat/Time.h"
#include "qvauth/AuthMethods.h"
#include "rdr/MemOutStream.h"
#include "rfb/CipherSuites.h"
#include "rfbsec/PskKeys.h"
#include "svr/RootCoprocess.h"
#include "svr/RootCoprocessSec.h"
#include "sysauth/BlocklistCheck.h"

namespace {

using svrtest::offerOf;
using svrtest::Viewer;
using ::testing::HasSubstr;

constexpr const char* kBadPassword =
    "Either the username was not recognised, or the password was incorrect";

std::string hex(const std::string& bytes) { return qtmserverdouble::toHex(bytes); }

// The co-process forked on a socket pair (it shares nothing with the test
// then), the server's end of the channel, PAM and a key file of its own.
class Coprocess {
 public:
  // With a key stored first unless `keyFirst` is off; `keyFile` in place of
  // the scratch folder's.
  // `pamArgs`: the PAM module's further arguments.
  explicit Coprocess(bool keyFirst = true, const char* keyFile = nullptr,
                     const std::string& pamArgs = "")
      : pam_(true, pamArgs) {
    keyFile_ = keyFile ? keyFile : dir_ / "rsaKeys/server.privatekey";
    if (keyFirst && !keyFile) {
      // The server's key file is hexadecimal text.
      crypto::RsaPrivateKeyStoreFile store(keyFile_.c_str(), nullptr, false, true);
      store.storeKey(rfbsectest::serverKey());
    }
    svr::rsaPrivateKeyFileParam().setParam(keyFile_.c_str(), 10);
    crypto::rsaModulusBits.setParam("1024", 10);
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      _exit(svr::runRootCoprocess(fds[1], 5301));
    }
    close(fds[1]);
    root = std::make_unique<svrtest::RootEnd>(fds[0]);
  }
  ~Coprocess() {
    if (pid_ > 0) end();
    svr::rsaPrivateKeyFileParam().unset(10);
    crypto::rsaModulusBits.unset(10);
  }
  // Closes the server's end; the co-process's exit status.
  int end() {
    root->channel.reset(false);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& keyFile() const { return keyFile_; }
  const svrtest::PamStack& pam() const { return pam_; }
  pid_t pid() const { return pid_; }

  std::unique_ptr<svrtest::RootEnd> root;

 private:
  svrtest::PamStack pam_;
  plattest::ScratchDir dir_;
  std::string keyFile_;
  pid_t pid_ = -1;
};

// A session's life after the hand-over: ServerInit came, the viewer's
// update request brings the relay's picture, and its keys reach the relay.
void expectServedAfterHandOver(svrtest::RelayLoop& loop, Viewer& viewer, const std::string& name) {
  ASSERT_TRUE(loop.runUntil([&] { return viewer.normal() || viewer.closed(); }))
      << "the viewer neither reached normal messages nor closed: " << viewer.cb.joined();
  ASSERT_TRUE(viewer.normal()) << viewer.conn->closeReason().msg() << " / " << loop.joined();
  EXPECT_TRUE(loop.has(name + " outcome 2 alice")) << loop.joined();
  viewer.conn->writer()->writeFramebufferUpdateRequest(rfb::Rect(0, 0, 64, 48), false, false);
  viewer.conn->writer()->keyEvent(0x61, true);
  viewer.conn->writer()->keyEvent(0x61, false);
  ASSERT_TRUE(loop.runUntil([&] {
    return loop.has(name + " key 61 0") && viewer.cb.has("update end");
  })) << "the relay's update and the viewer's keys: "
      << loop.joined() << " / " << viewer.cb.joined();
  EXPECT_TRUE(loop.has(name + " key 61 1"));
  EXPECT_EQ(viewer.picture->getPixel({10, 10}) & 0xffffff, qtmserverdouble::RelayedViewer::kColour);
}

TEST(RootCoprocessSec, SystemAccountLogsInThroughTheRelayAtEachVersion) {
  struct Case {
    const char* name;
    rfb::Version version;
    uint32_t secType;
    uint32_t suite;
  };
  const Case cases[] = {
      {"RA2r at 3.8", {3, 8}, 13, 0},
      {"RA2ne at 3.8", {3, 8}, 6, 0},
      {"RA2r_256 at 4.1", {4, 1}, 133, 0},
      {"RA4 at 5.0", {5, 0}, 0, rfb::cipherSuite::kRA4_128},
      {"RA4ne at 5.0", {5, 0}, 0, rfb::cipherSuite::kRA4ne_128},
  };
  Coprocess cop;
  svrtest::RelayLoop loop(cop.root->channel);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Viewer& viewer = loop.connect(c.name, offerOf(c.secType, c.suite), c.version, [&](Viewer& v) {
      if (c.secType) v.cb.secTypes = {c.secType};
      if (c.suite) v.cb.cipherSuites = {c.suite};
    });
    expectServedAfterHandOver(loop, viewer, c.name);
  }
  EXPECT_EQ(cop.end(), 0) << "the server closed its end";
}

// A viewer that asks for a format of its own before its first request (as
// qtmconnect does with an 8-bit colour map) gets its pixels in that format,
// and with a colour map the palette first.
TEST(RootCoprocessSec, UpdatesAfterTheHandOverComeInTheViewersPixelFormat) {
  struct Case {
    const char* name;
    rfb::Version version;
    uint32_t secType;
    uint32_t suite;
    rfb::PixelFormat pf;
  };
  const Case cases[] = {
      {"pal8 at 3.8", {3, 8}, 13, 0, rfb::PixelFormat::pal8()},
      {"rgb565 at 3.8", {3, 8}, 13, 0, rfb::PixelFormat::rgb565()},
      {"pal8 at 5.0", {5, 0}, 0, rfb::cipherSuite::kRA4_128, rfb::PixelFormat::pal8()},
      {"rgb565 at 5.0", {5, 0}, 0, rfb::cipherSuite::kRA4_128, rfb::PixelFormat::rgb565()},
  };
  const uint32_t colour = qtmserverdouble::RelayedViewer::kColour;
  const rfb::Rgb want{int32_t(colour >> 16), int32_t(colour >> 8 & 0xff), int32_t(colour & 0xff)};
  Coprocess cop;
  svrtest::RelayLoop loop(cop.root->channel);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Viewer& viewer = loop.connect(c.name, offerOf(c.secType, c.suite), c.version, [&](Viewer& v) {
      if (c.secType) v.cb.secTypes = {c.secType};
      if (c.suite) v.cb.cipherSuites = {c.suite};
    });
    ASSERT_TRUE(loop.runUntil([&] { return viewer.normal() || viewer.closed(); }))
        << "the viewer neither reached normal messages nor closed: " << viewer.cb.joined();
    ASSERT_TRUE(viewer.normal()) << viewer.conn->closeReason().msg();
    auto picture = std::make_unique<rfb::ManagedPixelBuffer>(c.pf, rfb::Rect(0, 0, 64, 48));
    viewer.handler->setPixelBuffer(picture.get());
    viewer.conn->setPixelFormat(c.pf);
    viewer.conn->writer()->writeSetPixelFormat(c.pf);
    viewer.conn->writer()->writeFramebufferUpdateRequest(rfb::Rect(0, 0, 64, 48), false, false);
    ASSERT_TRUE(loop.runUntil([&] { return viewer.cb.has("update end") || viewer.closed(); }))
        << "no update: " << viewer.cb.joined();
    ASSERT_FALSE(viewer.closed()) << viewer.conn->closeReason().msg();
    const uint32_t pixel = picture->getPixel({10, 10});
    rfb::Rgb got;
    if (c.pf.trueColour) {
      c.pf.rgbFromPixel(pixel, &got, nullptr);
      EXPECT_EQ(pixel, c.pf.pixelFromRGB(want, nullptr));
    } else {
      ASSERT_LT(int32_t(pixel), viewer.cb.colourMap.size()) << "the palette came first";
      viewer.cb.colourMap.lookup(int32_t(pixel), &got);
    }
    // The nearest colour the format has.
    EXPECT_NEAR(got.r, want.r, 20);
    EXPECT_NEAR(got.g, want.g, 20);
    EXPECT_NEAR(got.b, want.b, 20);
    viewer.handler->setPixelBuffer(viewer.picture.get());
  }
}

void setPsk(plat::StringSet& set, const rfbsectest::Vec& own, const rfbsectest::Vec& peer,
            const crypto::RsaPrivateKey& peerRsa) {
  crypto::writePskEntries(set, crypto::Bytes(own), crypto::Bytes(peer),
                          crypto::Bytes(rfbsectest::publicKeyHash(peerRsa)));
}

// Each relayed message carries one byte of the viewer's: every step of the
// phase stops at every byte and goes on with the next message.
TEST(RootCoprocessSec, ViewerBytesRelayedOneAtATime) {
  Coprocess cop;
  svrtest::RelayLoop loop(cop.root->channel);
  Viewer& a = loop.connect("a", offerOf(13, 0), {3, 8}, [](Viewer& v) { v.cb.secTypes = {13}; });
  loop.relay(0).setTrickle(true);
  Viewer& b = loop.connect("b", offerOf(0, rfb::cipherSuite::kRA4_128), {5, 0},
                           [](Viewer& v) { v.cb.cipherSuites = {rfb::cipherSuite::kRA4_128}; });
  loop.relay(1).setTrickle(true);
  expectServedAfterHandOver(loop, a, "a");
  expectServedAfterHandOver(loop, b, "b");
}

TEST(RootCoprocessSec, PreSharedKeysInTheConnectionsPropertiesServeTheirSuite) {
  Coprocess cop;
  svrtest::RelayLoop loop(cop.root->channel);
  qtmserverdouble::SecOffer offer = offerOf(0, rfb::cipherSuite::kRA4Psk_128);
  plat::StringSet server;
  setPsk(server, rfbsectest::kServerPsk, rfbsectest::kViewerPsk, rfbsectest::viewerKey());
  offer.properties.push_back(rfbsec::kRequiresPsk);
  for (const plat::String& e : server) offer.properties.push_back(e.c_str());
  Viewer& viewer = loop.connect("psk", offer, {5, 0}, [](Viewer& v) {
    v.cb.cipherSuites = {rfb::cipherSuite::kRA4Psk_128};
    plat::StringSet own;
    setPsk(own, rfbsectest::kViewerPsk, rfbsectest::kServerPsk, rfbsectest::serverKey());
    v.io->setFlag(rfbsec::kRequiresPsk);
    for (const plat::String& e : own) v.io->setFlag(e.c_str());
  });
  expectServedAfterHandOver(loop, viewer, "psk");
}

TEST(RootCoprocessSec, AWrongPasswordIsOutcomeThreeWithTheTranslatedTextAtTheViewer) {
  Coprocess cop;
  svrtest::RelayLoop loop(cop.root->channel);
  struct Case {
    const char* name;
    rfb::Version version;
    uint32_t secType, suite;
  } cases[] = {{"wrong38", {3, 8}, 13, 0}, {"wrong50", {5, 0}, 0, rfb::cipherSuite::kRA4_128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Viewer& viewer = loop.connect(c.name, offerOf(c.secType, c.suite), c.version, [&](Viewer& v) {
      v.prompt.password = "wrong";
      if (c.secType) v.cb.secTypes = {c.secType};
      if (c.suite) v.cb.cipherSuites = {c.suite};
    });
    ASSERT_TRUE(loop.runUntil([&] { return viewer.closed() && loop.relayEnded(c.name); }))
        << loop.joined();
    EXPECT_THAT(viewer.conn->closeReason().msg(), HasSubstr(kBadPassword));
    const std::string prefix = std::string(c.name) + " outcome 3 ";
    bool found = false;
    for (const std::string& e : loop.events) {
      if (e.rfind(prefix, 0) != 0) continue;
      found = true;
      EXPECT_THAT(e, HasSubstr(kBadPassword));
      EXPECT_THAT(e, HasSubstr(" AuthFailure 13")) << e;
    }
    EXPECT_TRUE(found) << loop.joined();
  }
}

// One address guessing a password shuts out itself, at once and without
// PAM; viewers from every other address log in meanwhile.
TEST(RootCoprocessSec, TenWrongPasswordsFromOneAddressLeaveEveryOtherAddressIn) {
  Coprocess cop;
  svrtest::RelayLoop loop(cop.root->channel);
  // RA2r at 3.8 checks in its security type, over loopback TCP from the
  // address given; RA4 at 5.0 checks in method 1, on a socket pair with the
  // address named as the relay names it.
  auto viewerFrom = [&](const char* from, const std::string& name, const char* password,
                        rfb::Version v = {3, 8}) -> Viewer& {
    if (v.major < 5) {
      return loop.connectFrom(from, name, offerOf(13, 0), v, [&](Viewer& w) {
        w.cb.secTypes = {13};
        w.prompt.password = password;
      });
    }
    qtmserverdouble::SecOffer offer = offerOf(0, rfb::cipherSuite::kRA4_128);
    offer.properties.push_back(io::Io::kPeerAddress + std::string(from));
    return loop.connect(name, offer, v, [&](Viewer& w) {
      w.cb.cipherSuites = {rfb::cipherSuite::kRA4_128};
      w.prompt.password = password;
    });
  };
  for (int i = 0; i < 10; i++) {
    const std::string name = "guess" + std::to_string(i);
    Viewer& guesser = viewerFrom("127.0.0.2", name, "wrong");
    ASSERT_TRUE(loop.runUntil([&] { return guesser.closed() && loop.relayEnded(name); }))
        << "the guess's close: " << loop.joined();
    ASSERT_THAT(loop.joined(), HasSubstr(name + " outcome 3 ")) << i;
    ASSERT_THAT(loop.joined(), HasSubstr(" AuthFailure 13")) << i;
  }
  const size_t tried = cop.pam().calls().size();
  EXPECT_EQ(tried, 10u);

  struct Case {
    const char* from;
    const char* name;
    rfb::Version version;
    bool admitted;
  };
  const Case cases[] = {
      {"127.0.0.3", "other", {3, 8}, true},
      // The right password changes nothing there, at either version.
      {"127.0.0.2", "again", {3, 8}, false},
      {"127.0.0.4", "third", {5, 0}, true},
      {"127.0.0.2", "again50", {5, 0}, false},
  };

  size_t reachedPam = tried;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Viewer& viewer = viewerFrom(c.from, c.name, "secret", c.version);
    if (c.admitted) {
      expectServedAfterHandOver(loop, viewer, c.name);
      EXPECT_EQ(cop.pam().calls().size(), ++reachedPam);
    } else {
      ASSERT_TRUE(loop.runUntil([&] { return viewer.closed() && loop.relayEnded(c.name); }))
          << "the blocked viewer's close: " << loop.joined();
      EXPECT_THAT(viewer.conn->closeReason().msg(), HasSubstr("Too many security failures"));
      EXPECT_THAT(loop.joined(), HasSubstr(std::string(c.name) + " outcome 3 "));
      EXPECT_EQ(cop.pam().calls().size(), reachedPam) << "the blocked address reached PAM";
    }
  }
}

// The first event of the name that starts with `prefix` after it, or "".
std::string eventOf(const svrtest::RelayLoop& loop, const std::string& name,
                    const std::string& prefix) {
  for (const std::string& e : loop.events)
    if (e.rfind(name + " " + prefix, 0) == 0) return e;
  return "";
}

// The co-process runs qtmpamhelper from here. Root runs the helper only
// from folders nobody else may write: the build folder may lie below /tmp,
// so a copy goes into a private folder of /run.
struct HelperScope {
  std::string dir;
  HelperScope() {
    std::string path = QTM_PAM_HELPER;
    if (::geteuid() == 0) {
      char folder[] = "/run/qtm-pamhelper-XXXXXX";
      if (::mkdtemp(folder)) {
        dir = folder;
        path = dir + "/qtmpamhelper";
        std::filesystem::copy_file(QTM_PAM_HELPER, path);
        std::filesystem::permissions(path, std::filesystem::perms(0755));
      }
    }
    ::setenv("QTM_TEST_PAM_HELPER", path.c_str(), 1);
  }
  ~HelperScope() {
    ::unsetenv("QTM_TEST_PAM_HELPER");
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

// A failed PAM check takes seconds (pam_unix's delay): bob's is held until
// the test lets it go, and alice's phase from another address runs and
// ends meanwhile, in the security type at 3.8 and in method 1 at 5.0. A
// phase that ends while its check is held (the viewer leaves, or its time
// is up) leaves that check to end unheard, counted all the same.
TEST(RootCoprocessSec, ASlowPasswordCheckHoldsUpNoOtherViewersPhase) {
  // Checks through the helper run side by side; PAM in process runs one at
  // a time.
  HelperScope helper;
  struct PhaseTimeout {
    ~PhaseTimeout() { svr::securityPhaseTimeoutParam().unset(10); }
  } timeout;
  plattest::ScratchDir gates;
  std::string holds;
  for (const char* user : {"bob", "carol", "dave"})
    holds += std::string(" hold=") + user + ":" + gates.path() + "/" + user;
  svr::securityPhaseTimeoutParam().setParam("8", 10);
  Coprocess cop(true, nullptr, holds);
  svrtest::RelayLoop loop(cop.root->channel);
  auto viewerFrom = [&](const char* from, const std::string& name, const char* user,
                        const char* password, rfb::Version v) -> Viewer& {
    auto prompt = [=](Viewer& w) {
      w.prompt.user = user;
      w.prompt.password = password;
      if (v.major < 5)
        w.cb.secTypes = {13};
      else
        w.cb.cipherSuites = {rfb::cipherSuite::kRA4_128};
    };
    if (v.major < 5) return loop.connectFrom(from, name, offerOf(13, 0), v, prompt);
    qtmserverdouble::SecOffer offer = offerOf(0, rfb::cipherSuite::kRA4_128);
    offer.properties.push_back(io::Io::kPeerAddress + std::string(from));
    return loop.connect(name, offer, v, prompt);
  };
  auto reachedPam = [&](const std::string& user) {
    for (const std::string& u : cop.pam().calls())
      if (u == user) return true;
    return false;
  };
  auto countOf = [](const std::string& path) -> long {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
  };
  auto release = [&](const char* user) { std::ofstream(gates.path() + "/" + user) << "go"; };

  struct Case {
    const char* name;
    rfb::Version version;
  } cases[] = {{"38", {3, 8}}, {"50", {5, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string slowName = std::string("slow") + c.name;
    const std::string quickName = std::string("quick") + c.name;
    std::remove((gates.path() + "/bob").c_str());
    Viewer& slow = viewerFrom("127.0.0.2", slowName, "bob", "wrong", c.version);
    ASSERT_TRUE(loop.runUntil([&] { return reachedPam("bob"); }))
        << "bob's check reaching PAM: " << loop.joined();
    Viewer& quick = viewerFrom("127.0.0.3", quickName, "alice", "secret", c.version);
    expectServedAfterHandOver(loop, quick, quickName);
    EXPECT_EQ(eventOf(loop, slowName, "outcome"), "") << "bob's check is still held";
    EXPECT_FALSE(slow.closed());

    release("bob");
    ASSERT_TRUE(loop.runUntil([&] { return slow.closed() && loop.relayEnded(slowName); }))
        << "bob's refusal: " << loop.joined();
    EXPECT_THAT(slow.conn->closeReason().msg(), HasSubstr(kBadPassword));
    EXPECT_THAT(eventOf(loop, slowName, "outcome 3 "), HasSubstr(" AuthFailure 13"));
    std::remove(cop.pam().callLog().c_str());
  }
  // Two failures from bob's address, alice's successes taken back.
  const std::vector<std::string> bobs =
      sysauth::BlocklistCheck::countFiles(5301, "127.0.0.2", "bob");
  for (const std::string& count : bobs) EXPECT_EQ(countOf(count), 2) << count;
  const std::vector<std::string> alices =
      sysauth::BlocklistCheck::countFiles(5301, "127.0.0.3", "alice");
  EXPECT_EQ(countOf(alices[1]), 0);
  EXPECT_EQ(countOf(alices[2]), 0);

  // The phases that end while their check is held: carol's viewer leaves
  // (the server aborts its phase), dave's phase runs out of time. Each
  // check ends later, unheard, and counts; the co-process serves the next
  // viewer as before.
  viewerFrom("127.0.0.4", "leaving", "carol", "wrong", {3, 8});
  Viewer& late = viewerFrom("127.0.0.5", "late", "dave", "wrong", {5, 0});
  ASSERT_TRUE(loop.runUntil([&] { return reachedPam("carol") && reachedPam("dave"); }))
      << "both checks reaching PAM: " << loop.joined();
  loop.relay(4).abort();
  EXPECT_TRUE(loop.has("leaving closed aborted")) << loop.joined();
  ASSERT_TRUE(loop.runUntil([&] { return late.closed() && loop.relayEnded("late"); }))
      << "dave's time-out: " << loop.joined();
  EXPECT_THAT(eventOf(loop, "late", "outcome 3 "), HasSubstr("ConnFailed"));
  release("carol");
  release("dave");
  const std::string carols = sysauth::BlocklistCheck::countFiles(5301, "127.0.0.4", "carol")[2];
  const std::string daves = sysauth::BlocklistCheck::countFiles(5301, "127.0.0.5", "dave")[2];
  ASSERT_TRUE(loop.runUntil([&] { return countOf(carols) == 1 && countOf(daves) == 1; }))
      << "the orphaned checks' counts: " << countOf(carols) << " " << countOf(daves);
  Viewer& after = viewerFrom("127.0.0.6", "after", "alice", "secret", {3, 8});
  expectServedAfterHandOver(loop, after, "after");
}

// Method 2 through the relay: the co-process's verifier asks for the user
// name, then PAM's questions one form at a time, each step in qtmpamhelper;
// a login that fails ends only that viewer's phase.
TEST(RootCoprocessSec, ViewersAnswerPamConversationsThroughTheRelay) {
  HelperScope helper;
  Coprocess cop;
  svrtest::RelayLoop loop(cop.root->channel);
  using Answers = std::vector<std::vector<std::pair<std::string, std::string>>>;
  auto viewer = [&](const std::string& name, const Answers& answers) -> Viewer& {
    qtmserverdouble::SecOffer offer = offerOf(0, rfb::cipherSuite::kRA4_128);
    offer.verifierNames = {"InteractiveSystemAuth"};
    offer.flows = {{{2u, "InteractiveSystemAuth"}}};
    return loop.connect(name, offer, {5, 0}, [&](Viewer& v) {
      v.cb.cipherSuites = {rfb::cipherSuite::kRA4_128};
      v.cb.authMethods = {qvauth::authMethodInteractiveText};
      v.forms.answers = answers;
    });
  };
  Viewer& two =
      viewer("two", {{{"username", "twoprompts"}}, {{"msg0", "123"}}, {{"msg0", "secret"}}});
  Viewer& wrong = viewer("wrong", {{{"username", "alice"}}, {{"msg0", "wrong"}}});
  Viewer& alice = viewer("alice", {{{"username", "alice"}}, {{"msg0", "secret"}}});
  expectServedAfterHandOver(loop, alice, "alice");
  ASSERT_TRUE(loop.runUntil([&] { return two.normal() || two.closed(); }))
      << "the two-question login: " << loop.joined();
  EXPECT_TRUE(two.normal()) << two.conn->closeReason().msg();
  EXPECT_TRUE(loop.has("two outcome 2 twoprompts")) << loop.joined();
  EXPECT_EQ(two.forms.shown, (std::vector<std::string>{"username", "msg0", "msg0"}));
  ASSERT_TRUE(loop.runUntil([&] { return wrong.closed() && loop.relayEnded("wrong"); }))
      << "the failed login: " << loop.joined();
  EXPECT_THAT(wrong.conn->closeReason().msg(), HasSubstr(kBadPassword));
  EXPECT_THAT(eventOf(loop, "wrong", "outcome 3 "), HasSubstr(" AuthFailure 13"));
  EXPECT_EQ(cop.end(), 0) << "the server closed its end";
}

// The wait at the server user's blocklist cap, in a test build, for the
// co-processes started while it lives.
struct BlocklistDelay {
  explicit BlocklistDelay(const char* ms) { ::setenv("QTM_TEST_BLOCKLIST_DELAY_MS", ms, 1); }
  ~BlocklistDelay() { ::unsetenv("QTM_TEST_BLOCKLIST_DELAY_MS"); }
};

// The server user's count at its cap, as a guesser over many sources
// leaves it.
void atTheUsersCap() {
  const std::string own = sysauth::BlocklistCheck::countFiles(5301, "", "")[0];
  const std::filesystem::path folder = std::filesystem::path(own).parent_path();
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  std::ofstream(own) << std::string(sysauth::BlocklistCheck::kGlobalThreshold, ' ');
}

// At the server user's blocklist cap every step of an interactive login is
// answered late, yet only its own phase waits: the co-process's loop serves
// every other viewer meanwhile. With a long wait (a test build's) another
// viewer is asked its user name while the first still waits; with a short
// one a login goes through, each of its two steps after its wait, and a
// wrong password is refused as ever.
TEST(RootCoprocessSec, AnInteractiveStepAtTheUsersCapHoldsUpOnlyItsOwnPhase) {
  HelperScope helper;
  using Answers = std::vector<std::vector<std::pair<std::string, std::string>>>;
  auto interactive = [](svrtest::RelayLoop& loop, const char* from, const std::string& name,
                        const Answers& answers) -> Viewer& {
    qtmserverdouble::SecOffer offer = offerOf(0, rfb::cipherSuite::kRA4_128);
    offer.verifierNames = {"InteractiveSystemAuth"};
    offer.flows = {{{2u, "InteractiveSystemAuth"}}};
    offer.properties.push_back(io::Io::kPeerAddress + std::string(from));
    return loop.connect(name, offer, {5, 0}, [&](Viewer& v) {
      v.cb.cipherSuites = {rfb::cipherSuite::kRA4_128};
      v.cb.authMethods = {qvauth::authMethodInteractiveText};
      v.forms.answers = answers;
    });
  };
  const Answers alice = {{{"username", "alice"}}, {{"msg0", "secret"}}};
  {
    SCOPED_TRACE("a long wait");
    BlocklistDelay delay("60000");
    Coprocess cop;
    atTheUsersCap();
    svrtest::RelayLoop loop(cop.root->channel);
    Viewer& held = interactive(loop, "127.0.0.2", "held", alice);
    const std::string counted = sysauth::BlocklistCheck::countFiles(5301, "127.0.0.2", "alice")[2];
    ASSERT_TRUE(loop.runUntil([&] { return std::filesystem::exists(counted); }))
        << "the held viewer's user name counted: " << loop.joined();
    Viewer& other = interactive(loop, "127.0.0.3", "other", {});
    ASSERT_TRUE(loop.runUntil([&] { return !other.forms.shown.empty(); }))
        << "the other viewer asked for its user name while the first waits: " << loop.joined();
    EXPECT_EQ(held.forms.shown, std::vector<std::string>{"username"})
        << "the held answer came before its time";
    EXPECT_FALSE(held.closed());
    // Both leave: the held phase goes with its timer.
    loop.relay(0).abort();
    loop.relay(1).abort();
    EXPECT_TRUE(loop.has("held closed aborted")) << loop.joined();
    EXPECT_EQ(cop.end(), 0) << "the server closed its end";
  }
  {
    SCOPED_TRACE("a short wait");
    constexpr int kWaitMs = 300;
    BlocklistDelay delay(std::to_string(kWaitMs).c_str());
    Coprocess cop;
    atTheUsersCap();
    svrtest::RelayLoop loop(cop.root->channel);
    const auto start = std::chrono::steady_clock::now();
    Viewer& in = interactive(loop, "127.0.0.2", "in", alice);
    expectServedAfterHandOver(loop, in, "in");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * kWaitMs))
        << "each step answered after its wait";
    EXPECT_EQ(in.forms.shown, (std::vector<std::string>{"username", "msg0"}));
    Viewer& wrong =
        interactive(loop, "127.0.0.4", "wrong", {{{"username", "alice"}}, {{"msg0", "wrong"}}});
    ASSERT_TRUE(loop.runUntil([&] { return wrong.closed() && loop.relayEnded("wrong"); }))
        << "the failed login: " << loop.joined();
    EXPECT_THAT(wrong.conn->closeReason().msg(), HasSubstr(kBadPassword));
  }
}

// The server program's own PAM requests at the server user's cap: each
// reply waits on the co-process's timer while the co-process answers
// everything else, then comes.
TEST(RootCoprocessSec, AServersPamRequestAtTheUsersCapHoldsUpNothingElse) {
  HelperScope helper;
  auto request = [](const char* name) {
    rdr::MemOutStream out;
    if (std::strcmp(name, "ItcPamBegin") == 0) {
      out.writeString("alice");
      out.writeString8("en");
      out.writeString8("qtmtest");
      out.writeU8(1);
    } else {
      out.writeString8("alice");
      plat::writeObfPasswd(out, "wrong");
      out.writeString8("en");
      out.writeString8("qtmtest");
      if (std::strcmp(name, "UpcPam") == 0) out.writeU8(1);
    }
    return std::string(reinterpret_cast<const char*>(out.data()), out.length());
  };
  const struct {
    const char* request;
    const char* reply;
  } services[] = {
      {"UpcPam", "UpcPamResult"}, {"UacPam", "UacPamResult"}, {"ItcPamBegin", "ItcPamBeginResult"}};
  for (const auto& service : services) {
    SCOPED_TRACE(service.request);
    {
      BlocklistDelay delay("60000");
      Coprocess cop;
      atTheUsersCap();
      cop.root->send(service.request, request(service.request));
      ASSERT_EQ(cop.root->ask("GetPublicKey").first, "GetPublicKeyReply")
          << "the co-process answers while the request's reply waits";
      EXPECT_EQ(cop.end(), 0) << "the server closed its end";
    }
    BlocklistDelay delay("300");
    Coprocess cop;
    atTheUsersCap();
    cop.root->send(service.request, request(service.request));
    EXPECT_EQ(cop.root->ask("GetPublicKey").first, "GetPublicKeyReply");
    cop.root->channel.readMessage(nullptr);
    EXPECT_EQ(cop.root->replies.back().first, service.reply) << "the held reply, after its wait";
  }
}

TEST(RootCoprocessSec, TwoViewersInterleaveOnOneCoprocessAndAnAbortedOneIsForgotten) {
  Coprocess cop;
  svrtest::RelayLoop loop(cop.root->channel);
  // Both in their phase at once: the loop relays whichever speaks.
  Viewer& a = loop.connect("a", offerOf(13, 0), {3, 8}, [](Viewer& v) { v.cb.secTypes = {13}; });
  Viewer& b = loop.connect("b", offerOf(0, rfb::cipherSuite::kRA4_128), {5, 0},
                           [](Viewer& v) { v.cb.cipherSuites = {rfb::cipherSuite::kRA4_128}; });
  Viewer& c = loop.connect("c", offerOf(13, 0), {3, 8}, [](Viewer& v) { v.cb.secTypes = {13}; });
  // c goes away mid-phase: the relay sends the abort flag.
  ASSERT_TRUE(loop.runUntil(
      [&] { return loop.relay(2).phase() == qtmserverdouble::RelayedViewer::kRelay; }));
  loop.relay(2).abort();
  (void)c;
  expectServedAfterHandOver(loop, a, "a");
  expectServedAfterHandOver(loop, b, "b");
  // Nothing answers the aborted name any more, nor an ended one.
  for (const char* name : {"c", "a"}) {
    const auto reply = cop.root->ask(name, std::string("\0", 1));
    EXPECT_EQ(reply.first, "badMsg") << name;
    EXPECT_EQ(reply.second, std::string(1, char(1)) + name);
  }
}

// A second viewer's "SecIpc" arriving while the first is in its phase
// leaves the first on the terms of its own request: its security types,
// suites and flows.
TEST(RootCoprocessSec, EachConnectionIsHeldToItsOwnOfferWhileAnotherArrives) {
  using qtmserverdouble::SecOffer;
  constexpr uint32_t kRA4 = rfb::cipherSuite::kRA4_128;
  constexpr uint32_t kRA4ne = rfb::cipherSuite::kRA4ne_128;
  SecOffer noFlows = offerOf(0, kRA4);
  noFlows.flows.clear();
  struct Case {
    const char* name;
    rfb::Version version;
    SecOffer firstOffer;
    uint32_t firstViewerType, firstViewerSuite;
    SecOffer secondOffer;
    uint32_t secondViewerType, secondViewerSuite;
    // The outcome 3's type name of a refused viewer; null for one let in.
    const char* firstRefusal;
    const char* secondRefusal;
  } cases[] = {
      // The first's type stays acceptable once the second offers another.
      {"types", {3, 8}, offerOf(13, 0), 13, 0, offerOf(6, 0), 6, 0, nullptr, nullptr},
      // The second's weaker suite never serves the first.
      {"suites",
       {5, 0},
       offerOf(0, kRA4),
       0,
       kRA4ne,
       offerOf(0, kRA4ne),
       0,
       kRA4ne,
       "NoMatchingCipherSuites",
       nullptr},
      // The second offers no way to log in; the first keeps its own.
      {"flows", {5, 0}, offerOf(0, kRA4), 0, kRA4, noFlows, 0, kRA4, nullptr, "NoAuthMethods"},
  };
  Coprocess cop;
  svrtest::RelayLoop loop(cop.root->channel);
  size_t relays = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = std::string(c.name) + "1", second = std::string(c.name) + "2";
    auto viewerFor = [](uint32_t type, uint32_t suite) {
      return [type, suite](Viewer& v) {
        if (type) v.cb.secTypes = {type};
        if (suite) v.cb.cipherSuites = {suite};
      };
    };
    Viewer& a = loop.connect(first, c.firstOffer, c.version,
                             viewerFor(c.firstViewerType, c.firstViewerSuite));
    qtmserverdouble::RelayedViewer& relayA = loop.relay(relays++);
    // The first's bytes after its version line wait until the second's
    // "SecIpc" has gone.
    relayA.setGather(SIZE_MAX);
    ASSERT_TRUE(loop.runUntil([&] {
      return relayA.phase() == qtmserverdouble::RelayedViewer::kRelay;
    })) << "waited for the first's \"SecIpc\": "
        << loop.joined();
    Viewer& b = loop.connect(second, c.secondOffer, c.version,
                             viewerFor(c.secondViewerType, c.secondViewerSuite));
    qtmserverdouble::RelayedViewer& relayB = loop.relay(relays++);
    ASSERT_TRUE(loop.runUntil([&] {
      return relayB.phase() != qtmserverdouble::RelayedViewer::kVersion;
    })) << "waited for the second's \"SecIpc\": "
        << loop.joined();
    relayA.setGather(0);
    struct Expected {
      Viewer& viewer;
      std::string name;
      const char* refusal;
    };
    for (const Expected& e :
         {Expected{a, first, c.firstRefusal}, Expected{b, second, c.secondRefusal}}) {
      const std::string& name = e.name;
      SCOPED_TRACE(name);
      if (!e.refusal) {
        expectServedAfterHandOver(loop, e.viewer, name);
        continue;
      }
      ASSERT_TRUE(loop.runUntil([&] { return e.viewer.closed() && loop.relayEnded(name); }))
          << "waited for the viewer to be refused: " << loop.joined();
      const std::string outcome = name + " outcome 3 ";
      const std::string ending = std::string(" ") + e.refusal + " 13";
      bool refused = false;
      for (const std::string& event : loop.events)
        refused |= event.rfind(outcome, 0) == 0 && event.size() > ending.size() &&
                   event.compare(event.size() - ending.size(), ending.size(), ending) == 0;
      EXPECT_TRUE(refused) << "outcome 3 with " << e.refusal << ": " << loop.joined();
    }
  }
}

std::string bytesOf(const rdr::MemOutStream& out) {
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.length()));
}

// "SecIpc" for a connection at the version (3.8 unless given) under the
// name, with the offer.
std::string secIpcPayload(const std::string& name, const qtmserverdouble::SecOffer& offer,
                          rfb::Version version = rfb::Version(3, 8)) {
  rdr::MemOutStream out;
  out.writeU8(static_cast<uint8_t>(name.size()));
  out.writeBytes(name.data(), static_cast<int32_t>(name.size()));
  rfb::SConnection conn(nullptr);
  conn.setVersion(version);
  conn.setPeerVersion(version);
  conn.writeState(out);
  offer.write(out);
  return bytesOf(out);
}

// Outcome 3's fields: text, type name, code.
struct Closed {
  std::string text, type;
  int code = -1;
};

Closed closedOf(const std::string& outcome) {
  Closed c;
  if (outcome.size() < 4 || outcome[0] != 3) return c;
  const size_t textLen = static_cast<uint8_t>(outcome[1]);
  if (outcome.size() < 4 + textLen) return c;
  c.text = outcome.substr(2, textLen);
  const size_t typeLen = static_cast<uint8_t>(outcome[2 + textLen]);
  if (outcome.size() != 4 + textLen + typeLen) return c;
  c.type = outcome.substr(3 + textLen, typeLen);
  c.code = static_cast<uint8_t>(outcome.back());
  return c;
}

// The relay's bytes as the channel carries them, from the protocol's own
// description: "SecIpc", then messages under the connection's name.
TEST(RootCoprocessSec, TheRelaysBytesOnTheChannel) {
  Coprocess cop;
  svrtest::RootEnd& root = *cop.root;
  // The offer's part as the relay writes it: no properties; type 13 with
  // its verifier; no skipAuth types, texts or suites; one flow of one step
  // (method 1, "SystemAuth"); no skipAuth flows.
  rdr::MemOutStream offer;
  offerOf(13, 0).write(offer);
  EXPECT_EQ(hex(bytesOf(offer)),
            "00"
            "0001000d"
            "00010a" +
                hex("SystemAuth") +
                "0000"
                "0000"
                "0000"
                "0001"
                "0001"
                "0001"
                "0a" +
                hex("SystemAuth") + "0000");
  root.send("SecIpc", secIpcPayload("x", offerOf(13, 0)));
  // No new bytes: phase going on, then the offer (one type, 13).
  auto answer = root.ask("x", std::string("\0", 1));
  EXPECT_EQ(answer.first, "x");
  EXPECT_EQ(hex(answer.second), "00010d");
  // The viewer asks for type 2, which was not offered: the phase ends (a
  // failure right after the offer has no form at 3.8: nothing for the
  // viewer), then outcome 3 (reason text, type, code 3).
  answer = root.ask("x", std::string("\0\x02", 2));
  EXPECT_EQ(hex(answer.second), "01");
  root.channel.readMessage(nullptr);
  const Closed closed = closedOf(root.replies.back().second);
  EXPECT_EQ(closed.text, "Protocol error: Requested security type 2 not offered");
  EXPECT_EQ(closed.type, "ProtocolError");
  EXPECT_EQ(closed.code, 3) << hex(root.replies.back().second);
  // The phase's name is gone.
  EXPECT_EQ(root.ask("x", std::string("\0", 1)).first, "badMsg");
}

// A relayed message that overflows the connection's buffer, or one too
// short to hold the abort flag, ends that connection alone with outcome 3;
// the co-process serves the next viewer.
TEST(RootCoprocessSec, AnOversizedOrUnreadableRelayedMessageEndsOnlyThatConnection) {
  constexpr size_t kTwoMebibytes = 2 * 1024 * 1024;
  struct Case {
    const char* name;
    // The viewer's bytes after its version line, gathered by its relay
    // into one message; or, when empty, a message from the server without
    // its abort flag.
    size_t viewerBytes;
    const char* text;
    const char* type;
  } cases[] = {
      {"big", kTwoMebibytes, "MemIoStream: maxBufs exceeded", "OutStreamFull"},
      {"empty", 0, "End of message", "EndOfMsg"},
  };
  Coprocess cop;
  svrtest::RelayLoop loop(cop.root->channel);
  size_t relays = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = loop.connectRaw(c.name, offerOf(13, 0));
    qtmserverdouble::RelayedViewer& relay = loop.relay(relays++);
    relay.setGather(c.viewerBytes);
    const std::string bytes = "RFB 003.008\n" + std::string(c.viewerBytes, 'A');
    size_t sent = 0;
    ASSERT_TRUE(loop.runUntil([&] {
      while (sent < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      return sent == bytes.size() && relay.phase() != qtmserverdouble::RelayedViewer::kVersion;
    })) << "waited for the relay to take the viewer's "
        << bytes.size() << " bytes: " << sent;
    if (!c.viewerBytes) {
      cop.root->send(c.name, "");
      // The answer and the outcome go to the relay's reader of the name.
      cop.root->channel.waitForMsg(c.name);
      cop.root->channel.waitForMsg(c.name);
    }
    ASSERT_TRUE(loop.runUntil([&] {
      return relay.phase() == qtmserverdouble::RelayedViewer::kEnded;
    })) << "waited for the connection to end: "
        << loop.joined();
    const std::string outcome = std::string(c.name) + " outcome 3 " + c.text + " " + c.type + " 3";
    EXPECT_TRUE(loop.has(outcome)) << "an error, not an authentication failure: " << loop.joined();
  }
  // The co-process is still there for the next viewer.
  Viewer& next =
      loop.connect("next", offerOf(13, 0), {3, 8}, [](Viewer& v) { v.cb.secTypes = {13}; });
  expectServedAfterHandOver(loop, next, "next");
}

// A relay that gathered its first bytes into one message relays each later
// read as it comes, however short.
TEST(RootCoprocessSec, AGatheringRelayRelaysItsLaterShortReadsAsTheyCome) {
  Coprocess cop;
  svrtest::RelayLoop loop(cop.root->channel);
  const int fd = loop.connectRaw("g", offerOf(13, 0));
  qtmserverdouble::RelayedViewer& relay = loop.relay(0);
  relay.setGather(4);
  // After the version line: the choice of type 13 and three bytes of the
  // viewer's key length, gathered into one message.
  const std::string first("RFB 003.008\n\x0d\xff\xff\xff", 16);
  ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  std::string atViewer;
  ASSERT_TRUE(loop.runUntil([&] {
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) atViewer.append(buf, n);
    return atViewer.size() > 12 + 2 + 4;
  })) << "waited for the version line, the offer and the server's key: "
      << hex(atViewer);
  // The last byte of the length, alone: no key.
  ASSERT_EQ(write(fd, "\xff", 1), 1);
  ASSERT_TRUE(loop.runUntil([&] {
    return relay.phase() == qtmserverdouble::RelayedViewer::kEnded;
  })) << "waited for the one byte to reach the co-process and end the phase: "
      << loop.joined();
  EXPECT_TRUE(loop.has("g outcome 3 Protocol error: RA2 client sent no key ProtocolError 3"))
      << loop.joined();
}

// A "SecIpc" that cannot open a phase (cut short anywhere, or at a version
// without a protocol) ends that request alone: its phase's end and outcome
// 3 under its name once the name could be read, nothing before that; the
// name is not kept, and the co-process serves on.
TEST(RootCoprocessSec, ABrokenSecIpcEndsOnlyThatRequest) {
  Coprocess cop;
  svrtest::RootEnd& root = *cop.root;
  const std::string whole = secIpcPayload("cut", offerOf(13, 0));
  constexpr size_t kNameEnd = 1 + 3;
  struct Case {
    std::string payload;
    const char* text;
    const char* type;
  };
  std::vector<Case> cases;
  for (size_t n = kNameEnd; n < whole.size(); n++)
    cases.push_back({whole.substr(0, n), "End of message", "EndOfMsg"});
  cases.push_back({secIpcPayload("cut", offerOf(13, 0), rfb::Version(2, 0)),
                   "Protocol error: bad protocol version 2.0", "ProtocolError"});
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.payload));
    const auto answer = root.ask("SecIpc", c.payload);
    EXPECT_EQ(answer.first, "cut");
    EXPECT_EQ(hex(answer.second), "01") << "the phase ended at once, with nothing for a viewer";
    root.channel.readMessage(nullptr);
    EXPECT_EQ(root.replies.back().first, "cut");
    const Closed closed = closedOf(root.replies.back().second);
    EXPECT_EQ(closed.text, c.text);
    EXPECT_EQ(closed.type, c.type);
    EXPECT_EQ(closed.code, 3) << hex(root.replies.back().second);
    EXPECT_EQ(root.ask("cut", std::string("\0", 1)).first, "badMsg") << "the name is not kept";
  }
  // Without even its name (empty, or a name cut short) nothing can be
  // answered: the next request's reply is the next message.
  for (const std::string& payload : {std::string(), whole.substr(0, kNameEnd - 1)}) {
    SCOPED_TRACE(hex(payload));
    root.send("SecIpc", payload);
    EXPECT_EQ(root.ask("GetPublicKey").first, "GetPublicKeyReply");
  }
  root.send("SecIpc", whole);
  EXPECT_EQ(hex(root.ask("cut", std::string("\0", 1)).second), "00010d") << "a whole request";
  EXPECT_EQ(cop.end(), 0) << "the co-process served to the end";
}

// A connection name that no message can carry is dropped unanswered: a
// NUL byte cuts it where the channel's names end (an answer would go under
// another name, perhaps a live connection's), and the server's channel
// takes "badMsg" for its peer's report. The server's own reports, whole or
// cut, end nothing either; the co-process serves on.
TEST(RootCoprocessSec, AnUncarriableNameOrTheServersBadMsgEndsNothingElse) {
  Coprocess cop;
  svrtest::RootEnd& root = *cop.root;
  root.send("SecIpc", secIpcPayload("x", offerOf(13, 0)));
  EXPECT_EQ(hex(root.ask("x", std::string("\0", 1)).second), "00010d");
  const std::string nulInLive = secIpcPayload(std::string("x\0y", 3), offerOf(13, 0));
  const std::string nulInBadMsg = secIpcPayload(std::string("badMsg\0z", 8), offerOf(13, 0));
  for (const std::string& payload :
       {nulInLive, nulInLive.substr(0, 8), nulInBadMsg, nulInBadMsg.substr(0, 16),
        secIpcPayload("badMsg", offerOf(13, 0)),
        secIpcPayload("badMsg", offerOf(13, 0)).substr(0, 9)}) {
    SCOPED_TRACE("SecIpc " + hex(payload));
    root.send("SecIpc", payload);
    EXPECT_EQ(root.ask("GetPublicKey").first, "GetPublicKeyReply") << "nothing came before it";
  }
  for (const std::string& report : {std::string(),
                                    std::string("\x05"
                                                "ab"),
                                    std::string("\x01x"), std::string("\x01q")}) {
    SCOPED_TRACE("badMsg " + hex(report));
    root.send("badMsg", report);
    EXPECT_EQ(root.ask("GetPublicKey").first, "GetPublicKeyReply") << "nothing came before it";
  }
  // x's phase goes on where it was: type 13 brings the server's key.
  const auto key = root.ask("x", std::string("\0\x0d", 2));
  EXPECT_EQ(key.first, "x");
  ASSERT_GT(key.second.size(), 5u);
  EXPECT_EQ(hex(key.second.substr(0, 5)), "0000000400") << "phase going on, a 1024-bit key";
  root.send("SecIpc", secIpcPayload("y", offerOf(13, 0)));
  EXPECT_EQ(hex(root.ask("y", std::string("\0", 1)).second), "00010d");
  EXPECT_EQ(cop.end(), 0) << "the co-process served to the end";
}

// A "SecIpc" under a service's name would take that name's messages over:
// it is refused with outcome 3 under the name, and the service and the
// phases under way go on.
TEST(RootCoprocessSec, ASecIpcUnderAServicesNameIsRefusedAndTheServiceGoesOn) {
  Coprocess cop;
  svrtest::RootEnd& root = *cop.root;
  root.send("SecIpc", secIpcPayload("x", offerOf(13, 0)));
  EXPECT_EQ(hex(root.ask("x", std::string("\0", 1)).second), "00010d");
  for (const char* name : {"SecIpc", "GetPublicKey", "GeneratePrivateKey", "UpcPam", "UacPam"}) {
    SCOPED_TRACE(name);
    const auto answer = root.ask("SecIpc", secIpcPayload(name, offerOf(6, 0)));
    EXPECT_EQ(answer.first, name);
    EXPECT_EQ(hex(answer.second), "01") << "the phase ended at once, with nothing for a viewer";
    root.channel.readMessage(nullptr);
    EXPECT_EQ(root.replies.back().first, name);
    const Closed closed = closedOf(root.replies.back().second);
    EXPECT_EQ(closed.text, std::string("Connection name '") + name + "' is already in use");
    EXPECT_EQ(closed.type, "ProtocolError");
    EXPECT_EQ(closed.code, 3) << hex(root.replies.back().second);
  }
  // x's phase goes on where it was: type 13 brings the server's key.
  const auto key = root.ask("x", std::string("\0\x0d", 2));
  EXPECT_EQ(key.first, "x");
  ASSERT_GT(key.second.size(), 5u);
  EXPECT_EQ(hex(key.second.substr(0, 5)), "0000000400") << "phase going on, a 1024-bit key";
  root.send("x", std::string(1, '\1'));
  // The services answer as before.
  EXPECT_EQ(root.ask("GetPublicKey").first, "GetPublicKeyReply");
  EXPECT_EQ(hex(root.ask("GeneratePrivateKey").second), "00") << "the key exists";
  root.send("SecIpc", secIpcPayload("y", offerOf(13, 0)));
  EXPECT_EQ(hex(root.ask("y", std::string("\0", 1)).second), "00010d");
  EXPECT_EQ(cop.end(), 0) << "the co-process served to the end";
}

// A second "SecIpc" under the name of a connection in its phase: the
// server's side takes the refusal under that name as its connection's end,
// so the co-process ends that connection too. Nothing is left under the
// name, and a new "SecIpc" under it is served.
TEST(RootCoprocessSec, ASecIpcUnderALiveConnectionsNameEndsThatConnectionOnBothSides) {
  Coprocess cop;
  svrtest::RootEnd& root = *cop.root;
  svrtest::RelayLoop loop(root.channel);
  Viewer& first =
      loop.connect("a", offerOf(13, 0), {3, 8}, [](Viewer& v) { v.cb.secTypes = {13}; });
  qtmserverdouble::RelayedViewer& relay = loop.relay(0);
  // The viewer's choice waits in the relay: the phase stays under way.
  relay.setGather(SIZE_MAX);
  ASSERT_TRUE(loop.runUntil([&] {
    return relay.phase() == qtmserverdouble::RelayedViewer::kRelay && !relay.awaiting();
  })) << "waited for the answer to the relay's first message: "
      << loop.joined();
  root.send("SecIpc", secIpcPayload("a", offerOf(13, 0)));
  // The phase's end and its outcome go to the relay's reader of the name.
  root.channel.readMessage(nullptr);
  root.channel.readMessage(nullptr);
  EXPECT_EQ(relay.phase(), qtmserverdouble::RelayedViewer::kEnded);
  EXPECT_TRUE(loop.has("a outcome 3 Connection name 'a' is already in use ProtocolError 3"))
      << loop.joined();
  ASSERT_TRUE(loop.runUntil([&] { return first.closed(); }))
      << "waited for the first viewer to be closed: " << first.cb.joined();
  EXPECT_TRUE(root.replies.empty()) << "one end, under the name: " << root.replies.front().first;
  const auto reply = root.ask("a", std::string("\0", 1));
  EXPECT_EQ(reply.first, "badMsg") << "the co-process holds nothing for the name";
  Viewer& second =
      loop.connect("a", offerOf(13, 0), {3, 8}, [](Viewer& v) { v.cb.secTypes = {13}; });
  expectServedAfterHandOver(loop, second, "a");
  EXPECT_EQ(cop.end(), 0) << "the co-process served to the end";
}

constexpr const char* kTooManyPhases =
    "Too many connections are being authenticated at once; try again later.";

// The co-process's VmRSS in KiB.
long residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Phases that a server opens and never finishes: past the cap each
// "SecIpc" is refused under its name at once, so the co-process's memory
// stays where the cap puts it; the open phases go on, and one that ends
// makes room for the next.
TEST(RootCoprocessSec, SecIpcPastTheCapIsRefusedAndTheMemoryStaysBounded) {
  Coprocess cop;
  svrtest::RootEnd& root = *cop.root;
  const int cap = svr::maxSecurityPhasesParam().getInt();
  ASSERT_EQ(cap, 64) << "the default";
  for (int i = 0; i < cap; i++)
    root.send("SecIpc", secIpcPayload("open" + std::to_string(i), offerOf(13, 0)));
  // A phase that opens gets no answer: the wait for one ends after 10 s.
  root.channel.io()->setTimeout(10000);
  auto expectRefused = [&](const std::string& name) {
    root.send("SecIpc", secIpcPayload(name, offerOf(13, 0)));
    ASSERT_NO_THROW(root.channel.readMessage(nullptr)) << "waited 10 s for the refusal of " << name;
    EXPECT_EQ(root.replies.back().first, name);
    EXPECT_EQ(hex(root.replies.back().second), "01")
        << "the phase ended at once, with nothing for a viewer";
    ASSERT_NO_THROW(root.channel.readMessage(nullptr)) << "waited 10 s for the outcome";
    EXPECT_EQ(root.replies.back().first, name);
    const Closed closed = closedOf(root.replies.back().second);
    EXPECT_EQ(closed.text, kTooManyPhases);
    EXPECT_EQ(closed.type, "ConnFailed");
    EXPECT_EQ(closed.code, 3) << hex(root.replies.back().second);
  };
  expectRefused("first");
  const long atCap = residentKiB(cop.pid());
  constexpr int kRequests = 20000;
  for (int i = 0; i < kRequests && !HasFailure(); i++) expectRefused("x" + std::to_string(i));
  const long after = residentKiB(cop.pid());
  ASSERT_GT(atCap, 0);
  EXPECT_LT(after - atCap, 32 * 1024) << kRequests << " more requests took the co-process from "
                                      << atCap << " KiB to " << after << " KiB";
  // Every open phase is still there: its first message brings the offer.
  for (int i = 0; i < cap; i++) {
    const std::string name = "open" + std::to_string(i);
    ASSERT_EQ(hex(root.ask(name.c_str(), std::string("\0", 1)).second), "00010d") << name;
  }
  // One aborted leaves room for one more, and only one.
  root.send("open0", std::string(1, '\1'));
  root.send("SecIpc", secIpcPayload("next", offerOf(13, 0)));
  EXPECT_EQ(hex(root.ask("next", std::string("\0", 1)).second), "00010d");
  expectRefused("last");
  EXPECT_EQ(cop.end(), 0) << "the co-process served to the end";
}

// A phase that does not finish in its time is ended by the co-process,
// unasked: its end and outcome 3 under its name, and the name is free.
TEST(RootCoprocessSec, APhasePastItsTimeIsEndedUnasked) {
  svr::securityPhaseTimeoutParam().setParam("1", 10);
  struct Unset {
    ~Unset() { svr::securityPhaseTimeoutParam().unset(10); }
  } unset;
  Coprocess cop;
  svrtest::RootEnd& root = *cop.root;
  const int64_t start = plat::monotonicNow();
  root.send("SecIpc", secIpcPayload("slow", offerOf(13, 0)));
  EXPECT_EQ(hex(root.ask("slow", std::string("\0", 1)).second), "00010d");
  // The viewer says nothing more.
  root.channel.io()->setTimeout(10000);
  ASSERT_NO_THROW(root.channel.readMessage(nullptr))
      << "waited 10 s for the co-process to end the phase";
  EXPECT_GE(plat::monotonicNow() - start, plat::kTicksPerSecond) << "not before its time";
  EXPECT_EQ(root.replies.back().first, "slow");
  EXPECT_EQ(hex(root.replies.back().second), "01");
  ASSERT_NO_THROW(root.channel.readMessage(nullptr)) << "waited 10 s for the outcome";
  const Closed closed = closedOf(root.replies.back().second);
  EXPECT_EQ(closed.text, "The connection took too long to authenticate.");
  EXPECT_EQ(closed.type, "ConnFailed");
  EXPECT_EQ(closed.code, 3) << hex(root.replies.back().second);
  EXPECT_EQ(root.ask("slow", std::string("\0", 1)).first, "badMsg") << "the name is free";
  EXPECT_EQ(cop.end(), 0) << "the co-process served to the end";
}

TEST(RootCoprocessSec, GeneratesTheKeyOnceAndAnswersItsPublicHalf) {
  Coprocess cop(false);
  svrtest::RootEnd& root = *cop.root;
  EXPECT_EQ(hex(root.ask("GetPublicKey").second), "ffffffff") << "no key yet";
  auto reply = root.ask("GeneratePrivateKey");
  EXPECT_EQ(reply.first, "GeneratePrivateKeyReply");
  EXPECT_EQ(hex(reply.second), "01") << "this request started the generation";
  EXPECT_EQ(hex(root.ask("GeneratePrivateKey").second), "00") << "one generation runs already";
  std::string pub;
  const int64_t deadline = plat::monotonicNow() + 60 * plat::kTicksPerSecond;
  while (plat::monotonicNow() < deadline) {
    pub = root.ask("GetPublicKey").second;
    if (hex(pub) != "ffffffff") break;
    usleep(20000);
  }
  ASSERT_NE(hex(pub), "ffffffff") << "the key was not generated within 60 s";
  EXPECT_EQ(hex(pub.substr(0, 4)), "00000400") << "1024 bits";
  EXPECT_EQ(pub.size(), 4u + 128 + 128);
  struct stat st {};
  ASSERT_EQ(stat(cop.keyFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(hex(root.ask("GeneratePrivateKey").second), "00") << "the key exists";
  EXPECT_EQ(root.ask("GetPublicKey").second, pub);
}

TEST(RootCoprocessSec, AKeyFileNamingAnUnsetVariableEndsTheCoprocessAtTheFirstRequest) {
  Coprocess cop(false, "${QTM_TEST_SURELY_UNSET}/server.privatekey");
  cop.root->send("GetPublicKey", "");
  EXPECT_THROW(cop.root->channel.readMessage(nullptr), plat::Exception)
      << "the channel ends without a reply";
  EXPECT_EQ(cop.end(), 1);
}

}  // namespace
