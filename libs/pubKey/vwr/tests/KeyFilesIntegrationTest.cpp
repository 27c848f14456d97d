// The profile's key files: identities made by openssl at test time, what
// the store offers, lists and matches, the key file's password through the
// PIN dialog, and each signature checked with OpenSSL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ScratchDir.h"
#include "SoftHsmFixture.h"
#include "StoreChecks.h"
#include "TestLocales.h"
#include "pubKey/CertificateUsername.h"
#include "pubKey/vwr/unix/AuthkeyStoreFiles.h"

namespace {

using pkcs11test::run;
using storetest::Method;
using storetest::PinScript;
using storetest::verify;

// The store reads only the authkeys folder inside the test's scratch folder. The raw keys and the
// DER certificates used for checking lie one level up, where the store does not look.
class KeyFiles : public ::testing::Test {
 public:
  void SetUp() override {
    folder_ = dir_.path() + "/authkeys";
    run("mkdir -p " + folder_);
    pubKey::certificateUsernameParam().setParam("cn", 100);
    pubKey::setAuthkeyPinDlgFactory(&pins_);
  }
  // Both settings outlive the fixture. The factory pointer has to be cleared because pins_ is
  // destroyed with the test.
  void TearDown() override {
    pubKey::setAuthkeyPinDlgFactory(nullptr);
    pubKey::certificateUsernameParam().setParam("upn,email,uid", 100);
  }
  // An identity in the folder: the certificate and its PKCS #8 key in one
  // PEM file, or with `password` the key encrypted (PBES2, AES-256-CBC) in
  // "<name>.key"; its certificate in DER beside the folder for the checks.
  void identity(const std::string& name, const std::string& newkey, const std::string& ext,
                const std::string& password = "") {
    const std::string base = dir_.path() + "/" + name;
    // newkey goes into the command as it is, so it can carry options of its own, as in "ec
    // -pkeyopt ec_paramgen_curve:P-256". The common name is the file's name, which find() relies
    // on.
    run("openssl req -x509 -nodes -days 2 -newkey " + newkey + " -keyout " + base + ".raw -out " +
        base + ".crt -subj /CN=" + name + (ext.empty() ? "" : " -addext " + ext));
    run("openssl x509 -in " + base + ".crt -outform DER -out " + base + ".der");
    if (password.empty()) {
      run("openssl pkcs8 -topk8 -nocrypt -in " + base + ".raw -out " + base + ".p8");
      // The certificate comes first and the key last; the test of broken folders cuts the text on
      // that assumption.
      run("cat " + base + ".crt " + base + ".p8 > " + folder_ + "/" + name + ".pem");
    } else {
      run("openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:" + password + " -in " + base +
          ".raw -out " + folder_ + "/" + name + ".key");
      // The certificate stays in clear, so the key can be offered before any password is asked
      // for.
      run("cp " + base + ".crt " + folder_ + "/" + name + ".pem");
    }
    // Resets the mode of every file in the folder, so a test that wants a loosely protected key
    // has to change it after its last identity() or pkcs12() call.
    run("chmod 600 " + folder_ + "/*");
  }
  // A PKCS #12 file from a fresh identity; `certpbe` "NONE" leaves the
  // certificate readable without the password.
  void pkcs12(const std::string& name, const std::string& password, const std::string& certpbe) {
    const std::string base = dir_.path() + "/" + name;
    run("openssl req -x509 -nodes -days 2 -newkey rsa:2048 -keyout " + base + ".raw -out " + base +
        ".crt -subj /CN=" + name);
    run("openssl x509 -in " + base + ".crt -outform DER -out " + base + ".der");
    // An empty password still passes "pass:", which openssl takes as the empty password instead of
    // asking for one. An empty certpbe leaves the certificate's encryption to openssl's default.
    run("openssl pkcs12 -export -in " + base + ".crt -inkey " + base + ".raw -out " + folder_ +
        "/" + name + ".p12 -passout pass:" + password +
        (certpbe.empty() ? "" : " -certpbe " + certpbe));
    run("chmod 600 " + folder_ + "/*");
  }
  std::string der(const std::string& name) const { return dir_.path() + "/" + name + ".der"; }
  // The user names offered, one for each identity: a key is offered under more than one form of
  // hash, and only form 1 is counted. Sorted, since the order in which a folder is read is not
  // fixed.
  std::vector<std::string> offered(pubKey::AuthkeyStoreFiles& store) {
    pubKey::KeyHashList keys;
    store.discoverKeys("dflt", keys);
    std::vector<std::string> users;
    for (const auto& h : keys)
      if (h->form() == 1) users.push_back(h->username.c_str());
    std::sort(users.begin(), users.end());
    return users;
  }
  // Plays the server's part: takes the hashes of the key whose certificate name is `name`, puts
  // `user` in place of that name, and asks the store for the identity. Null when the store matches
  // nothing.
  pubKey::AuthkeyIdentityPtr find(pubKey::AuthkeyStoreFiles& store, const std::string& name,
                                  const std::string& user = "jdoe") {
    pubKey::KeyHashList keys;
    // The server names every key in the folder, whatever its usage.
    pubKey::AuthkeyStoreFiles all(nullptr, folder_.c_str());
    all.discoverKeys("dflt", keys);
    pubKey::KeyHashList requested;
    // Every form of the key's hash is copied, so the store may match by either digest.
    for (const auto& h : keys) {
      if (std::string(h->username.c_str()) != name) continue;
      auto* r = new pubKey::KeyHash();
      r->pubkeySha256.assign(h->pubkeySha256);
      r->spkiSha1.assign(h->spkiSha1);
      r->username = plat::String(user.c_str());
      requested.push_back(pubKey::KeyHashPtr(r));
    }
    pubKey::AuthkeyIdentityList found;
    store.findIdentities(requested, found);
    return found.empty() ? pubKey::AuthkeyIdentityPtr() : found[0];
  }

  plattest::ScratchDir dir_;
  std::string folder_;
  PinScript pins_;
  // The tests compare messages word for word, so the language is pinned to English.
  loctest::LocaleParamScope english_{"en"};
};

// Each row gives the signature types the server takes and the one the store must choose: for RSA,
// {1, 2, 3} gives 2 and {3} gives 3. P-224 fits none of the ECDSA types, even when the server
// takes all three.
TEST_F(KeyFiles, EveryKindSignsWithTheTypeTheServerTakes) {
  identity("rsa", "rsa:2048", "extendedKeyUsage=clientAuth");
  identity("p256", "ec -pkeyopt ec_paramgen_curve:P-256", "");
  identity("p384", "ec -pkeyopt ec_paramgen_curve:P-384", "");
  identity("p521", "ec -pkeyopt ec_paramgen_curve:P-521", "");
  identity("p224", "ec -pkeyopt ec_paramgen_curve:P-224", "");
  struct Case {
    const char* name;
    std::set<int32_t> server;
    int32_t type;  // 0: "Unsupported curve"
  } cases[] = {
      {"rsa", {1, 2, 3}, 2}, {"rsa", {3}, 3},  {"p256", {4}, 4},
      {"p384", {5}, 5},      {"p521", {6}, 6}, {"p224", {4, 5, 6}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.server.size()));
    // A new store for each row, so nothing an earlier row loaded can carry over.
    pubKey::AuthkeyStoreFiles store(nullptr, folder_.c_str());
    pubKey::AuthkeyIdentityPtr id = find(store, c.name);
    ASSERT_TRUE(id.get());
    EXPECT_EQ(std::string(id->name.c_str()),
              std::string(c.name) + " (username \"jdoe\", in \"" + c.name + ".pem\" Keychain)");
    Method m(c.server);
    if (!c.type) {
      // The refusal comes as an exception out of useIdentity, not as a report to the method.
      try {
        store.useIdentity(id, &m);
        FAIL() << "signed on P-224";
      } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.msg(), "Unsupported curve");
      }
      continue;
    }
    store.useIdentity(id, &m);
    // A key without a password is signed with before useIdentity returns, so the one report is
    // already there.
    ASSERT_EQ(m.reports, 1);
    EXPECT_EQ(m.type, c.type);
    EXPECT_EQ(m.user, "jdoe");
    EXPECT_TRUE(verify(der(c.name), m.type, m.data(), m.signature))
        << m.signature.size() << " bytes";
    // ECDSA signatures are r and s side by side, each padded to the curve's size: 2 * 32 = 64 for
    // P-256, 2 * 48 = 96 for P-384, and 2 * 66 = 132 for P-521, whose 521 bits need 66 bytes. A
    // DER signature would vary in length.
    if (c.type >= 4) EXPECT_EQ(m.signature.size(), c.type == 4 ? 64u : c.type == 5 ? 96u : 132u);
  }
  EXPECT_TRUE(pins_.events.empty()) << "no password for a plain key";
}

// An extended key usage that lacks clientAuth rules a certificate out. One with no such extension
// is accepted, as the elliptic curve keys of the test above show.
TEST_F(KeyFiles, AServerOnlyCertificateIsNeitherOfferedListedNorMatched) {
  identity("client", "rsa:2048", "extendedKeyUsage=clientAuth");
  identity("serveronly", "rsa:2048", "extendedKeyUsage=serverAuth");
  identity("codesign", "ec -pkeyopt ec_paramgen_curve:P-256", "extendedKeyUsage=codeSigning");
  pubKey::AuthkeyStoreFiles store(nullptr, folder_.c_str());
  EXPECT_EQ(offered(store), (std::vector<std::string>{"client"}));
  std::vector<pubKey::AuthkeyListEntry> entries;
  store.listKeys(entries);
  EXPECT_EQ(entries.size(), 1u);
  // A server that names the server-only key by its hash gets nothing.
  pubKey::KeyHashList requested;
  // Discovery leaves these two out, so find() could not name them; their hashes are made straight
  // from the certificate files.
  for (const char* name : {"serveronly", "codesign"}) {
    pubKey::AuthPublicKey key;
    std::ifstream in(dir_.path() + "/" + name + ".crt");
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto certs = ssl::SslCertificate::readPemList(pem.size(), pem.data());
    ASSERT_EQ(certs.size(), 1u);
    ASSERT_TRUE(key.setFromCertificateKey(*certs[0]));
    pubKey::addKeyHashes(key, requested, "jdoe", nullptr);
  }
  pubKey::AuthkeyIdentityList found;
  store.findIdentities(requested, found);
  EXPECT_TRUE(found.empty());
  // The same store still finds the client key, so the empty answer above comes from the usage and
  // not from matching that finds nothing at all.
  EXPECT_TRUE(find(store, "client").get());
}

TEST_F(KeyFiles, EmptyMissingCorruptTruncatedAndOversizedFolders) {
  {
    pubKey::AuthkeyStoreFiles empty(nullptr, folder_.c_str());
    EXPECT_TRUE(offered(empty).empty());
    // A folder that does not exist counts as an empty one and raises no exception.
    pubKey::AuthkeyStoreFiles missing(nullptr, (folder_ + "/none").c_str());
    EXPECT_TRUE(offered(missing).empty());
    std::vector<pubKey::AuthkeyListEntry> entries;
    missing.listKeys(entries);
    EXPECT_TRUE(entries.empty());
  }
  identity("good", "ec -pkeyopt ec_paramgen_curve:P-256", "");
  const std::string good = folder_ + "/good.pem";
  std::ifstream in(good);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(folder_ + "/corrupt.pem") << "-----BEGIN CERTIFICATE-----\nnot base64 at all\n"
                                          << "-----END CERTIFICATE-----\n";
  // The key is at the end of the text, so half of it can never be a whole identity.
  std::ofstream(folder_ + "/truncated.pem") << text.substr(0, text.size() / 2);
  // A certificate without a key sends the store to look for certonly.key, which is one of the
  // FIFOs below.
  std::ofstream(folder_ + "/certonly.pem") << text.substr(0, text.find("-----BEGIN PRIVATE"));
  // A valid identity with filler behind it: its size, over the limit by the identity's own length,
  // is the reason to refuse it.
  std::ofstream(folder_ + "/huge.pem")
      << text << std::string(pubKey::AuthkeyStoreFiles::kMaxFileSize, '#');
  // FIFOs, as an identity and as the key beside one: an open would wait
  // for a writer for good.
  const std::vector<std::string> fifos = {folder_ + "/fifo.pem", folder_ + "/certonly.key"};
  for (const std::string& f : fifos) ASSERT_EQ(mkfifo(f.c_str(), 0600), 0) << f;
  pubKey::AuthkeyStoreFiles store(nullptr, folder_.c_str());
  // On a thread of its own, so an open that blocks shows up as a timeout instead of hanging the
  // test.
  auto listed = std::async(std::launch::async, [&] { return offered(store); });
  if (listed.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Records the failure but does not return: the future of std::async waits for its thread when
    // destroyed, so the reader has to be released first. Opening a FIFO for writing with
    // O_NONBLOCK fails at once if nobody is reading, hence the repeated tries.
    ADD_FAILURE() << "the store still read its folder after 30 s: held by a FIFO";
    // A writer lets a waiting reader go.
    while (listed.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
      for (const std::string& f : fifos) close(open(f.c_str(), O_WRONLY | O_NONBLOCK));
  }
  // One bad file must not hide the others: the good identity is still offered, and nothing else
  // is.
  EXPECT_EQ(listed.get(), (std::vector<std::string>{"good"}));
}

TEST_F(KeyFiles, TheEncryptedKeysPasswordWrongThenRightAndACancel) {
  identity("locked", "rsa:2048", "", "s3cret");
  pubKey::AuthkeyStoreFiles store(nullptr, folder_.c_str());
  pins_.pins = {"wrong", "s3cret"};
  Method m({2});
  store.useIdentity(find(store, "locked"), &m);
  // One dialog serves both tries: the wrong password brings an error in it, not a second create or
  // show.
  EXPECT_EQ(pins_.events, (std::vector<std::string>{"create 0", "show locked.pem | jdoe | <none>",
                                                    "error The password was incorrect."}));
  ASSERT_EQ(m.reports, 1);
  EXPECT_EQ(m.type, 2);
  EXPECT_TRUE(verify(der("locked"), 2, m.data(), m.signature));

  pins_.events.clear();
  // The same store asks again for the same file, so the password accepted before is not reused.
  pins_.pins = {"<cancel>"};
  Method c({2});
  store.useIdentity(find(store, "locked"), &c);
  // A cancel is reported too, once, with type -1 and no key, so the method is not left waiting.
  EXPECT_EQ(c.reports, 1);
  EXPECT_EQ(c.type, -1);
  EXPECT_FALSE(c.gotKey);
}

// As in a session: the password is typed once the store has returned, and
// the store alone still holds the identity it was given.
TEST_F(KeyFiles, APasswordTypedLaterSignsWithTheIdentityTheStoreWasGiven) {
  identity("locked", "ec -pkeyopt ec_paramgen_curve:P-256", "", "s3cret");
  pubKey::AuthkeyStoreFiles store(nullptr, folder_.c_str());
  Method m({4});
  store.useIdentity(find(store, "locked"), &m);
  // No answer is scripted, so the dialog stays open and useIdentity returns without a report.
  ASSERT_NE(pins_.held, nullptr) << "the password's dialog is up";
  EXPECT_EQ(m.reports, 0);
  // The signature is made within this call, from the identity the store kept; the pointer find()
  // returned was a temporary and is gone by now.
  pins_.answerHeld("s3cret");
  ASSERT_EQ(m.reports, 1);
  EXPECT_TRUE(m.gotKey);
  EXPECT_EQ(m.type, 4);
  EXPECT_EQ(m.user, "jdoe");
  EXPECT_TRUE(verify(der("locked"), 4, m.data(), m.signature));
}

TEST_F(KeyFiles, Pkcs12FilesWithAReadableCertificate) {
  // With no certpbe the certificate is encrypted, but under the empty password, which the store
  // can open without asking.
  pkcs12("open", "", "");
  // The certificate is in clear and the key is locked, so this one is offered at once and asks for
  // its password only when it signs.
  pkcs12("shut", "pw", "NONE");
  pkcs12("sealed", "pw", "");  // the certificate needs the password: skipped
  pubKey::AuthkeyStoreFiles store(nullptr, folder_.c_str());
  EXPECT_EQ(offered(store), (std::vector<std::string>{"open", "shut"}));
  Method open({2});
  store.useIdentity(find(store, "open"), &open);
  EXPECT_TRUE(pins_.events.empty()) << "an empty password asks nothing";
  EXPECT_EQ(open.type, 2);
  EXPECT_TRUE(verify(der("open"), 2, open.data(), open.signature));
  pins_.pins = {"nope", "pw"};
  Method shut({3});
  store.useIdentity(find(store, "shut"), &shut);
  // A PKCS #12 file goes through the same dialog as an encrypted PEM key, a wrong password
  // included.
  EXPECT_EQ(pins_.events, (std::vector<std::string>{"create 0", "show shut.p12 | jdoe | <none>",
                                                    "error The password was incorrect."}));
  EXPECT_EQ(shut.type, 3);
  EXPECT_TRUE(verify(der("shut"), 3, shut.data(), shut.signature));
}

TEST_F(KeyFiles, TheLogNamesFilesNeverTheirContentsAndWarnsOnceOfALooseKey) {
  identity("loose", "ec -pkeyopt ec_paramgen_curve:P-256", "");
  identity("locked", "rsa:2048", "", "s3cret");
  // After both identity() calls, since each of them sets the whole folder back to 600.
  run("chmod 644 " + folder_ + "/loose.pem");
  std::ofstream(folder_ + "/corrupt.pem") << "-----BEGIN CERTIFICATE-----\nSECRETMARK\n"
                                          << "-----END CERTIFICATE-----\n";
  // Started before the store exists, so whatever it logs while being made is caught as well.
  plat::test::LogCapture capture("*");
  pubKey::AuthkeyStoreFiles store(nullptr, folder_.c_str());
  offered(store);
  // The second pass reads the loose file again; the warning must still be counted once.
  offered(store);
  // Both a refused and an accepted password pass through the store, so the search below covers
  // each.
  pins_.pins = {"wr0ng", "s3cret"};
  Method m({2});
  store.useIdentity(find(store, "locked"), &m);
  EXPECT_EQ(m.type, 2);
  const std::vector<std::string> texts = capture.textsFrom("AuthKeyStoreFiles");
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       "Warning: the key file loose.pem can be read by other users"),
            1);
  EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                         [](const std::string& t) {
                           // Only the start is compared: the reason after the colon is not part of
                           // what this test settles.
                           return t.rfind("Skipping key file corrupt.pem: ", 0) == 0;
                         }),
            texts.end());
  // Every captured line is searched, not just the store's own: for the corrupt file's content,
  // both passwords and the heading of a PEM key.
  for (const std::string& line : capture.lines()) {
    EXPECT_EQ(line.find("SECRETMARK"), std::string::npos) << line;
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("wr0ng"), std::string::npos) << line;
    EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos) << line;
  }
}

TEST_F(KeyFiles, TheMethodSignsWithAKeyFileOverAVersion5Handshake) {
  identity("rsa", "rsa:2048", "extendedKeyUsage=clientAuth", "pw");
  pubKey::AuthkeyStoreFiles probe(nullptr, folder_.c_str());
  pubKey::KeyHashList offeredKeys;
  probe.discoverKeys("dflt", offeredKeys);
  ASSERT_FALSE(offeredKeys.empty());
  // The folder holds one identity, so the first two hashes belong to the same key, and whichever
  // has form 1 carries the SHA-256 the server is given.
  const auto& h = offeredKeys[0]->form() == 1 ? offeredKeys[0] : offeredKeys[1];
  pins_.pins = {"pw"};
  storetest::StorePair<pubKey::AuthkeyStoreFiles> p(nullptr, folder_.c_str());
  // The server knows the key by the 32 bytes of its SHA-256 alone and ties it to the user jdoe.
  p.serverKeys.known = {
      {1, pubkeytest::Bytes(h->pubkeySha256.data(), h->pubkeySha256.data() + 32), "jdoe"}};
  p.go();
  ASSERT_TRUE(p.normal()) << p.server->closeReason().msg() << " / " << p.viewerReason().msg();
  EXPECT_EQ(p.serverKeys.got.back().type, 2);
  // Exactly one signature was judged, and it was accepted.
  EXPECT_EQ(p.serverKeys.verdicts, std::vector<bool>{true});
  ASSERT_NE(p.session(), nullptr);
  // The name comes from the server's entry; the certificate's own name is "rsa".
  EXPECT_STREQ(p.session()->userName(), "jdoe");
}

}  // namespace
