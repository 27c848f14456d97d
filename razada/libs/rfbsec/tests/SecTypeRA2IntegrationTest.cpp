/*
 * Runs a real viewer connection on its event loop against scripted server ends, for the RA2
 * security types and type 30. A test starts the server script with server.run, drives the loop
 * until the viewer reaches a state, and then waits for the script. That order matters, because the
 * script blocks on bytes the viewer sends only while its loop runs, and the log the script writes
 * is read after the wait. TestVerifier and TestPrompt stand in for the session and share a flag
 * that exposes credentials asked for before the server was accepted. Many tests check what must
 * not happen: no prompt, and no byte sent, once a connection is refused, cancelled or gone.
 */
#include <gtest/gtest.h>
#include <mbedtls/aes.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "ClientDriver.h"
#include "ClientFixture.h"
#include "RecordingCallback.h"
#include "ScriptedRfbServer.h"
#include "V5ServerSuite.h"
#include "crypto/Dh.h"
#include "crypto/KeySignature.h"
#include "crypto/RsaPrivateKey.h"
#include "crypto/RsaPrivateKeyStore.h"
#include "crypto/Sha.h"
#include "plat/DString.h"
#include "qvauth/CAuthUserPasswd.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/CConnection.h"
#include "rfb/CProto.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/MsgTypes.h"
#include "rfb/PixelFormat.h"
#include "rfb/RenderingHandler.h"
#include "rfb/SecVerifier.h"
#include "rfb/Security.h"
#include "rfbsec/CSecTypeArd.h"
#include "rfbsec/CSecTypeFactoryMgr.h"
#include "rfbsec/CSecTypeRA2.h"
#include "rfbsec/SecTypeRA2.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

// Keys are made on first use and kept for the whole run, so a slot gives the same key in each
// test. The index must be 0, 1 or 2.
const crypto::RsaPrivateKey& makeKey(int which) {
  static std::unique_ptr<crypto::RsaPrivateKey> keys[3];
  if (!keys[which]) {
    keys[which] = std::make_unique<crypto::RsaPrivateKey>();
    // generateStep returns true once the key is finished, so the loop repeats until then.
    while (!keys[which]->generateStep(1024, INT64_MAX)) {
    }
  }
  return *keys[which];
}
const crypto::RsaPrivateKey& serverKey() { return makeKey(0); }
const crypto::RsaPrivateKey& viewerKey() { return makeKey(1); }
// The key that the wrong-key test decrypts with, while the server announces serverKey().
const crypto::RsaPrivateKey& otherKey() { return makeKey(2); }

// The session's credential prompt: answers at once, later (when the test
// says), or is cancelled by the user.
class TestPrompt : public qvauth::UserPasswdPrompt {
 public:
  enum Mode { kAtOnce, kLater, kCancel };
  // With kAtOnce and kCancel the callback runs inside this call, so the caller must be ready for
  // its answer before ask returns. With kLater the callback is kept for answerPending.
  void ask(qvauth::UserPasswdPromptCallback* callback, bool wantUser, bool wantPasswd) override {
    asked++;
    // Stays set once raised, so a later acceptance cannot hide a prompt that came too early.
    if (verifiedFlag && !*verifiedFlag) askedBeforeVerified = true;
    askedUser = wantUser;
    askedPasswd = wantPasswd;
    if (mode == kAtOnce)
      callback->userPasswd("alice", "secret");
    else if (mode == kCancel)
      callback->cancelled();
    else
      pending = callback;
  }
  // Counts each withdrawal but clears pending only for the callback that is waiting, so another
  // connection's prompt would stay open.
  void abandon(qvauth::UserPasswdPromptCallback* callback) override {
    if (callback == pending) pending = nullptr;
    abandoned++;
  }
  // Needs an open prompt; a null user means cancelled. The pointer is cleared before the callback
  // runs, so a new ask or an abandon made from inside it does not meet the old one.
  void answerPending(const char* user, const char* passwd) {
    qvauth::UserPasswdPromptCallback* cb = pending;
    pending = nullptr;
    if (user)
      cb->userPasswd(user, passwd);
    else
      cb->cancelled();
  }
  Mode mode = kAtOnce;
  int asked = 0;
  int abandoned = 0;
  bool askedUser = false, askedPasswd = false;
  qvauth::UserPasswdPromptCallback* pending = nullptr;
  // Set by the verifier: credentials asked before it accepted are a fault.
  bool* verifiedFlag = nullptr;
  bool askedBeforeVerified = false;
};

// The session's check of the server, as a test double: accepts at once,
// refuses (closing the connection, as the session does), or holds the
// answer until the test gives it.
class TestVerifier : public rfb::SecVerifier {
 public:
  enum Mode { kAccept, kRefuse, kDefer };
  // The peer identity is copied before the mode is looked at, so a refused or deferred server
  // leaves it behind too. Without a security object peerId keeps its old value.
  void verify(rfb::Connection& conn, rfb::SecVerifierCallback* callback) override {
    calls++;
    if (rfb::Security* sec = static_cast<rfb::CConnection&>(conn).getSecurity())
      peerId = sec->getPeerId();
    switch (mode) {
      case kAccept:
        // Set before the callback, since the prompt checks this flag and could be reached from
        // inside verified().
        accepted = true;
        callback->verified();
        break;
      case kRefuse:
        // A refusal never calls the callback; closing the connection is the whole answer.
        conn.close(rfb::ConnClose("Bad peer identity", "BadId", 3));
        break;
      case kDefer:
        pending = callback;
        break;
    }
  }
  // Valid only after a deferred verify. Flag and pointer are settled before verified() is called,
  // for the same reasons as in verify and answerPending.
  void acceptPending() {
    accepted = true;
    rfb::SecVerifierCallback* cb = pending;
    pending = nullptr;
    cb->verified();
  }
  Mode mode = kAccept;
  int calls = 0;
  bool accepted = false;
  std::vector<uint8_t> peerId;
  rfb::SecVerifierCallback* pending = nullptr;
};

using rfbsectest::MemoryKeyStore;

// Sets RsaModulusBits for one test.
class ModulusBits {
 public:
  // Setting and unsetting use the same priority, so the destructor removes exactly this value. The
  // object must exist before key generation starts and outlive it.
  explicit ModulusBits(int bits) { crypto::rsaModulusBits.setInt(bits, kPriority); }
  ~ModulusBits() { crypto::rsaModulusBits.unset(kPriority); }

 private:
  static constexpr int kPriority = 1000;
};

// One complete viewer: loop, callbacks, factories and connection. The factories hold pointers to
// verifier, keys and prompt, and the connection to cb, so the connection is declared last and is
// destroyed before them.
struct Viewer {
  rfbtest::ClientDriver driver;
  rfbtest::RecordingCallback cb;
  TestVerifier verifier;
  TestPrompt prompt;
  MemoryKeyStore keys{&viewerKey()};
  rfbsec::CSecTypeRA2Factory ra2{&verifier, &keys, &prompt};
  rfbsec::CSecTypeArdFactory ard{&verifier, &prompt};
  rfbsec::CSecTypeFactoryMgr mgr;
  std::unique_ptr<rfb::CConnection> conn;

  // A null key gives an empty store, which makes the viewer generate a key when an RA2 type needs
  // one. The argument replaces the default initialiser of keys.
  explicit Viewer(int fd, const crypto::RsaPrivateKey* key = &viewerKey()) : driver(fd), keys(key) {
    rfbtest::useEnglishTexts();
    prompt.verifiedFlag = &verifier.accepted;
    for (uint32_t n : {5u, 6u, 13u, 129u, 130u, 133u}) mgr.registerFactory(n, &ra2);
    mgr.registerFactory(30, &ard);
    cb.factory = &mgr;
    // Each script offers a single type, so this order does not decide a test; a type must be
    // listed here and registered above to be usable.
    cb.secTypes = {13, 133, 5, 129, 6, 130, 30};
    conn = std::make_unique<rfb::CConnection>(&cb);
    conn->startProtocol();
    driver.attach(*conn);
  }
  ~Viewer() { conn.reset(); }
  bool runUntil(rfb::CConnection::State state) {
    return driver.runUntil([&] { return conn->state() == state; }, 60000);
  }
};

// One length byte, then that many characters without a terminator. Length 0 gives an empty string,
// which is how a credential that was not requested arrives.
std::string readShortString(rdr::InStream& in) {
  uint8_t len = in.readU8();
  std::string s(len, '\0');
  in.copyBytes(s.data(), len);
  return s;
}

// A null failure means success and sends four zero bytes. A failure sends 1, the text length and
// the text: "Authentication failed" has 21 characters, so 4 + 4 + 21 = 29 bytes.
void securityResult(rdr::OutStream& out, const char* failure) {
  if (!failure) {
    out.writeU32(0);
  } else {
    out.writeU32(1);
    out.writeU32(static_cast<uint32_t>(std::strlen(failure)));
    out.writeBytes(failure, static_cast<int32_t>(std::strlen(failure)));
  }
  out.flush();
}

struct ServerOptions {
  // 0 asks for nothing, 1 for user and password, 2 for the password alone, 3 for the user name
  // alone.
  uint8_t requirement = 1;
  // What the received password must equal; with requirement 3 it has to be empty, because the
  // viewer then sends an empty one.
  const char* password = "secret";
  const crypto::RsaPrivateKey* key = &serverKey();
  bool corruptConfirm = false;
  // Filled with the viewer's key as the server received it.
  std::vector<uint8_t>* viewerKeyBytes = nullptr;
};

// What the server does after a successful result, on the streams the
// result went out on.
using AfterResult = std::function<void(rdr::InStream&, rdr::OutStream&)>;

// The server end of an RA2 type after the type was chosen, on the peer's raw
// streams; once the result is a success, reads ClientInit or runs `after`.
void serveRA2(Peer& peer, uint32_t number, const ServerOptions& opt, std::string* log,
              const AfterResult& after = nullptr) {
  rdr::InStream& rawIn = peer.in();
  rdr::OutStream& rawOut = peer.out();
  // The key exchange runs on the raw streams, one step after another, until both directions have
  // session keys.
  rfbsec::SecTypeRA2 ra2(number, rfbsec::SecTypeRA2::kServer, &rawIn, &rawOut, opt.key);
  while (!ra2.complete()) ra2.step();
  if (opt.viewerKeyBytes)
    opt.viewerKeyBytes->assign(ra2.peerKeyBytes().begin(), ra2.peerKeyBytes().end());
  rdr::InStream* in = ra2.sessionIn();
  rdr::OutStream* out = ra2.sessionOut();
  // The requirement byte is the first thing sent under the session keys.
  out->writeU8(opt.requirement);
  out->flush();
  const char* failure = nullptr;
  // With requirement 0 nothing is read or checked and the result is a success. Otherwise both
  // strings are read, even if one of them is empty.
  if (opt.requirement != 0) {
    std::string user = readShortString(*in);
    std::string passwd = readShortString(*in);
    *log += user + "/" + passwd;
    // Only noted here: types 13 and 133 must still change keys before the result goes out.
    if (passwd != opt.password) failure = "Authentication failed";
  }
  if (number == 13 || number == 133) {
    // in and out were fetched before this step and are used after it, so the new keys have to take
    // effect inside those same stream objects.
    ra2.sendFresh();
    ra2.receiveFresh();
    *log += " fresh";
  }
  if (number == 6 || number == 130) {
    in = &rawIn;
    // Types 6 and 130 protect the credentials but nothing after them, so the result and all that
    // follows go over the raw streams.
    out = &rawOut;
  }
  securityResult(*out, failure);
  // The viewer closes after a failure, so there is no ClientInit to read. On success, after runs
  // while ra2 still exists, which keeps its session streams usable.
  if (failure) return;
  if (after)
    after(*in, *out);
  else if (in->readU8() != 1)
    throw plat::Exception("ClientInit not shared");
}

TEST(SecTypeRA2, EveryTypeEndToEnd) {
  for (uint32_t number : {5u, 6u, 13u, 129u, 130u, 133u}) {
    SCOPED_TRACE(number);
    ScriptedRfbServer server;
    Viewer viewer(server.takeClientFd());
    std::string log;
    server.run([&](Peer& peer) {
      peer.sendVersion(3, 8);
      peer.readVersionLine();
      if (peer.offerTypes({number}) != number) throw plat::Exception("wrong type chosen");
      serveRA2(peer, number, ServerOptions(), &log);
    });
    // kInit means the viewer has read the successful result. Drive the loop before waiting, or the
    // script would wait for a viewer that is not running.
    ASSERT_TRUE(viewer.runUntil(rfb::CConnection::kInit)) << viewer.cb.joined() << server.error();
    ASSERT_TRUE(server.wait()) << server.error();
    bool fresh = number == 13 || number == 133;
    EXPECT_EQ(log, fresh ? "alice/secret fresh" : "alice/secret");
    EXPECT_EQ(viewer.prompt.asked, 1);
    EXPECT_EQ(viewer.verifier.calls, 1);
    EXPECT_FALSE(viewer.prompt.askedBeforeVerified);

    // The identity the verifier checked is the server's own signature.
    rfb::Security* sec = viewer.conn->getSecurity();
    ASSERT_NE(sec, nullptr);
    EXPECT_EQ(sec->getNumber(), number);
    // For 6 and 130 this is false although the credentials travelled encrypted: it describes the
    // session after the security phase.
    EXPECT_EQ(sec->isEncrypted(), number != 6 && number != 130);
    std::vector<uint8_t> id = viewer.verifier.peerId;
    EXPECT_EQ(id, sec->getPeerId());
    // The raw identity is turned into a signature and compared in both forms a user could be
    // shown, the text and the catchphrase.
    crypto::KeySignature shown(id.size(), id.data());
    crypto::KeySignature own = crypto::KeySignature::fromRsaKey(serverKey());
    EXPECT_STREQ(shown.text(), own.text());
    EXPECT_STREQ(shown.catchphrase().c_str(), own.catchphrase().c_str());
  }
}

// Everything after the security result travels on the streams the type
// left: ServerInit and a whole update under the session keys (after the
// rekey for 133), framed from version 4 on; plain again for the "ne" types.
TEST(SecTypeRA2, InitialisationAndUpdatesTravelOverTheSessionStreams) {
  struct Case {
    int major, minor;
    uint32_t number;
  } cases[] = {{3, 8, 133}, {4, 1, 5}, {4, 1, 130}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const rfb::PixelFormat& pf = rfb::PixelFormat::rgb888();
    // 24 by 16 pixels at 4 bytes each, 1536 bytes, matching the rectangle from (10, 20) to (34,
    // 36) used below.
    std::vector<uint8_t> image(static_cast<size_t>(24 * 16 * 4));
    // Values wrap at 256: with type 5, byte 20 is 20 * 13 + 5 = 265, stored as 9. The type number
    // shifts the pattern, so each case has its own image.
    for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<uint8_t>(i * 13 + c.number);
    ScriptedRfbServer server;
    Viewer viewer(server.takeClientFd());
    rfb::ManagedPixelBuffer pb;
    rfb::RenderingHandler target(&pb);
    viewer.cb.renderingHandler = &target;
    std::string log;
    server.run([&](Peer& peer) {
      peer.sendVersion(c.major, c.minor);
      peer.readVersionLine();
      if (peer.offerTypes({c.number}) != c.number) throw plat::Exception("wrong type chosen");
      serveRA2(peer, c.number, ServerOptions(), &log, [&](rdr::InStream& in, rdr::OutStream& out) {
        // From here the peer's own helpers read and write through the streams the security type
        // left, not the raw ones.
        peer.setSecurityStreams(&in, &out);
        peer.startFraming();
        // Version 4 sends its user agent and extension enables first.
        if (c.major >= 4)
          for (int i = 0; i < 5; i++) peer.readClientMessage();
        if (!peer.readClientInit()) throw plat::Exception("ClientInit not shared");
        peer.serverInit(320, 200, pf, "sealed desk");
        // Other client messages may come first and are dropped; the update is sent only once a
        // request has been read.
        rfbtest::ClientRecord req = peer.readClientMessage();
        while (req.type != rfb::msgTypeFramebufferUpdateRequest) req = peer.readClientMessage();
        peer.rawUpdate({{rfb::Rect(10, 20, 34, 36), image}});
      });
    });
    ASSERT_TRUE(viewer.runUntil(rfb::CConnection::kNormal)) << viewer.cb.joined() << server.error();
    EXPECT_STREQ(viewer.conn->desktopName(), "sealed desk");
    EXPECT_EQ(viewer.conn->framebuffer().width(), 320);
    // Format and size are known only after ServerInit. The buffer needs both before the loop runs
    // again, since the update is drawn into it.
    pb.setPF(viewer.conn->pixelFormat());
    pb.setSize(viewer.conn->framebuffer().size());
    static_cast<rfb::CProto*>(viewer.conn->getProto())->requestFullUpdate();
    ASSERT_TRUE(viewer.driver.runUntil([&] { return viewer.cb.has("update end"); }))
        << viewer.cb.joined() << server.error();
    std::vector<uint8_t> got(image.size());
    pb.getImage(got.data(), rfb::Rect(10, 20, 34, 36));
    EXPECT_EQ(got, image);
    EXPECT_TRUE(server.wait()) << server.error();
  }
}

TEST(SecTypeRA2, RequirementByteSelectsTheCredentials) {
  struct Case {
    uint8_t requirement;
    int asked;
    // The prompt answers with both "alice" and "secret" each time, so an empty half in the log
    // shows that the viewer left out what the server did not ask for.
    const char* log;
  } cases[] = {{0, 0, ""}, {2, 1, "/secret"}, {3, 1, "alice/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requirement);
    ScriptedRfbServer server;
    Viewer viewer(server.takeClientFd());
    std::string log;
    server.run([&](Peer& peer) {
      peer.sendVersion(3, 8);
      peer.readVersionLine();
      peer.offerTypes({5});
      ServerOptions opt;
      opt.requirement = c.requirement;
      // serveRA2 compares the password even when only the user name was requested, and then
      // receives an empty one.
      opt.password = c.requirement == 3 ? "" : "secret";
      serveRA2(peer, 5, opt, &log);
    });
    ASSERT_TRUE(viewer.runUntil(rfb::CConnection::kInit)) << viewer.cb.joined() << server.error();
    EXPECT_TRUE(server.wait()) << server.error();
    EXPECT_EQ(viewer.prompt.asked, c.asked);
    EXPECT_EQ(log, c.log);
  }
}

// A wrong password on an "r" type is reported only after the fresh-key step,
// under the new keys; on the others right after the credentials.
TEST(SecTypeRA2, WrongPasswordIsAnAuthenticationFailure) {
  for (uint32_t number : {5u, 13u, 130u, 133u}) {
    SCOPED_TRACE(number);
    ScriptedRfbServer server;
    Viewer viewer(server.takeClientFd());
    std::string log;
    server.run([&](Peer& peer) {
      peer.sendVersion(3, 8);
      peer.readVersionLine();
      peer.offerTypes({number});
      ServerOptions opt;
      // The prompt answers "secret", so the comparison in serveRA2 fails.
      opt.password = "other";
      serveRA2(peer, number, opt, &log);
    });
    EXPECT_TRUE(viewer.runUntil(rfb::CConnection::kClosed)) << viewer.cb.joined();
    EXPECT_TRUE(server.wait()) << server.error();
    bool fresh = number == 13 || number == 133;
    // "fresh" in the log proves that the key change still took place before the failure was
    // reported.
    EXPECT_EQ(log, fresh ? "alice/secret fresh" : "alice/secret");
    EXPECT_STREQ(viewer.conn->closeReason().type(), "AuthFailure");
  }
}

// The server end up to its credential request; then it reports whatever
// the client sends under the session keys before it goes away.
void serveUntilCredentials(Peer& peer, uint32_t number, std::string* log) {
  peer.sendVersion(3, 8);
  peer.readVersionLine();
  peer.offerTypes({number});
  // The key exchange stays outside the try below, so a failure in it shows up as a server error
  // and cannot pass for the expected "end".
  rfbsec::SecTypeRA2 ra2(number, rfbsec::SecTypeRA2::kServer, &peer.in(), &peer.out(),
                         &serverKey());
  while (!ra2.complete()) ra2.step();
  // The viewer may be gone already: a reset or a broken pipe is an end too.
  try {
    // Asks for user and password, which gives the viewer every reason to send something if it
    // wrongly goes on.
    ra2.sessionOut()->writeU8(1);
    ra2.sessionOut()->flush();
    uint8_t b = ra2.sessionIn()->readU8();
    *log += plat::strFormat("received %d", b).c_str();
  } catch (const plat::Exception&) {
    *log += "end";
  }
}

// A refusal by the session, or no session check at all, ends the connection
// with nothing sent after the key exchange.
TEST(SecTypeRA2, UnverifiedServerNeverGetsCredentials) {
  struct Case {
    bool withVerifier;
    const char* closeType;
  } cases[] = {{true, "BadId"}, {false, "NoSecVerifier"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closeType);
    ScriptedRfbServer server;
    std::string log;
    {
      Viewer viewer(server.takeClientFd());
      viewer.verifier.mode = TestVerifier::kRefuse;
      rfbsec::CSecTypeRA2Factory unverified{nullptr, &viewer.keys, &viewer.prompt};
      // Replaces the factory for 129 alone, and before the loop runs, so the connection finds the
      // one without a verifier when the type is chosen.
      if (!c.withVerifier) viewer.mgr.registerFactory(129, &unverified);
      server.run([&](Peer& peer) { serveUntilCredentials(peer, 129, &log); });
      EXPECT_TRUE(viewer.runUntil(rfb::CConnection::kClosed)) << viewer.cb.joined();
      EXPECT_STREQ(viewer.conn->closeReason().type(), c.closeType);
      // In the second case the refusing verifier is never reached: the missing check closes the
      // connection by itself.
      EXPECT_EQ(viewer.verifier.calls, c.withVerifier ? 1 : 0);
      EXPECT_EQ(viewer.prompt.asked, 0);
    }
    // The viewer's end is closed now.
    EXPECT_TRUE(server.wait()) << server.error();
    EXPECT_EQ(log, "end");
  }
}

// The session may answer later, from the loop: until then the connection
// is suspended and the server's credential request waits in the buffer.
TEST(SecTypeRA2, VerifierMayAcceptLaterOnTheLoop) {
  ScriptedRfbServer server;
  Viewer viewer(server.takeClientFd());
  viewer.verifier.mode = TestVerifier::kDefer;
  std::string log;
  server.run([&](Peer& peer) {
    peer.sendVersion(3, 8);
    peer.readVersionLine();
    peer.offerTypes({133});
    serveRA2(peer, 133, ServerOptions(), &log);
  });
  // The script cannot finish yet, so the loop runs until the verifier holds the callback, not
  // until a connection state.
  ASSERT_TRUE(viewer.driver.runUntil([&] { return viewer.verifier.pending != nullptr; }, 60000))
      << viewer.cb.joined() << server.error();
  EXPECT_TRUE(viewer.conn->msgsSuspended());
  // Some turns of the loop with the answer outstanding.
  viewer.driver.runUntil([] { return false; }, 500);
  EXPECT_EQ(viewer.prompt.asked, 0);
  EXPECT_EQ(viewer.conn->state(), rfb::CConnection::kSecurity);

  viewer.verifier.acceptPending();
  // Accepting only resumes the connection. The waiting credential request is read when the loop
  // turns again, so nobody has been asked at this point.
  EXPECT_EQ(viewer.prompt.asked, 0);
  ASSERT_TRUE(viewer.runUntil(rfb::CConnection::kInit)) << viewer.cb.joined() << server.error();
  EXPECT_TRUE(server.wait()) << server.error();
  EXPECT_EQ(viewer.prompt.asked, 1);
  EXPECT_FALSE(viewer.prompt.askedBeforeVerified);
  EXPECT_EQ(log, "alice/secret fresh");
}

// The user answers the prompt later, from the loop; the credentials then
// leave on the next turn.
TEST(SecTypeRA2, PromptMayAnswerLaterOnTheLoop) {
  ScriptedRfbServer server;
  Viewer viewer(server.takeClientFd());
  viewer.prompt.mode = TestPrompt::kLater;
  std::string log;
  server.run([&](Peer& peer) {
    peer.sendVersion(3, 8);
    peer.readVersionLine();
    peer.offerTypes({5});
    serveRA2(peer, 5, ServerOptions(), &log);
  });
  ASSERT_TRUE(viewer.driver.runUntil([&] { return viewer.prompt.pending != nullptr; }, 60000))
      << viewer.cb.joined() << server.error();
  // Suspended while the user thinks, so nothing further from the server is processed before the
  // answer.
  EXPECT_TRUE(viewer.conn->msgsSuspended());
  viewer.driver.runUntil([] { return false; }, 300);
  EXPECT_EQ(viewer.conn->state(), rfb::CConnection::kSecurity);

  viewer.prompt.answerPending("alice", "secret");
  ASSERT_TRUE(viewer.runUntil(rfb::CConnection::kInit)) << viewer.cb.joined() << server.error();
  EXPECT_TRUE(server.wait()) << server.error();
  EXPECT_EQ(log, "alice/secret");
  // Checked while the connection is still alive: a prompt that was answered must not be withdrawn
  // afterwards.
  EXPECT_EQ(viewer.prompt.abandoned, 0);
}

// A cancelled prompt, at once or later, ends the connection with nothing
// sent; a connection that goes away while the prompt is open withdraws it.
TEST(SecTypeRA2, CancelledOrAbandonedPromptSendsNothing) {
  for (TestPrompt::Mode mode : {TestPrompt::kCancel, TestPrompt::kLater}) {
    SCOPED_TRACE(mode);
    ScriptedRfbServer server;
    std::string log;
    {
      // The inner scope ends the viewer before server.wait(), so the script's blocked read comes
      // to an end.
      Viewer viewer(server.takeClientFd());
      viewer.prompt.mode = mode;
      server.run([&](Peer& peer) { serveUntilCredentials(peer, 13, &log); });
      if (mode == TestPrompt::kCancel) {
        EXPECT_TRUE(viewer.runUntil(rfb::CConnection::kClosed)) << viewer.cb.joined();
        EXPECT_STREQ(viewer.conn->closeReason().type(), "AuthCancelled");
      } else {
        ASSERT_TRUE(
            viewer.driver.runUntil([&] { return viewer.prompt.pending != nullptr; }, 60000));
        // The driver has to let go of the connection before it is destroyed, or the loop would be
        // left with a dangling one.
        viewer.driver.detach();
        viewer.conn.reset();
        // Destroying the connection withdrew the open prompt, so a late answer has no callback
        // left to reach.
        EXPECT_EQ(viewer.prompt.abandoned, 1);
        EXPECT_EQ(viewer.prompt.pending, nullptr);
      }
      EXPECT_EQ(viewer.prompt.asked, 1);
    }
    EXPECT_TRUE(server.wait()) << server.error();
    EXPECT_EQ(log, "end");
  }
}

// A viewer without a key yet waits while one is generated on the loop, then
// uses it.
TEST(SecTypeRA2, ViewerKeyBeingGeneratedIsWaitedFor) {
  // A small modulus keeps generation short. It is declared ahead of the viewer, so it is in force
  // when generation begins and is removed last.
  ModulusBits bits(1024);
  ScriptedRfbServer server(ScriptedRfbServer::Transport::SocketPair, 120000);
  Viewer viewer(server.takeClientFd(), nullptr);
  std::string log;
  std::vector<uint8_t> received;
  server.run([&](Peer& peer) {
    peer.sendVersion(3, 8);
    peer.readVersionLine();
    peer.offerTypes({129});
    ServerOptions opt;
    opt.viewerKeyBytes = &received;
    serveRA2(peer, 129, opt, &log);
  });
  // Generation starts only when the chosen type asks the store for a key, so the loop must first
  // get through the version and type exchange.
  ASSERT_TRUE(viewer.driver.runUntil([&] { return viewer.keys.generatingNow(); }, 60000))
      << viewer.cb.joined() << server.error();
  EXPECT_TRUE(viewer.conn->msgsSuspended());
  // Waits through the driver with a longer limit than Viewer::runUntil has, because the key is
  // generated on this same loop.
  ASSERT_TRUE(viewer.driver.runUntil(
      [&] { return viewer.conn->state() == rfb::CConnection::kInit; }, 120000))
      << viewer.cb.joined() << server.error();
  EXPECT_TRUE(server.wait()) << server.error();
  EXPECT_EQ(log, "alice/secret");
  ASSERT_NE(viewer.keys.stored(), nullptr);
  // Compares the key the server received with the one now stored, which shows that the generated
  // key was both kept and used.
  crypto::KeySignature sent(received.size(), received.data());
  crypto::KeySignature own = crypto::KeySignature::fromRsaKey(*viewer.keys.stored());
  EXPECT_STREQ(sent.text(), own.text());
}

// A connection that goes away while the key is generated withdraws its
// request: the finished key reaches nobody that is gone.
TEST(SecTypeRA2, ConnectionGoneWhileTheKeyIsGeneratedWithdrawsItsRequest) {
  ModulusBits bits(1024);
  ScriptedRfbServer server;
  std::string log;
  {
    Viewer viewer(server.takeClientFd(), nullptr);
    server.run([&](Peer& peer) {
      peer.sendVersion(3, 8);
      peer.readVersionLine();
      peer.offerTypes({5});
      try {
        // The script sends nothing after the type, so a byte arriving here would mean that the
        // viewer began the exchange without having a key.
        peer.in().readU8();
        log = "received";
      } catch (const plat::Exception&) {
        log = "end";
      }
    });
    ASSERT_TRUE(viewer.driver.runUntil([&] { return viewer.keys.generatingNow(); }, 60000))
        << viewer.cb.joined();
    viewer.driver.detach();
    viewer.conn.reset();
    // Generation belongs to the store, so it goes on without the connection. If the request were
    // still registered, the finished key would be delivered to a destroyed object during this run.
    ASSERT_TRUE(viewer.driver.runUntil([&] { return !viewer.keys.generatingNow(); }, 120000));
    // The key is kept although nobody waits for it, so a later connection can use it.
    EXPECT_NE(viewer.keys.stored(), nullptr);
  }
  EXPECT_TRUE(server.wait()) << server.error();
  EXPECT_EQ(log, "end");
}

TEST(SecTypeRA2, ServerWithTheWrongKeyFailsTheKeyExchange) {
  ScriptedRfbServer server;
  Viewer viewer(server.takeClientFd());
  server.run([&](Peer& peer) {
    peer.sendVersion(3, 8);
    peer.readVersionLine();
    peer.offerTypes({5});
    // The server announces one key but holds another.
    serverKey().writePublic(peer.out(), false);
    peer.out().flush();
    crypto::RsaKey viewerPublic;
    // readPublic returns false while bytes are still missing, so it is repeated until the viewer's
    // whole key is in.
    while (!viewerPublic.readPublic(peer.in(), false)) {
    }
    plat::MBuf nonce;
    bool decrypted = false;
    // A false return and an exception both count as failed decryption. Success would mean that the
    // test no longer uses a wrong key, so it is reported as a server error.
    try {
      decrypted = const_cast<crypto::RsaPrivateKey&>(otherKey()).decryptOaep(peer.in(), nonce, 256);
    } catch (const plat::Exception&) {
    }
    if (decrypted) throw plat::Exception("the wrong key decrypted the nonce");
    // Without the nonce the server cannot go on, so it hangs up and the viewer sees the exchange
    // end unfinished.
    peer.drop();
  });
  EXPECT_TRUE(viewer.runUntil(rfb::CConnection::kClosed)) << viewer.cb.joined();
  EXPECT_TRUE(server.wait()) << server.error();
  EXPECT_EQ(viewer.prompt.asked, 0);
  // The session is not even asked about a server that has not completed the key exchange, however
  // genuine the announced key looks.
  EXPECT_EQ(viewer.verifier.calls, 0);
}

// Its size, 32 bytes, is the length sent on the wire and the size of the client's public value
// read back.
const uint8_t kArdPrime[32] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,
                               0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xff, 0x7f};

// Type 30 against a server end written from the wire form alone.
TEST(SecTypeArd, CredentialsTravelUnderTheSharedKey) {
  ScriptedRfbServer server;
  Viewer viewer(server.takeClientFd());
  std::string user, passwd;
  server.run([&](Peer& peer) {
    peer.sendVersion(3, 8);
    peer.readVersionLine();
    peer.offerTypes({30});
    crypto::Dh dh;
    dh.generate(2, sizeof kArdPrime, kArdPrime);
    rdr::OutStream& out = peer.out();
    // Wire order: generator, length, prime, then the server's public value. The generator must be
    // the 2 given to generate above, or the two ends compute different secrets.
    out.writeU16(2);
    out.writeU16(sizeof kArdPrime);
    out.writeBytes(kArdPrime, sizeof kArdPrime);
    out.writeBytes(dh.publicValue().data(), dh.publicValue().size());
    out.flush();
    // The reply is 128 bytes of ciphertext followed by the client's public value. The key depends
    // on that second part, so both are read before anything is decrypted.
    uint8_t sealed[128], clientPublic[sizeof kArdPrime];
    peer.in().copyBytes(sealed, sizeof sealed);
    peer.in().copyBytes(clientPublic, sizeof clientPublic);
    plat::MBuf secret;
    dh.computeSecret(sizeof clientPublic, clientPublic, secret);
    uint8_t key[16];
    // The 16-byte MD5 of the shared secret serves directly as the AES-128 key.
    crypto::Md5 md5;
    md5.update(static_cast<size_t>(secret.size()), secret.data());
    md5.final(key, sizeof key);
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    mbedtls_aes_setkey_dec(&aes, key, 128);
    uint8_t plain[128];
    // ECB treats each 16-byte block on its own, so the 128 bytes are eight independent calls.
    for (int i = 0; i < 128; i += 16)
      mbedtls_aes_crypt_ecb(&aes, MBEDTLS_AES_DECRYPT, sealed + i, plain + i);
    mbedtls_aes_free(&aes);
    // The plaintext is two 64-byte fields, the user at 0 and the password at 64, each read up to
    // its NUL.
    user = reinterpret_cast<const char*>(plain);
    passwd = reinterpret_cast<const char*>(plain + 64);
    // This type leaves the raw streams in use, so the result goes out in clear.
    securityResult(out, nullptr);
    peer.in().readU8();
  });
  ASSERT_TRUE(viewer.runUntil(rfb::CConnection::kInit)) << viewer.cb.joined() << server.error();
  EXPECT_TRUE(server.wait()) << server.error();
  EXPECT_EQ(user, "alice");
  EXPECT_EQ(passwd, "secret");
  // The server has no key to show: the session is asked all the same.
  EXPECT_EQ(viewer.verifier.calls, 1);
  EXPECT_TRUE(viewer.verifier.peerId.empty());
  EXPECT_FALSE(viewer.prompt.askedBeforeVerified);
}

TEST(SecTypeArd, RefusedServerGetsNoCredentials) {
  ScriptedRfbServer server;
  std::string log;
  {
    Viewer viewer(server.takeClientFd());
    viewer.verifier.mode = TestVerifier::kRefuse;
    server.run([&](Peer& peer) {
      peer.sendVersion(3, 8);
      peer.readVersionLine();
      peer.offerTypes({30});
      crypto::Dh dh;
      dh.generate(2, sizeof kArdPrime, kArdPrime);
      // The parameters are complete and valid, so the refusal comes from the verifier and not from
      // a parse error.
      peer.out().writeU16(2);
      peer.out().writeU16(sizeof kArdPrime);
      peer.out().writeBytes(kArdPrime, sizeof kArdPrime);
      peer.out().writeBytes(dh.publicValue().data(), dh.publicValue().size());
      peer.out().flush();
      try {
        // Blocks until the viewer sends something or closes; the sealed credentials would be the
        // first bytes to arrive here.
        peer.in().readU8();
        log = "received";
      } catch (const plat::Exception&) {
        log = "end";
      }
    });
    EXPECT_TRUE(viewer.runUntil(rfb::CConnection::kClosed)) << viewer.cb.joined();
    EXPECT_STREQ(viewer.conn->closeReason().type(), "BadId");
    EXPECT_EQ(viewer.prompt.asked, 0);
  }
  EXPECT_TRUE(server.wait()) << server.error();
  EXPECT_EQ(log, "end");
}

TEST(SecTypeArd, ParametersOutOfBoundsAreRefused) {
  ScriptedRfbServer server;
  Viewer viewer(server.takeClientFd());
  server.run([&](Peer& peer) {
    peer.sendVersion(3, 8);
    peer.readVersionLine();
    peer.offerTypes({30});
    peer.out().writeU16(2);
    // Announces a 4096-byte prime and sends none of it, so the viewer has just this length to
    // judge by.
    peer.out().writeU16(4096);
    peer.out().flush();
  });
  EXPECT_TRUE(viewer.runUntil(rfb::CConnection::kClosed)) << viewer.cb.joined();
  server.wait();
  EXPECT_EQ(viewer.prompt.asked, 0);
  // Zero calls: the parameters are turned down before the session is asked about the server.
  EXPECT_EQ(viewer.verifier.calls, 0);
}

}  // namespace
