// Key identifiers and user names of certificates that openssl makes at test
// time, checked against openssl's own subjectKeyIdentifier and a python3
// computation of the wire form's SHA-256 and of the data to sign.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "plat/ConfigParameter.h"
#include "pubKey/CAuthPubkey.h"
#include "pubKey/CertificateUsername.h"
#include "pubKey/KeyHash.h"
#include "rdr/MemOutStream.h"
#include "ssl/SslCertificate.h"

namespace {

// Returns the command's standard output with trailing newlines and spaces cut, so it compares
// directly with a hex string. Standard error and the exit status are dropped: a command that fails
// shows up only as missing or wrong output in the caller's comparison.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Writes two lower-case digits a byte, high half first, which is the form of Python's hexdigest()
// and of the openssl output after its tr steps.
std::string hex(const plat::MBuf& b) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (int32_t i = 0; i < b.size(); i++) {
    s += kHex[b.data()[i] >> 4];
    s += kHex[b.data()[i] & 15];
  }
  return s;
}

// The form-1 identifier and the signed data, computed in python3 from the
// wire formats alone.
const char kPython[] = R"PY(
import sys, hashlib, hmac, struct
from cryptography import x509
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.hazmat.primitives import serialization
if sys.argv[1] == 'key':
    k = x509.load_pem_x509_certificate(open(sys.argv[2], 'rb').read()).public_key()
    if isinstance(k, rsa.RSAPublicKey):
        n, e = k.public_numbers().n, k.public_numbers().e
        bits = n.bit_length()
        eb = e.to_bytes((e.bit_length() + 7) // 8, 'big')
        wire = struct.pack('>I', bits) + n.to_bytes((bits + 7) // 8, 'big') + struct.pack('>H', len(eb)) + eb
    else:
        pt = k.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
        wire = struct.pack('>I', 0xFFFECD5A) + bytes([len(pt)]) + pt
    print(hashlib.sha256(wire).hexdigest())
else:
    L, S, U = b'QTM-PUBKEY-V1', bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3])
    M = L + S + U
    prk = hmac.new(L, S, hashlib.sha256).digest()
    K, t, i = b'', b'', 1
    while len(K) < len(M):
        t = hmac.new(prk, t + bytes([i]), hashlib.sha256).digest()
        K, i = K + t, i + 1
    print(bytes(a ^ b for a, b in zip(M, K)).hex())
)PY";

class Certs : public ::testing::Test {
 protected:
  // The stream is a temporary, destroyed at the end of the statement, so the script is flushed and
  // closed before any python3 process opens it.
  void SetUp() override { std::ofstream(dir_.path() + "/ids.py") << kPython; }
  // A self-signed certificate of the key kind (openssl req's -newkey
  // argument and options) with the subject and extensions given.
  std::string make(const std::string& name, const std::string& newkey, const std::string& subj,
                   const std::string& san = "") {
    const std::string base = dir_.path() + "/" + name;
    // newkey goes in unquoted on purpose: "ec -pkeyopt ec_paramgen_curve:P-256" has to split into
    // several arguments. The subject is quoted because it may hold spaces, as "/CN=Jane Doe" does.
    // The explicit subjectKeyIdentifier gives the first test a value from openssl to compare with.
    std::string cmd = "openssl req -x509 -nodes -days 2 -newkey " + newkey + " -keyout " + base +
                      ".key -out " + base + ".pem -subj '" + subj +
                      "' -addext subjectKeyIdentifier=hash";
    // The quotes are needed: an otherName value contains ';', which the shell would otherwise take
    // as the end of the command.
    if (!san.empty()) cmd += " -addext 'subjectAltName=" + san + "'";
    run(cmd);
    return base + ".pem";
  }
  ssl::SslCertificatePtr load(const std::string& pem) {
    std::ifstream in(pem);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    std::vector<ssl::SslCertificatePtr> certs =
        ssl::SslCertificate::readPemList(s.size(), s.data());
    // Null when the file is absent or holds no certificate, as after a failed make(); tests assert
    // on the pointer before they dereference it.
    return certs.empty() ? ssl::SslCertificatePtr() : certs.front();
  }
  std::string python(const std::string& args) {
    return run("python3 " + dir_.path() + "/ids.py " + args);
  }

  // googletest builds a new fixture for each test, so files of one test are not seen by another.
  plattest::ScratchDir dir_;
};

TEST_F(Certs, BothIdentifierFormsMatchOpensslAndPython) {
  // The first column names the files and the trace, the second is pasted after -newkey.
  const char* const kinds[][2] = {{"rsa2048", "rsa:2048"},
                                  {"p256", "ec -pkeyopt ec_paramgen_curve:P-256"},
                                  {"p384", "ec -pkeyopt ec_paramgen_curve:P-384"},
                                  {"p521", "ec -pkeyopt ec_paramgen_curve:P-521"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind[0]);
    const std::string pem = make(kind[0], kind[1], "/CN=Key");
    ssl::SslCertificatePtr cert = load(pem);
    ASSERT_TRUE(cert.get());
    pubKey::AuthPublicKey key;
    key.username = plat::String("jdoe");
    ASSERT_TRUE(key.setFromCertificateKey(*cert));
    pubKey::KeyHashList list;
    pubKey::addKeyHashes(key, list, nullptr, cert->fingerprint().c_str());
    // An ASSERT, because the lines below index both entries: the form 1 hash comes first, then
    // form 2.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->form(), 1);
    EXPECT_EQ(list[1]->form(), 2);
    for (const auto& h : list) EXPECT_STREQ(h->username.c_str(), "jdoe");
    EXPECT_EQ(list[0]->pubkeySha256.size(), 32);
    EXPECT_EQ(list[1]->spkiSha1.size(), 20);
    // The script rebuilds the wire form from the certificate itself, so an error in the project's
    // encoding cannot cancel out. For RSA 2048 it hashes 4 bytes of bit length, 256 of modulus, 2
    // of exponent length and 3 of exponent.
    EXPECT_EQ(hex(list[0]->pubkeySha256), python("key " + pem));
    // openssl prints the subject key identifier as colon-separated capitals.
    std::string ski = run("openssl x509 -noout -ext subjectKeyIdentifier -in " + pem +
                          " | tail -1 | tr -d ' :' | tr A-F a-f");
    // Form 2 has to equal openssl's own identifier. tail keeps the value line, and the tr steps
    // turn "AB:CD" into "abcd".
    EXPECT_EQ(hex(list[1]->spkiSha1), ski);
    if (key.rsa.get()) {
      // The compact exponent: 65537 in three bytes after a length of 3.
      rdr::MemOutStream wire;
      key.writePublic(wire);
      const uint8_t* w = wire.data();
      // The first field is the modulus length in bits, not bytes, most significant byte first.
      EXPECT_EQ((w[0] << 24) | (w[1] << 16) | (w[2] << 8) | w[3], 2048);
      EXPECT_EQ(wire.length(), 4 + 256 + 2 + 3);
      // Offset 260 is 4 + 256, just past the modulus: the two-byte exponent length, high byte
      // first.
      EXPECT_EQ(w[260], 0);
      EXPECT_EQ(w[261], 3);
    }
  }
}

TEST_F(Certs, TheSignedDataMatchesPython) {
  plat::MBuf sid;
  std::vector<uint8_t> s(32);
  // Gives 1, 8, 15 and so on up to 218, all different and within a byte, so a swapped or shifted
  // session id changes the result.
  for (size_t i = 0; i < s.size(); i++) s[i] = uint8_t(i * 7 + 1);
  sid.assign(32, s.data());
  // Covers no name at all, a 255-byte name whose 300 bytes of data need ten 32-byte HKDF blocks,
  // and a name with two-byte UTF-8 characters (8 bytes for 6 characters).
  for (const std::string& user : {std::string("alice"), std::string(""), std::string(255, 'u'),
                                  std::string("j\xc3\xa9r\xc3\xb4me")}) {
    SCOPED_TRACE(user.size());
    plat::MBuf data;
    pubKey::makeSignedData(sid, user.c_str(), data);
    EXPECT_TRUE(data.secure());
    // 13 is the length of the label and 32 that of the session id; the empty name therefore gives
    // 45 bytes and the accented one 53.
    EXPECT_EQ(data.size(), int32_t(13 + 32 + user.size()));
    plat::MBuf u;
    u.assign(int32_t(user.size()), reinterpret_cast<const uint8_t*>(user.data()));
    // The name travels as hex, so its bytes never meet the shell. The quotes keep an empty name as
    // an empty argument; without them the script would find no sys.argv[3].
    EXPECT_EQ(hex(data), python("data " + hex(sid) + " '" + hex(u) + "'"));
  }
}

TEST_F(Certs, UserNamesFollowTheRules) {
  // Each source carries a different value, including two common names and two e-mail addresses, so
  // the result tells which one a rule picked.
  const std::string full =
      make("full", "rsa:2048", "/CN=First/CN=Second/UID=jdoe/emailAddress=subj@example.org",
           "otherName:1.3.6.1.4.1.311.20.2.3;UTF8:jdoe@corp.example,email:alt@example.org");
  // Only a common name here, so "upn,email,uid" finds nothing and the default is returned.
  const std::string plain = make("plain", "ec -pkeyopt ec_paramgen_curve:P-256", "/CN=Jane Doe");
  ssl::SslCertificatePtr f = load(full), p = load(plain);
  ASSERT_TRUE(f.get() && p.get());
  struct Case {
    const char* rules;
    bool onFull;
    const char* user;
  };
  // Rules are tried from left to right and the first that yields a value wins. A filter can pass
  // over one value and take the next: "cn!~/First/" gives "Second". An unknown field or a
  // malformed rule is passed over, as "cn=/x/,uid" shows by giving the UID, and an empty list
  // gives the default.
  const Case cases[] = {
      {"upn,email,uid", true, "jdoe@corp.example"},
      {"upn,email,uid", false, "dflt"},
      {"email", true, "subj@example.org"},
      {"cn", true, "First"},
      {"CN", true, "First"},
      {"uid", true, "jdoe"},
      {"email=~/example\\.org$/,cn", true, "subj@example.org"},
      {"email=~/@nowhere\\./,cn", true, "First"},
      {"cn!~/Doe/", false, "dflt"},
      {"cn!~/First/", true, "Second"},
      {"cn=~s/^(\\w+) .*$/$1/", false, "Jane"},
      {"bogus,cn", true, "First"},
      {"cn=/x/,uid", true, "jdoe"},
      {"cn=~/F/ junk,uid", true, "jdoe"},
      {"cn=~/(/,uid", true, "jdoe"},
      {"", true, "dflt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rules) + (c.onFull ? " on full" : " on plain"));
    // The lookup takes no rules argument, so the parameter has to be set before each call.
    pubKey::certificateUsernameParam().setParam(c.rules, 100);
    EXPECT_STREQ(pubKey::usernameFromCertificate(c.onFull ? *f : *p, "dflt").c_str(), c.user);
  }
  pubKey::certificateUsernameParam().setParam("dn", 100);
  EXPECT_STREQ(pubKey::usernameFromCertificate(*p, "dflt").c_str(), p->subjectText());
  pubKey::certificateUsernameParam().setParam("upn,email,uid", 100);
  // With no match and a null default the result is a null string, which a caller can tell from an
  // empty name.
  EXPECT_TRUE(pubKey::usernameFromCertificate(*p, nullptr).isNull());
  try {
    // Asked for directly, an unknown field throws, whereas the "bogus" rule above was merely
    // skipped.
    pubKey::certificateFieldValues("serial", *f);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Unknown certificate field name 'serial'");
  }
}

}  // namespace
