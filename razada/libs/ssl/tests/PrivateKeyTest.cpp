#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "PyKeyOps.h"
#include "crypto/EcKey.h"
#include "crypto/RsaPrivateKey.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "ssl/MbedTlsCertificate.h"
#include "ssl/MbedTlsPrivateKey.h"
#include "ssl/SslException.h"

using namespace ssl;

namespace {

std::string path(const std::string& name) { return std::string(QTM_TEST_DATA) + "/" + name; }

std::string readFile(const std::string& name) {
  std::ifstream f(path(name), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<uint8_t> bytesOf(const rdr::MemOutStream& out) {
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

TEST(PrivateKey, RsaKeysInEveryForm) {
  struct Case {
    const char* file;
    const char* password;
    int bits;
  } cases[] = {{"rsa1024.pem", nullptr, 1024},
               {"rsa2048.pem", nullptr, 2048},
               {"rsa2048-aes.p8.pem", "secret", 2048},
               {"rsa1024-des3.p8.pem", "secret", 1024}};
  for (const Case& c : cases) {
    MbedTlsPrivateKey key(readFile(c.file).c_str(), c.password);
    EXPECT_EQ(key.keyType(), MbedTlsPrivateKey::kRsa) << c.file;
    std::unique_ptr<crypto::RsaPrivateKey> rsa = key.rsaPrivateKey();
    EXPECT_EQ(rsa->bits(), c.bits);
    rsa->check();
    EXPECT_THROW(key.ecPrivateKey(), plat::Exception);
  }
  std::string der = readFile("rsa2048.der");
  MbedTlsPrivateKey fromDer(reinterpret_cast<const uint8_t*>(der.data()), der.size(), nullptr);
  std::string aesDer = readFile("rsa1024-aes.p8.der");
  MbedTlsPrivateKey encryptedDer(reinterpret_cast<const uint8_t*>(aesDer.data()), aesDer.size(),
                                 "secret");
  EXPECT_EQ(encryptedDer.rsaPrivateKey()->bits(), 1024);
  // The same key as the PEM file, and it fits the certificate.
  SslCertificatePtr cert = MbedTlsCertificate::fromPem(readFile("server.pem").c_str());
  std::unique_ptr<crypto::RsaKey> pub = cert->rsaPublicKey();
  EXPECT_TRUE(fromDer.rsaPrivateKey()->equals(*pub));
  EXPECT_TRUE(MbedTlsPrivateKey(readFile("rsa2048-aes.p8.pem").c_str(), "secret")
                  .rsaPrivateKey()
                  ->equals(*pub));
}

TEST(PrivateKey, EcKeysOnEveryNistCurve) {
  struct Case {
    const char* file;
    const char* password;
    crypto::EcCurve curve;
  } cases[] = {{"ec-P-224.pem", nullptr, crypto::kCurveP224},
               {"ec-P-256.pem", nullptr, crypto::kCurveP256},
               {"ec-P-384.pem", nullptr, crypto::kCurveP384},
               {"ec-P-521.pem", nullptr, crypto::kCurveP521},
               {"ec-P-256-aes128.p8.pem", "secret", crypto::kCurveP256}};
  for (const Case& c : cases) {
    MbedTlsPrivateKey key(readFile(c.file).c_str(), c.password);
    EXPECT_EQ(key.keyType(), MbedTlsPrivateKey::kEc) << c.file;
    std::unique_ptr<crypto::EcKey> ec = key.ecPrivateKey();
    EXPECT_EQ(ec->curve(), static_cast<uint32_t>(c.curve));
    EXPECT_TRUE(ec->hasPrivate());
    EXPECT_THROW(key.rsaPrivateKey(), plat::Exception);
  }
  // The P-384 key signs for its certificate.
  MbedTlsPrivateKey key(readFile("ec-P-384.pem").c_str(), nullptr);
  SslCertificatePtr cert = MbedTlsCertificate::fromPem(readFile("ec-P-384.cert.pem").c_str());
  rdr::MemOutStream sig;
  key.ecPrivateKey()->sign(sig, 3, "abc", 384);
  std::vector<uint8_t> s = bytesOf(sig);
  rdr::MemInStream in(s.data(), static_cast<int32_t>(s.size()));
  cert->ecPublicKey()->verify(in, 3, "abc", 384);
}

TEST(PrivateKey, PasswordsAndOtherFailures) {
  for (const char* file : {"rsa2048-aes.p8.pem", "rsa1024-des3.p8.pem", "ec-P-256-aes128.p8.pem"}) {
    const std::string text = readFile(file);
    for (const char* password : {static_cast<const char*>(nullptr), "", "wrong"}) {
      try {
        MbedTlsPrivateKey key(text.c_str(), password);
        ADD_FAILURE() << file << " opened with " << (password ? password : "(null)");
      } catch (const SslException& e) {
        EXPECT_EQ(e.code(), 17u);
        EXPECT_STREQ(e.type(), "BadPassword") << file << ": " << e.msg();
        EXPECT_EQ(std::string(e.msg()).rfind("X.509 Error: Invalid key: PK - ", 0), 0u) << e.msg();
      }
      EXPECT_FALSE(MbedTlsPrivateKey::load(text.c_str(), password));
    }
    EXPECT_TRUE(MbedTlsPrivateKey::load(text.c_str(), "secret"));
  }
  for (const char* text :
       {"", "not a key", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"}) {
    try {
      MbedTlsPrivateKey::load(text, nullptr);
      ADD_FAILURE() << text;
    } catch (const SslException& e) {
      EXPECT_EQ(e.code(), 17u);
      EXPECT_STREQ(e.type(), "");
    }
  }
  // Edwards keys are beyond the library.
  try {
    MbedTlsPrivateKey ed(readFile("ed25519.pem").c_str(), nullptr);
    ADD_FAILURE();
  } catch (const SslException& e) {
    EXPECT_EQ(e.code(), 17u);
  }
}

TEST(PrivateKey, SignaturesCheckWithPython) {
  if (!cryptotest::havePyCrypto()) GTEST_SKIP() << "no python3-cryptography";
  const char* script =
      "import sys\n"
      "from cryptography.hazmat.primitives import hashes, serialization\n"
      "from cryptography.hazmat.primitives.asymmetric import padding, ec, utils\n"
      "k = serialization.load_pem_private_key(open(sys.argv[1],'rb').read(), "
      "b'secret').public_key()\n"
      "sig = bytes.fromhex(sys.argv[3])\n"
      "if sys.argv[2] == 'rsa':\n"
      "  k.verify(sig, b'abc', padding.PSS(padding.MGF1(hashes.SHA256()), 32), hashes.SHA256())\n"
      "else:\n"
      "  n = len(sig)//2\n"
      "  k.verify(utils.encode_dss_signature(int.from_bytes(sig[:n],'big'), "
      "int.from_bytes(sig[n:],'big')),"
      " b'abc', ec.ECDSA(hashes.SHA256()))\n"
      "print('ok')\n";
  {
    MbedTlsPrivateKey key(readFile("rsa2048-aes.p8.pem").c_str(), "secret");
    rdr::MemOutStream sig;
    key.rsaPrivateKey()->signPss(sig, 3, "abc", 256);
    std::vector<uint8_t> s = bytesOf(sig);
    EXPECT_EQ(
        cryptotest::runPython("-c", {"\"" + std::string(script) + "\"", path("rsa2048-aes.p8.pem"),
                                     "rsa", cryptotest::toHex(s.data() + 2, s.size() - 2)}),
        "ok");
  }
  {
    MbedTlsPrivateKey key(readFile("ec-P-256-aes128.p8.pem").c_str(), "secret");
    rdr::MemOutStream sig;
    key.ecPrivateKey()->sign(sig, 3, "abc", 256);
    std::vector<uint8_t> s = bytesOf(sig);
    EXPECT_EQ(cryptotest::runPython(
                  "-c", {"\"" + std::string(script) + "\"", path("ec-P-256-aes128.p8.pem"), "ec",
                         cryptotest::toHex(s.data() + 2, s.size() - 2)}),
              "ok");
  }
}

}  // namespace
