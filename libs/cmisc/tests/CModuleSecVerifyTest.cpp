#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "cmisc/CModuleSecVerify.h"
#include "cmisc/Identities.h"
#include "cmisc/SecurityDlg.h"
#include "crypto/KeySignature.h"
#include "rfb/ConnClose.h"
#include "rfb/Connection.h"
#include "rfb/Security.h"
#include "vwr/CSession.h"

namespace {

using Id = std::vector<uint8_t>;
const Id kA(32, 0xA1);
const Id kB(32, 0xB2);

std::string signature(const Id& id) { return crypto::KeySignature(id.size(), id.data()).text(); }

class FakeSecurity : public rfb::Security {
 public:
  FakeSecurity(uint32_t number, bool encrypted, Id peer)
      : number_(number), encrypted_(encrypted), peer_(std::move(peer)) {}
  uint32_t getNumber() const override { return number_; }
  bool isEncrypted() const override { return encrypted_; }
  int encryptionBits() const override { return encrypted_ ? 128 : 0; }
  plat::String getName() const override { return plat::String("fake"); }
  plat::String getLevelText() const override { return plat::String(""); }
  std::vector<uint8_t> getPeerId() const override { return peer_; }

 private:
  uint32_t number_;
  bool encrypted_;
  Id peer_;
};

// Records the close instead of closing anything.
class FakeConn : public rfb::Connection {
 public:
  FakeConn() : rfb::Connection(nullptr) {}
  void close(const rfb::ConnClose& reason) override { closedWith = reason.type(); }
  std::string closedWith;
};

struct Verified : rfb::SecVerifierCallback {
  void verified() override { count++; }
  int count = 0;
};

// Prompts that record what they show and answer when the test says.
class FakeDlgs : public cmisc::SecurityDlgFactory {
 public:
  struct Dlg : cmisc::SecurityDlg {
    explicit Dlg(FakeDlgs* f) : f(f) {}
    ~Dlg() override { f->open = nullptr; }
    void show(int id, int enc, const char* sig, const char* phrase, const char* name,
              const char* extra, int) override {
      f->shown = std::to_string(id) + " " + std::to_string(enc) + " " + name + " " + extra;
      f->shownSig = sig;
      f->shownPhrase = phrase;
    }
    // Answers from inside the prompt, which its module deletes meanwhile.
    void answer(bool accepted, bool dontWarn = false) {
      f->callback->securityDlgDone(0, accepted, false, dontWarn);
    }
    FakeDlgs* f;
  };
  std::unique_ptr<cmisc::SecurityDlg> create(vwr::CSession*,
                                             cmisc::SecurityDlgCallback* cb) override {
    callback = cb;
    auto d = std::make_unique<Dlg>(this);
    open = d.get();
    return d;
  }
  cmisc::SecurityDlgCallback* callback = nullptr;
  Dlg* open = nullptr;
  std::string shown, shownSig, shownPhrase;
};

class FakeExtra : public cmisc::SecVerifierExtra {
 public:
  explicit FakeExtra(int answer) : answer_(answer) {}
  bool trustPolicy(vwr::CSession*, const Id&, int& level) override {
    if (answer_ < 0) return false;
    level = answer_;
    return true;
  }
  const char* extraText(vwr::CSession*) override { return "cloud"; }
  void trustAlways(vwr::CSession*, const Id&) override { trustedAlways++; }
  int trustedAlways = 0;

 private:
  int answer_;
};

plat::SharedPtr<vwr::ServerRec> record(const Id& stored) {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "here.test");
  rec->setField("FriendlyName", "Here");
  if (!stored.empty()) rec->setIdentity(stored.data(), static_cast<int32_t>(stored.size()));
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

struct Case {
  const char* what;
  Id stored, peer;
  bool peerElsewhere;  // the identities file gives the peer's signature to another host
  int verifyId;
  const char* idHash;  // "A": the peer kA's signature
  bool warnUnencrypted, encrypted;
  uint32_t number;
  int extra;  // -1 no opinion, else the level it gives; -2 no extra verifier
  int idStatus, encStatus;
  const char* shown;  // null: no prompt
  // The identity the identities file accepted for this host before (in
  // another process): the record's own for records that keep none.
  Id known = {};
};

TEST(CModuleSecVerify, VerificationTable) {
  const Id none;
  const Case cases[] = {
      {"known", kA, kA, false, 2, "", true, true, 5, -2, 0, 0, nullptr},
      {"new", none, kA, false, 2, "", true, true, 5, -2, 1, 0, "1 0 Here "},
      {"new, never asks", none, kA, false, 0, "", true, true, 5, -2, 1, 0, nullptr},
      {"known, always asks", kA, kA, false, 5, "", true, true, 5, -2, 5, 0, "5 0 Here "},
      {"no identity, always asks", none, none, false, 5, "", true, true, 5, -2, 5, 0, "5 0 Here "},
      {"other server", none, kA, true, 2, "", true, true, 5, -2, 2, 0, "2 0 Here "},
      {"changed", kB, kA, false, 2, "", true, true, 5, -2, 3, 0, "3 0 Here "},
      {"missing", kA, none, false, 2, "", true, false, 1, -2, 4, 1, "4 1 Here "},
      {"hash matches", kB, kA, false, 2, "A", true, true, 5, -2, 0, 0, nullptr},
      {"hash differs", none, kA, false, 2, "nope", true, true, 5, -2, 3, 0, "3 0 Here "},
      {"unencrypted warned", none, none, false, 2, "", true, false, 1, -2, 0, 1, "0 1 Here "},
      {"unencrypted silent", none, none, false, 2, "", false, false, 2, -2, 0, 0, nullptr},
      {"ard", none, none, false, 2, "", false, false, 30, -2, 6, 0, "6 0 Here "},
      {"extra accepts", none, kA, false, 2, "", true, true, 5, 0, 1, 0, nullptr},
      // What the cloud vouches for is asked about as a pre-shared identity,
      // a peer without an identity (a Beckon session's PSK) as well.
      {"extra always asks", kA, kA, false, 2, "", true, true, 5, 5, 5, 0, "5 0 Here cloud"},
      {"extra always asks, no identity", none, none, false, 2, "", true, true, 5, 5, 5, 0,
       "5 0 Here cloud"},
      {"extra always asks, new", none, kA, false, 2, "", true, true, 5, 5, 1, 0, "1 0 Here cloud"},
      {"extra no opinion", none, kA, false, 0, "", true, true, 5, -1, 1, 0, nullptr},
      {"extra accepts, unencrypted", none, none, false, 2, "", true, false, 1, 0, 0, 1,
       "0 1 Here cloud"},
      // A pin with no identity to check: anything offering such a type
      // could stand in for the pinned server, warnings on or off.
      {"hash set, type 1", none, none, false, 2, "A", false, false, 1, -2, 4, 0, "4 0 Here "},
      {"hash set, type 2", none, none, false, 2, "A", true, false, 2, -2, 4, 1, "4 1 Here "},
      {"hash set, type 30", none, none, false, 2, "A", false, false, 30, -2, 4, 0, "4 0 Here "},
      {"hash set, null suite", none, none, false, 2, "A", false, false, 0x0001, -2, 4, 0,
       "4 0 Here "},
      // The identities file speaks for records without an identity.
      {"known by host", none, kA, false, 2, "", true, true, 5, -2, 0, 0, nullptr, kA},
      {"changed since known by host", none, kA, false, 2, "", true, true, 5, -2, 3, 0, "3 0 Here ",
       kB},
      {"changed, its new key elsewhere", none, kA, true, 2, "", true, true, 5, -2, 3, 0,
       "3 0 Here ", kB},
      {"missing since known by host", none, none, false, 2, "", false, false, 1, -2, 4, 0,
       "4 0 Here ", kA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDlgs dlgs;
    cmisc::SecurityDlgFactory::install(&dlgs);
    cmisc::Identities ids;
    if (c.peerElsewhere) ids.add(signature(c.peer).c_str(), "there.test");
    if (!c.known.empty()) ids.add(signature(c.known).c_str(), "here.test");
    vwr::CSession session(nullptr, record(c.stored));
    session.config().getIntParam("VerifyId")->setInt(c.verifyId, 20);
    std::string hash = std::string(c.idHash) == "A" ? signature(kA) : c.idHash;
    session.config().getStringParam("IdHash")->setParam(hash.c_str(), 20);
    session.config().getBoolParam("WarnUnencrypted")->setInt(c.warnUnencrypted, 20);
    FakeExtra extra(c.extra);
    cmisc::CModuleSecVerify module(&session, &ids, c.extra == -2 ? nullptr : &extra);
    EXPECT_EQ(session.verifier(), &module);
    FakeSecurity sec(c.number, c.encrypted, c.peer);
    FakeConn conn;
    Verified cb;
    module.verifySecurity(conn, &sec, &cb);
    EXPECT_EQ(module.idStatus(), c.idStatus);
    EXPECT_EQ(module.encStatus(), c.encStatus);
    if (!c.shown) {
      EXPECT_EQ(dlgs.open, nullptr);
      EXPECT_EQ(cb.count, 1);
    } else {
      ASSERT_NE(dlgs.open, nullptr);
      EXPECT_EQ(dlgs.shown, c.shown);
      EXPECT_EQ(cb.count, 0);
      EXPECT_EQ(dlgs.shownSig, c.peer.empty() ? "" : signature(c.peer));
      EXPECT_EQ(dlgs.shownPhrase.empty(), c.peer.empty());
      // Accepting records a shown identity and goes on.
      dlgs.open->answer(true);
      EXPECT_EQ(dlgs.open, nullptr);
      EXPECT_EQ(cb.count, 1);
    }
    EXPECT_TRUE(conn.closedWith.empty());
    if (!c.peer.empty() && c.idStatus != 0 && c.idStatus != 5) {
      const plat::MBuf& now = session.serverRec()->identity();
      EXPECT_EQ(Id(now.data(), now.data() + now.size()), c.peer);
      if (c.verifyId == 0 || c.extra == 0 || c.shown) {
        // The host's earlier identity made way; another host accepted with
        // the same one keeps it.
        EXPECT_STREQ(ids.signatureOf("here.test"), signature(c.peer).c_str());
        if (c.peerElsewhere) EXPECT_STREQ(ids.signatureOf("there.test"), signature(c.peer).c_str());
      }
    }
    cmisc::SecurityDlgFactory::install(nullptr);
  }
}

TEST(CModuleSecVerify, RefusalClosesWithTheReasonOfWhatWasAsked) {
  struct Case {
    bool encrypted;
    Id peer;
    const char* type;
  };
  const Case cases[] = {{true, kA, "BadId"}, {false, Id(), "RefuseUnencrypted"}};
  for (const Case& c : cases) {
    FakeDlgs dlgs;
    cmisc::SecurityDlgFactory::install(&dlgs);
    vwr::CSession session(nullptr, record(Id()));
    cmisc::CModuleSecVerify module(&session, nullptr, nullptr);
    FakeSecurity sec(c.encrypted ? 5 : 1, c.encrypted, c.peer);
    FakeConn conn;
    Verified cb;
    module.verifySecurity(conn, &sec, &cb);
    ASSERT_NE(dlgs.open, nullptr);
    dlgs.open->answer(false);
    EXPECT_EQ(conn.closedWith, c.type);
    EXPECT_EQ(cb.count, 0);
    EXPECT_EQ(session.serverRec()->identity().size(), 0);
    cmisc::SecurityDlgFactory::install(nullptr);
  }
}

// The "do not warn" box of a pre-shared identity goes to its source, which
// keeps the choice; without it the answer only lets the connection go on.
TEST(CModuleSecVerify, DoNotWarnAboutAPreSharedIdentityGoesToItsSource) {
  for (bool dontWarn : {false, true}) {
    SCOPED_TRACE(dontWarn);
    FakeDlgs dlgs;
    cmisc::SecurityDlgFactory::install(&dlgs);
    vwr::CSession session(nullptr, record(Id()));
    FakeExtra extra(5);
    cmisc::CModuleSecVerify module(&session, nullptr, &extra);
    FakeSecurity sec(5, true, Id());
    FakeConn conn;
    Verified cb;
    module.verifySecurity(conn, &sec, &cb);
    ASSERT_NE(dlgs.open, nullptr);
    EXPECT_EQ(dlgs.shown, "5 0 Here cloud");
    dlgs.open->answer(true, dontWarn);
    EXPECT_EQ(cb.count, 1);
    EXPECT_EQ(extra.trustedAlways, dontWarn ? 1 : 0);
    EXPECT_TRUE(conn.closedWith.empty());
    cmisc::SecurityDlgFactory::install(nullptr);
  }
}

TEST(CModuleSecVerify, AConnectionFilesNameForTheServerIsNotTheOneAskedAbout) {
  FakeDlgs dlgs;
  cmisc::SecurityDlgFactory::install(&dlgs);
  for (bool opened : {false, true}) {
    SCOPED_TRACE(opened);
    plat::SharedPtr<vwr::ServerRec> rec = record(Id());
    if (opened) rec->setField("OpenedFile", "");
    vwr::CSession session(nullptr, rec);
    cmisc::CModuleSecVerify module(&session, nullptr, nullptr);
    FakeSecurity sec(5, true, kA);
    FakeConn conn;
    Verified cb;
    module.verifySecurity(conn, &sec, &cb);
    ASSERT_NE(dlgs.open, nullptr);
    EXPECT_EQ(dlgs.shown, opened ? "1 0 here.test " : "1 0 Here ");
    dlgs.open->answer(false);
  }
  cmisc::SecurityDlgFactory::install(nullptr);
}

TEST(CModuleSecVerify, NoFactoryClosesTheConnection) {
  vwr::CSession session(nullptr, record(Id()));
  cmisc::CModuleSecVerify module(&session, nullptr, nullptr);
  FakeSecurity sec(5, true, kA);
  FakeConn conn;
  Verified cb;
  module.verifySecurity(conn, &sec, &cb);
  EXPECT_EQ(conn.closedWith, "BadId");
  EXPECT_EQ(cb.count, 0);
}

TEST(CModuleSecVerify, ConnectionGoneWhilePendingDropsTheCallback) {
  FakeDlgs dlgs;
  cmisc::SecurityDlgFactory::install(&dlgs);
  vwr::CSession session(nullptr, record(Id()));
  cmisc::CModuleSecVerify module(&session, nullptr, nullptr);
  FakeSecurity sec(5, true, kA);
  FakeConn conn;
  Verified cb;
  module.verifySecurity(conn, &sec, &cb);
  ASSERT_NE(dlgs.open, nullptr);
  cmisc::SecurityDlgCallback* answer = dlgs.callback;
  module.connectionChanged(nullptr, false);
  EXPECT_EQ(dlgs.open, nullptr);
  EXPECT_FALSE(module.pending());
  answer->securityDlgDone(0, true, false, false);
  EXPECT_EQ(cb.count, 0);
  EXPECT_TRUE(conn.closedWith.empty());
  cmisc::SecurityDlgFactory::install(nullptr);
}

// One identity per host, also as another process finds it: the host text is
// keyed in one form, whichever way the record spells it.
TEST(CModuleSecVerify, IdentityHostIsOneTextPerServer) {
  EXPECT_EQ(cmisc::CModuleSecVerify::identityHost("here.test"), "here.test");
  EXPECT_EQ(cmisc::CModuleSecVerify::identityHost("here.test:0"), "here.test");
  EXPECT_EQ(cmisc::CModuleSecVerify::identityHost("here.test::5900"), "here.test");
  EXPECT_EQ(cmisc::CModuleSecVerify::identityHost("here.test::5901"), "here.test:1");
  EXPECT_EQ(cmisc::CModuleSecVerify::identityHost("[::1]::6000"), "[::1]::6000");
  EXPECT_EQ(cmisc::CModuleSecVerify::identityHost("hosted:abc def"), "hosted:abc def");
  EXPECT_EQ(cmisc::CModuleSecVerify::identityHost(nullptr), "");
}

std::string readFile(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

// Each host keeps the signature accepted for it last, whoever else holds
// that signature too: the file is read again as another process would.
TEST(Identities, FileKeepsEveryHostOfASignatureAndSkipsBrokenLines) {
  const plattest::ScratchDir dir;
  const std::string path = dir / "identities";
  {
    cmisc::Identities ids(path.c_str());
    EXPECT_TRUE(ids.add("sig1", "a.test"));
    EXPECT_TRUE(ids.add("sig2", "b.test"));
    EXPECT_TRUE(ids.add("sig1", "c.test"));
    EXPECT_FALSE(ids.add("sig3", "evil\nsig4=x"));
  }
  // One "signature=host" line per host: a program that keeps one host per
  // signature reads it as before.
  EXPECT_EQ(readFile(path), "sig1=a.test\nsig2=b.test\nsig1=c.test\n");
  FILE* f = std::fopen(path.c_str(), "a");
  ASSERT_NE(f, nullptr);
  std::fputs("no equals sign\n=nohost\nsig5=\n", f);
  std::fclose(f);
  cmisc::Identities again(path.c_str());
  EXPECT_EQ(again.entries().size(), 3u);
  EXPECT_STREQ(again.signatureOf("a.test"), "sig1");
  EXPECT_STREQ(again.signatureOf("c.test"), "sig1");
  EXPECT_STREQ(again.find("sig2"), "b.test");
  EXPECT_EQ(again.find("sig4"), nullptr);
  // A new signature for a host replaces its old line only.
  EXPECT_TRUE(again.add("sig6", "a.test"));
  EXPECT_STREQ(again.signatureOf("a.test"), "sig6");
  EXPECT_STREQ(again.find("sig1"), "c.test");
  EXPECT_TRUE(again.removeHost("c.test"));
  EXPECT_EQ(again.find("sig1"), nullptr);
  EXPECT_EQ(again.signatureOf("d.test"), nullptr);
  cmisc::Identities last(path.c_str());
  EXPECT_EQ(last.entries(), again.entries());
}

// Two connection processes open at once, each with the copy it read at its
// start: what one accepted survives the other's save.
TEST(Identities, TwoProcessesAcceptingAtOnceKeepBothHosts) {
  const plattest::ScratchDir dir;
  const std::string path = dir / "identities";
  cmisc::Identities first(path.c_str());
  cmisc::Identities second(path.c_str());
  EXPECT_TRUE(first.add("sigA", "a.test"));
  EXPECT_TRUE(second.add("sigB", "b.test"));
  EXPECT_TRUE(first.removeHost("nobody.test"));
  cmisc::Identities after(path.c_str());
  EXPECT_STREQ(after.signatureOf("a.test"), "sigA");
  EXPECT_STREQ(after.signatureOf("b.test"), "sigB");
  EXPECT_TRUE(second.removeHost("a.test"));
  after.load();
  EXPECT_EQ(after.signatureOf("a.test"), nullptr);
  EXPECT_STREQ(after.signatureOf("b.test"), "sigB");
}

// Files written by programs that kept one host per signature load as they are.
TEST(Identities, AnOlderFileLoads) {
  const plattest::ScratchDir dir;
  const std::string path = dir / "identities";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("sigA=srv.test:1\nsigB=other.test\n", f);
  std::fclose(f);
  cmisc::Identities ids(path.c_str());
  EXPECT_STREQ(ids.signatureOf("srv.test:1"), "sigA");
  EXPECT_STREQ(ids.signatureOf("other.test"), "sigB");
  EXPECT_STREQ(ids.find("sigA"), "srv.test:1");
  EXPECT_EQ(ids.signatureOf("srv.test"), nullptr);
}

}  // namespace
