// The serve role's public-key login (CertificateLogin) as its own security
// phase at version 5.0, in this process on a socket pair: the landed viewer
// with its method 3 (pubKey::CAuthPubkey) signs, through a scripted prompt,
// with keys that openssl made, the test's own signing on OpenSSL's
// libcrypto. Only a signature by the certificate's key, over this
// connection's data and for the certificate's user, lets the viewer in.
#include <gtest/gtest.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CertificateLogin.h"
#include "ScratchDir.h"
#include "SecIpcRig.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "pubKey/CAuthPubkey.h"
#include "pubKey/KeyHash.h"
#include "rfb/CipherSuites.h"
#include "ssl/SslCertificate.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A self-signed certificate and its key, made by openssl: "rsa" or "ec".
struct Identity {
  std::string cert, key;
};

Identity makeIdentity(const std::string& dir, const std::string& name, const std::string& kind) {
  const std::string base = dir + "/" + name;
  const std::string newkey =
      kind == "ec" ? "-newkey ec -pkeyopt ec_paramgen_curve:P-256" : "-newkey rsa:2048";
  const std::string cmd = "openssl req -x509 -nodes -days 2 " + newkey + " -keyout " + base +
                          ".key -out " + base + ".crt -subj /CN=" + name + " 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return {base + ".crt", base + ".key"};
}

// What the scripted prompt does with the data the method gives it.
enum class Forge { kNone, kOtherData, kOtherUser };

// Signs once, without a key query, with the identity's key for the user.
class SigningPrompt : public pubKey::PubkeyPrompt {
 public:
  SigningPrompt(const Identity& id, std::string user, Forge forge)
      : id_(id), user_(std::move(user)), forge_(forge) {}

  void start(pubKey::PubkeyPromptCallback* callback) override {
    const std::string pem = slurp(id_.cert);
    auto certs = ssl::SslCertificate::readPemList(pem.size(), pem.data());
    ASSERT_FALSE(certs.empty());
    ASSERT_TRUE(key_.setFromCertificateKey(*certs.front()));
    key_.username = plat::String(user_.c_str());
    plat::MBuf data;
    // Data for another user name, or of another connection, than the
    // signature then claims.
    callback->dataToSign(forge_ == Forge::kOtherUser ? "mallory" : user_.c_str(), data);
    if (forge_ == Forge::kOtherData) data.data()[20] ^= 1;
    std::vector<uint8_t> sig;
    int32_t type = 0;
    sign(std::vector<uint8_t>(data.data(), data.data() + data.size()), sig, type);
    plat::MBuf signature;
    signature.assign(int32_t(sig.size()), sig.data());
    callback->signatureReady(&key_, type, signature);
  }
  void keysRequested(pubKey::KeyHashList, pubKey::PubkeyPromptCallback*) override {}
  void authResult(bool accepted) override { result = accepted ? 1 : 0; }

  int result = -1;

 private:
  // RSA-PSS-SHA256 (1) or ECDSA-P256-SHA256 (4, r and s of 32 bytes each).
  void sign(const std::vector<uint8_t>& data, std::vector<uint8_t>& sig, int32_t& type) {
    FILE* f = std::fopen(id_.key.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    ASSERT_NE(key, nullptr);
    const bool rsa = EVP_PKEY_is_a(key, "RSA");
    type = rsa ? 1 : 4;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    EVP_DigestSignInit(ctx, &pctx, EVP_sha256(), nullptr, key);
    if (rsa) {
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
      EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST);
    }
    size_t n = 0;
    EVP_DigestSign(ctx, nullptr, &n, data.data(), data.size());
    std::vector<uint8_t> der(n);
    ASSERT_EQ(EVP_DigestSign(ctx, der.data(), &n, data.data(), data.size()), 1);
    der.resize(n);
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (rsa) {
      sig = der;
      return;
    }
    const uint8_t* p = der.data();
    ECDSA_SIG* s = d2i_ECDSA_SIG(nullptr, &p, long(der.size()));
    ASSERT_NE(s, nullptr);
    sig.assign(64, 0);
    BN_bn2binpad(ECDSA_SIG_get0_r(s), sig.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(s), sig.data() + 32, 32);
    ECDSA_SIG_free(s);
  }

  Identity id_;
  std::string user_;
  Forge forge_;
  pubKey::AuthPublicKey key_;
};

struct Outcome {
  bool normal = false;
  std::string closeReason;
  std::vector<std::string> events;
  int result = -1;
};

// One viewer through the login on a socket pair, until it is in or closed.
Outcome logIn(qtmserverdouble::CertificateLogin& login, SigningPrompt& prompt,
              rfb::Version version = rfb::Version(5, 0)) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  io::FdSelectManager loop(true);
  Outcome out;
  qtmserverdouble::RelayedViewer server(new io::FdIo(fds[0], true), "v1", login,
                                        [&](const std::vector<std::string>& fields) {
                                          std::string line;
                                          for (const std::string& f : fields)
                                            line += (line.empty() ? "" : " ") + f;
                                          out.events.push_back(line);
                                        });
  svrtest::Viewer viewer(fds[1]);
  pubKey::CAuthPubkeyFactory method(&viewer.authMgr, &prompt);
  viewer.cb.cipherSuites = {rfb::cipherSuite::kRA4_128};
  viewer.cb.authMethods = {qvauth::authMethodPublicKey};
  viewer.start(version);
  for (int i = 0; i < 600 && !viewer.normal() && !viewer.closed(); i++) loop.runOnce(50);
  EXPECT_TRUE(viewer.normal() || viewer.closed())
      << "waited 30 s for the viewer to log in or close";
  out.normal = viewer.normal();
  if (viewer.closed())
    out.closeReason =
        std::string(viewer.conn->closeReason().type()) + ": " + viewer.conn->closeReason().msg();
  out.result = prompt.result;
  return out;
}

class CertificateLogin : public ::testing::Test {
 protected:
  plattest::ScratchDir dir_;
  // This program's own key for RA4, made by the first login and kept.
  std::string keyFile() const { return dir_.path() + "/own/serve.privatekey"; }
};

TEST_F(CertificateLogin, OnlyTheCertificatesKeySigningThisConnectionForItsUserLogsIn) {
  const Identity rsa = makeIdentity(dir_.path(), "alice", "rsa");
  const Identity ec = makeIdentity(dir_.path(), "carol", "ec");
  const Identity other = makeIdentity(dir_.path(), "mallory", "rsa");
  struct Case {
    const char* what;
    const Identity& certificate;  // the one the server is given
    const Identity& signer;
    Forge forge;
    bool accepted;
  };
  const Case cases[] = {
      {"RSA-PSS by the certificate's key", rsa, rsa, Forge::kNone, true},
      {"ECDSA P-256 by the certificate's key", ec, ec, Forge::kNone, true},
      {"another key", rsa, other, Forge::kNone, false},
      {"data of another connection", rsa, rsa, Forge::kOtherData, false},
      {"signed for another user", rsa, rsa, Forge::kOtherUser, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qtmserverdouble::CertificateLogin login(c.certificate.cert, keyFile(), "alice");
    SigningPrompt prompt(c.signer, "alice", c.forge);
    const Outcome o = logIn(login, prompt);
    std::string events;
    for (const std::string& e : o.events) events += e + "; ";
    if (c.accepted) {
      EXPECT_TRUE(o.normal) << o.closeReason << " / " << events;
      EXPECT_EQ(o.result, 1);
      EXPECT_NE(events.find("outcome 2 alice"), std::string::npos) << events;
    } else {
      EXPECT_FALSE(o.normal);
      EXPECT_EQ(o.result, 0) << "the server's verdict reached the viewer";
      EXPECT_EQ(o.closeReason.rfind("NoAuthMethods: ", 0), 0u) << o.closeReason;
      EXPECT_EQ(events.find("outcome 2"), std::string::npos) << events;
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(keyFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the server's own key is its owner's alone";
}

// Versions 3 and 4 have no public-key method: such a viewer is told so.
TEST_F(CertificateLogin, AViewerAt38FindsNoSecurityType) {
  const Identity rsa = makeIdentity(dir_.path(), "alice", "rsa");
  qtmserverdouble::CertificateLogin login(rsa.cert, keyFile(), "alice");
  SigningPrompt prompt(rsa, "alice", Forge::kNone);
  const Outcome o = logIn(login, prompt, rfb::Version(3, 8));
  EXPECT_FALSE(o.normal);
  EXPECT_FALSE(o.closeReason.empty()) << "the viewer was told why";
  for (const std::string& e : o.events) EXPECT_EQ(e.find("outcome 2"), std::string::npos) << e;
}

TEST_F(CertificateLogin, AFileWithoutACertificateIsRefused) {
  const std::string file = dir_.path() + "/not-a-certificate.pem";
  std::ofstream(file) << "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  try {
    qtmserverdouble::CertificateLogin login(file, keyFile(), "alice");
    FAIL() << "a file without a certificate was taken";
  } catch (const plat::Exception& e) {
    EXPECT_NE(std::string(e.msg()).find("holds no PEM certificate"), std::string::npos) << e.msg();
  }
}

}  // namespace
