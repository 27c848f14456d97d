// The root co-process's security service in a co-process of its own on a
// socket pair, with real PAM over the scripted module: landed viewers log
// in through the server's relay and carry on with it after the hand-over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PamStack.h"
#include "ScratchDir.h"
#include "SecIpcRig.h"
#include "StatusMenuPeer.h"
#include "crypto/PskEntries.h"
#include "crypto/RsaPrivateKeyStore.h"
#include "plat/Time.h"
#include "rdr/MemOutStream.h"
#include "rfb/CipherSuites.h"
#include "rfbsec/PskKeys.h"
#include "svr/RootCoprocess.h"
#include "svr/RootCoprocessSec.h"

namespace {

using ::testing::HasSubstr;
using svrtest::offerOf;
using svrtest::Viewer;

constexpr const char* kBadPassword =
    "Either the username was not recognised, or the password was incorrect";

std::string hex(const std::string& bytes) { return qtmserverdouble::toHex(bytes); }

// The co-process forked on a socket pair (it shares nothing with the test
// then), the server's end of the channel, PAM and a key file of its own.
class Coprocess {
 public:
  // With a key stored first unless `keyFirst` is off; `keyFile` in place of
  // the scratch folder's.
  explicit Coprocess(bool keyFirst = true, const char* keyFile = nullptr) {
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
  ASSERT_TRUE(loop.runUntil([&] { return loop.has(name + " key 61 0") && viewer.cb.has("update end"); }))
      << "the relay's update and the viewer's keys: " << loop.joined() << " / "
      << viewer.cb.joined();
  EXPECT_TRUE(loop.has(name + " key 61 1"));
  EXPECT_EQ(viewer.picture->getPixel({10, 10}) & 0xffffff,
            qtmserverdouble::RelayedViewer::kColour);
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
    ASSERT_TRUE(loop.runUntil([&] { return viewer.closed(); })) << loop.joined();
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

TEST(RootCoprocessSec, TwoViewersInterleaveOnOneCoprocessAndAnAbortedOneIsForgotten) {
  Coprocess cop;
  svrtest::RelayLoop loop(cop.root->channel);
  // Both in their phase at once: the loop relays whichever speaks.
  Viewer& a = loop.connect("a", offerOf(13, 0), {3, 8}, [](Viewer& v) { v.cb.secTypes = {13}; });
  Viewer& b = loop.connect("b", offerOf(0, rfb::cipherSuite::kRA4_128), {5, 0},
                           [](Viewer& v) { v.cb.cipherSuites = {rfb::cipherSuite::kRA4_128}; });
  Viewer& c = loop.connect("c", offerOf(13, 0), {3, 8}, [](Viewer& v) { v.cb.secTypes = {13}; });
  // c goes away mid-phase: the relay sends the abort flag.
  ASSERT_TRUE(loop.runUntil([&] { return loop.relay(2).phase() == qtmserverdouble::RelayedViewer::kRelay; }));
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

// The relay's bytes as the channel carries them, from the protocol's own
// description: "SecIpc", then messages under the connection's name.
TEST(RootCoprocessSec, TheRelaysBytesOnTheChannel) {
  Coprocess cop;
  svrtest::RootEnd& root = *cop.root;
  rdr::MemOutStream state;
  {
    rfb::SConnection conn(nullptr);
    conn.setVersion(rfb::Version(3, 8));
    conn.setPeerVersion(rfb::Version(3, 8));
    conn.writeState(state);
  }
  // The offer's part as the relay writes it: no properties; type 13 with
  // its verifier; no skipAuth types, texts or suites; one flow of one step
  // (method 1, "SystemAuth"); no skipAuth flows.
  rdr::MemOutStream offer;
  offerOf(13, 0).write(offer);
  EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(offer.data()),
                            static_cast<size_t>(offer.length()))),
            "00" "0001000d" "00010a" + hex("SystemAuth") + "0000" "0000" "0000" "0001" "0001" "0001"
            "0a" + hex("SystemAuth") + "0000");
  rdr::MemOutStream secIpc;
  secIpc.writeU8(1);
  secIpc.writeBytes("x", 1);
  secIpc.writeBytes(state.data(), state.length());
  secIpc.writeBytes(offer.data(), offer.length());
  root.send("SecIpc", std::string(reinterpret_cast<const char*>(secIpc.data()),
                                   static_cast<size_t>(secIpc.length())));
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
  const std::string outcome = root.replies.back().second;
  ASSERT_GE(outcome.size(), 3u);
  EXPECT_EQ(outcome[0], 3);
  const size_t textLen = static_cast<uint8_t>(outcome[1]);
  EXPECT_EQ(outcome.substr(2, textLen), "Protocol error: Requested security type 2 not offered");
  const size_t typeLen = static_cast<uint8_t>(outcome[2 + textLen]);
  EXPECT_EQ(outcome.substr(3 + textLen, typeLen), "ProtocolError");
  EXPECT_EQ(outcome.size(), 4 + textLen + typeLen);
  EXPECT_EQ(outcome.back(), 3);
  // The phase's name is gone.
  EXPECT_EQ(root.ask("x", std::string("\0", 1)).first, "badMsg");
}

TEST(RootCoprocessSec, TwoMebibytesInThePhaseEndOnlyThatConnection) {
  Coprocess cop;
  svrtest::RelayLoop loop(cop.root->channel);
  Viewer& first = loop.connect("big", offerOf(13, 0), {3, 8}, [](Viewer& v) { v.cb.secTypes = {13}; });
  ASSERT_TRUE(loop.runUntil(
      [&] { return loop.relay(0).phase() == qtmserverdouble::RelayedViewer::kRelay; }));
  // The relay passes on whatever the viewer sent: here 2 MiB in one message.
  std::string big(1, '\0');
  big += std::string(2 * 1024 * 1024, 'A');
  cop.root->send("big", big);
  // The answer and the outcome go to the relay's reader of the name.
  cop.root->channel.waitForMsg("big");
  cop.root->channel.waitForMsg("big");
  ASSERT_TRUE(loop.runUntil([&] { return first.closed(); })) << loop.joined();
  bool found = false;
  for (const std::string& e : loop.events)
    if (e.rfind("big outcome 3 ", 0) == 0) {
      found = true;
      EXPECT_THAT(e, ::testing::EndsWith(" 3")) << "an error, not an authentication failure";
      EXPECT_THAT(e, HasSubstr("maxBufs exceeded")) << "the connection's buffer was full";
    }
  EXPECT_TRUE(found) << loop.joined();
  // The co-process is still there for the next viewer.
  Viewer& next = loop.connect("next", offerOf(13, 0), {3, 8}, [](Viewer& v) { v.cb.secTypes = {13}; });
  expectServedAfterHandOver(loop, next, "next");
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
