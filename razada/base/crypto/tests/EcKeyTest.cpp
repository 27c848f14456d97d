/*
 * Tests elliptic-curve keys over Curve25519, Curve448 and the NIST curves P-224 to P-521: their
 * serialized forms, key agreement, ECDSA signatures and the errors for bad input. Most tests build
 * a key by generating it or by reading a form through small helpers, run an operation into a
 * stream or buffer, and compare the bytes with RFC vectors, mbedtls or Python. Montgomery curves
 * only agree on secrets and NIST curves only sign, so the tests split along that line. Failures
 * arrive as exceptions, which the tests turn into message strings or match by prefix.
 */
#include <gtest/gtest.h>
#include <mbedtls/ecdsa.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "PyKeyOps.h"
#include "crypto/EcKey.h"
#include "crypto/MbedTls.h"
#include "crypto/Sha.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

using cryptotest::fromHex;
using cryptotest::toHex;
using namespace crypto;

namespace {

// Copies the stream's contents into a vector, so the helpers below can return bytes that outlive
// their local stream.
std::vector<uint8_t> bytesOf(const rdr::MemOutStream& out) {
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

// The form depends on the curve. Montgomery keys give one length byte and the little-endian
// u-coordinate; NIST keys give the four bytes fffecd5a, a length byte and the uncompressed point
// that starts with 04.
std::vector<uint8_t> publicForm(const EcKey& key) {
  rdr::MemOutStream out;
  key.writePublicKey(out);
  return bytesOf(out);
}

// The result is a two-byte big-endian length followed by the scalar, also big-endian, which is why
// callers that want the bare scalar skip two bytes.
std::vector<uint8_t> privateForm(const EcKey& key) {
  rdr::MemOutStream out;
  key.writePrivateKey(out);
  return bytesOf(out);
}

// Wraps d in the serialized private form and reads it back, so d passes through the same checks as
// outside input. The key that comes out also has its public point, computed from d, though none
// was supplied.
EcKey keyFromPrivate(uint32_t curve, const std::vector<uint8_t>& d) {
  EcKey key = EcKey::create(curve);
  rdr::MemOutStream out;
  out.writeU16(static_cast<uint16_t>(d.size()));
  out.writeBytes(d.data(), static_cast<int32_t>(d.size()));
  rdr::MemInStream in(out.data(), out.length());
  key.readPrivateKey(in);
  return key;
}

EcKey keyFromPublic(uint32_t curve, const std::vector<uint8_t>& form) {
  EcKey key = EcKey::create(curve);
  rdr::MemInStream in(form.data(), static_cast<int32_t>(form.size()));
  key.readPublicKey(in);
  return key;
}

// Returns the message of a refused public value, or an empty string if it was accepted. On each
// refusal it also checks that the key was left without a public point, so a caller never sees a
// half-read key.
std::string readPublicError(uint32_t curve, const std::vector<uint8_t>& form) {
  EcKey key = EcKey::create(curve);
  rdr::MemInStream in(form.data(), static_cast<int32_t>(form.size()));
  try {
    key.readPublicKey(in);
  } catch (const plat::Exception& e) {
    EXPECT_FALSE(key.hasPublic());
    return e.msg();
  }
  return "";
}

// RFC 7748 scalars are little-endian and decoded with their fixed bits; the
// private form is the decoded scalar big-endian.
std::vector<uint8_t> rfc7748Scalar(uint32_t curve, const std::string& hex) {
  std::vector<uint8_t> k = fromHex(hex);
  if (curve == kCurve25519) {
    // Clears the low three bits, clears bit 255 and sets bit 254. For a scalar that starts with 77
    // and ends with 2a, the first byte becomes 70 and the last 6a. Without this step
    // readPrivateKey would refuse the value, as it demands the fixed bits on Curve25519.
    k[0] &= 248;
    k[31] &= 127;
    k[31] |= 64;
  } else {
    // Curve448 has a cofactor of 4, so just two low bits are cleared, and the top bit, 447, is
    // set.
    k[0] &= 252;
    k[55] |= 128;
  }
  // Reversing the bytes turns the RFC's little-endian order into the big-endian order of the
  // private form.
  return std::vector<uint8_t>(k.rbegin(), k.rend());
}

// Puts the one-byte length in front, 0x20 for 32 bytes or 0x38 for 56, and leaves u in
// little-endian order. The length comes from the hex text and not from a curve, so a test can also
// build a value of the wrong size for its curve.
std::vector<uint8_t> montgomeryForm(const std::string& uHex) {
  std::vector<uint8_t> u = fromHex(uHex);
  u.insert(u.begin(), static_cast<uint8_t>(u.size()));
  return u;
}

TEST(EcKey, Curve25519PublicValueSurvivesWriteAndRead) {
  EcKey key = EcKey::create(kCurve25519);
  key.generate();
  std::vector<uint8_t> form = publicForm(key);
  ASSERT_EQ(form.size(), 33u);
  EXPECT_EQ(form[0], 0x20);
  EcKey copy = EcKey::create(kCurve25519);
  plat::MBuf raw;
  rdr::MemInStream in(form.data(), static_cast<int32_t>(form.size()));
  // The optional second argument receives the raw bytes that were consumed, length byte included,
  // so raw must equal the whole 33-byte form.
  EXPECT_TRUE(copy.readPublicKey(in, &raw));
  EXPECT_EQ(in.pos(), 33);
  EXPECT_TRUE(EcKey::samePublic(key, copy));
  EXPECT_FALSE(copy.hasPrivate());
  EXPECT_EQ(toHex(raw.data(), static_cast<size_t>(raw.size())), toHex(form));
}

TEST(EcKey, PublicFormSizesPerCurve) {
  struct Case {
    uint32_t curve;
    size_t size;
  } cases[] = {{kCurve25519, 33}, {kCurve448, 57},   {kCurveP224, 62},
               {kCurveP256, 70},  {kCurveP384, 102}, {kCurveP521, 138}};
  // A NIST form is 4 tag bytes, 1 length byte, the 04 marker and two coordinates. For P-256 that
  // is 4 + 1 + 1 + 2 * 32 = 70; for P-521, with 66-byte coordinates, 138. Montgomery forms are one
  // length byte plus 32 or 56 bytes.
  for (const Case& c : cases) {
    EcKey key = EcKey::create(c.curve);
    key.generate();
    std::vector<uint8_t> form = publicForm(key);
    EXPECT_EQ(form.size(), c.size) << EcKey::curveName(c.curve);
    if (!EcKey::isMontgomery(c.curve)) {
      EXPECT_EQ(toHex(std::vector<uint8_t>(form.begin(), form.begin() + 4)), "fffecd5a");
      // The length byte counts the point with its 04 marker, so P-256 stores 70 - 5 = 65.
      EXPECT_EQ(form[4], c.size - 5);
      EXPECT_EQ(form[5], 0x04);
      rdr::MemOutStream point;
      key.writePublicPoint(point);
      // writePublicPoint gives the same point without the tag and length, that is, the form from
      // its sixth byte on.
      EXPECT_EQ(toHex(bytesOf(point)), toHex(std::vector<uint8_t>(form.begin() + 5, form.end())));
    }
    EXPECT_TRUE(EcKey::samePublic(key, keyFromPublic(c.curve, form)));
    // The private form gives the same key back.
    EcKey again = EcKey::create(c.curve);
    std::vector<uint8_t> priv = privateForm(key);
    rdr::MemInStream in(priv.data(), static_cast<int32_t>(priv.size()));
    again.readPrivateKey(in);
    // The new key was given just the scalar, so equality here shows that reading a private form
    // rebuilds the public point as well.
    EXPECT_TRUE(EcKey::samePublic(key, again));
    EXPECT_EQ(toHex(privateForm(again)), toHex(priv));
  }
}

TEST(EcKey, MalformedPublicValuesAreRefused) {
  EcKey p256 = EcKey::create(kCurveP256);
  p256.generate();
  std::vector<uint8_t> good = publicForm(p256);

  std::vector<uint8_t> badTag = good;
  badTag[3] = 0x5b;
  std::vector<uint8_t> badLength = good;
  // 33 is the size of a compressed P-256 point, whereas the uncompressed form needs 65.
  badLength[4] = 33;
  std::vector<uint8_t> offCurve = good;
  // The last byte belongs to y. Changing it while x stays the same moves the point off the curve,
  // though tag, length and marker are all still right.
  offCurve.back() ^= 1;
  // A one-byte point of value 00 is the standard encoding of the point at infinity, which is no
  // usable public key.
  std::vector<uint8_t> infinity = fromHex("fffecd5a0100");
  std::vector<uint8_t> compressed = good;
  compressed[5] = 0x02;

  EXPECT_EQ(readPublicError(kCurveP256, good), "");
  EXPECT_EQ(readPublicError(kCurveP256, badTag), "Invalid public key");
  EXPECT_EQ(readPublicError(kCurveP256, badLength), "Invalid public key");
  // rfind with position 0 can match only at the start, so this is a starts-with test. The text
  // after the colon is left open.
  EXPECT_EQ(std::string(readPublicError(kCurveP256, offCurve)).rfind("Invalid public key: ", 0),
            0u);
  EXPECT_EQ(std::string(readPublicError(kCurveP256, infinity)).rfind("Invalid public key: ", 0),
            0u);
  EXPECT_NE(readPublicError(kCurveP256, compressed), "");
  // 64 hex digits make 32 bytes where Curve448 needs 56, and 112 digits make 56 where Curve25519
  // needs 32. Each length would be right for the other curve.
  EXPECT_EQ(readPublicError(kCurve448, montgomeryForm(std::string(64, '1'))), "Bad length");
  EXPECT_EQ(readPublicError(kCurve25519, montgomeryForm(std::string(112, '1'))), "Bad length");
  // A value cut short ends the stream.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
  // The header announces 65 bytes but only 40 - 5 = 35 follow. The stream's own error comes
  // through unchanged, and the key still has no public point afterwards.
  EXPECT_EQ(readPublicError(kCurveP256, cut).rfind("End of", 0), 0u);
}

TEST(EcKey, PrivateFormsAreChecked) {
  struct Case {
    uint32_t curve;
    const char* form;
    const char* prefix;
  } cases[] = {
      {kCurveP256, "0043", "Invalid private key"},
      {kCurveP256, "0000", "Invalid private key: "},
      // The group order of P-256 is out of range.
      {kCurveP256, "0020ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551",
       "Invalid private key: "},
      // Curve25519 values must have their fixed bits.
      {kCurve25519, "00200000000000000000000000000000000000000000000000000000000000000009",
       "Invalid private key: "},
  };
  // The form "0043" announces 67 bytes, one more than a P-521 scalar takes, and holds none of
  // them. The message is about the key and not the end of the stream, so the length is judged
  // before the scalar is read. "0000" stands for an empty value, the group order is one past the
  // largest valid scalar, and 9 lacks bit 254 and has its lowest bit set.
  for (const Case& c : cases) {
    EcKey key = EcKey::create(c.curve);
    std::vector<uint8_t> form = fromHex(c.form);
    rdr::MemInStream in(form.data(), static_cast<int32_t>(form.size()));
    try {
      key.readPrivateKey(in);
      ADD_FAILURE() << c.form;
    } catch (const plat::Exception& e) {
      EXPECT_EQ(std::string(e.msg()).rfind(c.prefix, 0), 0u) << e.msg();
      // A refused form must leave neither half behind, as a scalar without its point, or the
      // reverse, could be used by mistake later.
      EXPECT_FALSE(key.hasPrivate());
      EXPECT_FALSE(key.hasPublic());
    }
  }
}

// One agreement vector. All three strings are hex in the RFC's little-endian order: scalar still
// has to be clamped and reversed, u just needs its length byte, and out is compared with the
// secret as it stands.
struct AgreeCase {
  uint32_t curve;
  const char* scalar;
  const char* u;
  const char* out;
};

// RFC 7748, section 5.2.
const AgreeCase kRfc7748[] = {
    {kCurve25519, "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
     "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
     "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
    // The top bit of this u-coordinate is set and must be ignored.
    {kCurve25519, "4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
     "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
     "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
    {kCurve448,
     "3d262fddf9ec8e88495266fea19a34d28882acef045104d0d1aae121700a779c984c24f8cdd78fbff44943eba368"
     "f54b29259a4f1c600ad3",
     "06fce640fa3487bfda5f6cf2d5263f8aad88334cbd07437f020f08f9814dc031ddbdc38c19c6da2583fa5429db94"
     "ada18aa7a7fb4ef8a086",
     "ce3e4ff95a60dc6697da1db1d85e6afbdf79b50a2412d7546d5f239fe14fbaadeb445fc66a01b0779d9822396111"
     "1e21766282f73dd96b6f"},
    {kCurve448,
     "203d494428b8399352665ddca42f9de8fef600908e0d461cb021f8c538345dd77c3e4806e25f46d3315c44e0a5b4"
     "371282dd2c8d5be3095f",
     "0fbcc2f993cd56d3305b0b7d9e55d4c1a8fb5dbb52f8e9a1e9b6201b165d015894e56c4d3570bee52fe205e28a78"
     "b91cdfbde71ce8d157db",
     "884a02576239ff7a2f2f63b2db6a9ff37047ac13568e1e30fe63c4a7ad1b3ee3a5700df34321d62077e63633c575"
     "c1c954514e99da7c179d"},
};

TEST(EcKey, AgreementMatchesRfc7748) {
  for (const AgreeCase& c : kRfc7748) {
    // The peer is built from a public value alone, so agree can't depend on the peer's private
    // half. The secret must keep the RFC's byte order and be held in a secure buffer.
    EcKey mine = keyFromPrivate(c.curve, rfc7748Scalar(c.curve, c.scalar));
    EcKey peer = keyFromPublic(c.curve, montgomeryForm(c.u));
    plat::MBuf secret;
    mine.agree(peer, secret);
    EXPECT_EQ(toHex(secret.data(), static_cast<size_t>(secret.size())), c.out);
    EXPECT_TRUE(secret.secure());
  }
}

TEST(EcKey, Rfc7748DiffieHellmanExample) {
  // Section 6.1: Alice's and Bob's keys and their shared secret.
  EcKey alice = keyFromPrivate(
      kCurve25519,
      rfc7748Scalar(kCurve25519,
                    "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
  EcKey bob = keyFromPrivate(
      kCurve25519,
      rfc7748Scalar(kCurve25519,
                    "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
  // The private forms carry no public value, so these two checks cover the base-point
  // multiplication. The leading 20 is the length byte, 32.
  EXPECT_EQ(toHex(publicForm(alice)),
            "208520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(toHex(publicForm(bob)),
            "20de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  plat::MBuf ab, ba;
  alice.agree(bob, ab);
  bob.agree(alice, ba);
  EXPECT_EQ(toHex(ab.data(), 32),
            "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_TRUE(ab == ba);
}

// These u values belong to points whose order divides 8. A clamped scalar is a multiple of 8, so
// the product would be zero for every private key, and the secret would not depend on mine at all.
TEST(EcKey, AgreementWithLowOrderPointsFails) {
  EcKey mine = EcKey::create(kCurve25519);
  mine.generate();
  for (const char* u : {"0000000000000000000000000000000000000000000000000000000000000000",
                        "0100000000000000000000000000000000000000000000000000000000000000",
                        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"}) {
    EcKey peer = EcKey::create(kCurve25519);
    plat::MBuf secret;
    try {
      // Reading and agreeing share one try block, so a refusal at either step passes as long as
      // its message starts with "Error".
      peer = keyFromPublic(kCurve25519, montgomeryForm(u));
      mine.agree(peer, secret);
      ADD_FAILURE() << "agreed with " << u << ": " << toHex(secret.data(), 32);
    } catch (const plat::Exception& e) {
      EXPECT_EQ(std::string(e.msg()).rfind("Error", 0), 0u) << e.msg();
    }
  }
}

TEST(EcKey, AgreementBothWaysAndAgainstPython) {
  for (uint32_t curve : {kCurve25519, kCurve448}) {
    EcKey a = EcKey::create(curve), b = EcKey::create(curve);
    a.generate();
    b.generate();
    plat::MBuf ab, ba;
    a.agree(b, ab);
    b.agree(a, ba);
    EXPECT_TRUE(ab == ba);
    // The secret has the full width of the curve, with no leading or trailing zeros removed, so
    // the size can be compared exactly.
    EXPECT_EQ(ab.size(), curve == kCurve25519 ? 32 : 56);
  }
  // The skip ends the test at this point, so it comes after the checks that need no Python and
  // those run on every machine.
  if (!cryptotest::havePyCrypto()) GTEST_SKIP() << "no python3-cryptography";
  for (uint32_t curve : {kCurve25519, kCurve448}) {
    EcKey mine = EcKey::create(curve);
    mine.generate();
    std::vector<uint8_t> pub = publicForm(mine);
    // Leaves out the length byte, since the script is given the bare u-coordinate.
    size_t n = pub.size() - 1;
    // Two digits per byte make a fixed private value of n bytes, each 0x77. The first word that
    // comes back is used as the peer's public u and the second as the expected secret.
    std::string theirs(2 * n, '7');
    std::string out = cryptotest::runPython(
        QTM_TEST_DATA "/keyops.py", {curve == kCurve25519 ? "x25519" : "x448", theirs,
                                     toHex(std::vector<uint8_t>(pub.begin() + 1, pub.end()))});
    std::vector<std::string> w = cryptotest::words(out);
    ASSERT_EQ(w.size(), 2u) << out;
    EcKey peer = keyFromPublic(curve, montgomeryForm(w[0]));
    plat::MBuf secret;
    mine.agree(peer, secret);
    EXPECT_EQ(toHex(secret.data(), static_cast<size_t>(secret.size())), w[1]);
  }
}

// One ECDSA vector: private scalar d, the text to sign, the SHA-2 size used to hash it, and the
// expected r and s, all numbers in big-endian hex. ECDSA keeps just the leftmost bits of a digest
// longer than the group order, so SHA-512 on P-224 uses its first 224 bits.
struct SignCase {
  uint32_t curve;
  const char* d;
  const char* message;
  int digestBits;
  const char* r;
  const char* s;
};

// RFC 6979, A.2.5 (P-256, SHA-256), then vectors for every curve and digest
// with nonces from HMAC-SHA-256, made by tests/data/make_ecdsa_vectors.py.
const SignCase kSignCases[] = {
    {kCurveP256, "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721", "sample", 256,
     "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716",
     "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"},
    {kCurveP256, "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721", "test", 256,
     "f1abb023518351cd71d881567b1ea663ed3efcf6c5132b354f28d3b0b7d38367",
     "019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083"},
    {kCurveP224, "a4d9667fa77267cd0600f6645dd5b1a3fb2df274a85d744f4e038d0c", "sample", 224,
     "9adadce779fdd8ebcd910c60010ee1727fec8577cb3890fdc75fa7e4",
     "bbd0269e293c530ce52cd287f65e9734015461b26f8eb2501d54425f"},
    {kCurveP224, "a4d9667fa77267cd0600f6645dd5b1a3fb2df274a85d744f4e038d0c", "sample", 256,
     "c97a118a3a06862ed1a402c07a4d5295bfba806f4d81013e4339aad5",
     "bccb39f4a6356319e0e02d30e9cd93820cea827f61b196041a1d7e33"},
    {kCurveP224, "a4d9667fa77267cd0600f6645dd5b1a3fb2df274a85d744f4e038d0c", "sample", 384,
     "0987aaeda955f3317e8c1dfb523513182e587f1e48f862216a81dcbe",
     "c00d932b10c90fcdbd3cc4f7ef21b9b5dfebb02036e1595fe83c3eb0"},
    {kCurveP224, "a4d9667fa77267cd0600f6645dd5b1a3fb2df274a85d744f4e038d0c", "sample", 512,
     "031e6c1e1f633ef15f0e2dbf12bbb20e80fcef016624c1425b9fda69",
     "ccad3e0d003faef5eb864e46fed84e701b5775810b74190f73334fae"},
    {kCurveP256, "1cacd8d92bebfd36b617b0d9c0eabe80898e14613191628c275c49346352432e", "sample", 224,
     "134e806d8d620c4624bf7c250c7a017795436a0da3128d392cf7f7e580be1e81",
     "24e6b93cfb63bcea1dabbef9e12eeb641bbd9376c376400a2277cd420c228fe4"},
    {kCurveP256, "1cacd8d92bebfd36b617b0d9c0eabe80898e14613191628c275c49346352432e", "sample", 256,
     "d117239382e35e9ed7799354e233d477cd0891e3ea795bd1a95fa734a53ad06b",
     "1164bf7e606a5d3eeb24688cfb4ed994dc05bf39caf81d17044bd9de4a7405b1"},
    {kCurveP256, "1cacd8d92bebfd36b617b0d9c0eabe80898e14613191628c275c49346352432e", "sample", 384,
     "121c1fe6116d1562fdc183525bba67194298c68fe67d470ae798e9071a858258",
     "cc972117ec4e0b487e6114f468f5264bf5c8759e42efa11077cc37c89196e117"},
    {kCurveP256, "1cacd8d92bebfd36b617b0d9c0eabe80898e14613191628c275c49346352432e", "sample", 512,
     "fc386c40b91853eb1d2041ed026c39895d6394b5123e586aa71e4b509ece05af",
     "ef99fe3a17a5797badc1372bff2986ad82aab2b2164dfadc7b510daa39c5bc5a"},
    {kCurveP384,
     "04c8065b85bb6d04482cd362367d20b34aa63c5b153e70fec47b840f2deb07c0c2e2dab4e59bb4527701a167fb4ad"
     "7cf",
     "sample", 224,
     "9eade8aa8dcdee1d64d1381b5951ddf859b8c6768d2b86d0307931ed8ec4759e28047477575b199500ae30c95df25"
     "8f2",
     "a40f929a7bc367a0441d08b4ef51d72b3c94af5ce99a77c6da79f4c8c2bfbd270ec344916e20cd7c4ab072e6a0d7b"
     "3e1"},
    {kCurveP384,
     "04c8065b85bb6d04482cd362367d20b34aa63c5b153e70fec47b840f2deb07c0c2e2dab4e59bb4527701a167fb4ad"
     "7cf",
     "sample", 256,
     "3bf8110cc8e4a3ae408c66caf5f9c892bd87fda943687f4110c046d033a9f8f9a1938858bef5eccfb54f0e2b79f47"
     "871",
     "86283dfb2cab8014d6ff9ef0eb8beaf7cd6fceb77d9385ef95000291091c187d56daf29dba026984d39c1a47b4c0c"
     "f82"},
    {kCurveP384,
     "04c8065b85bb6d04482cd362367d20b34aa63c5b153e70fec47b840f2deb07c0c2e2dab4e59bb4527701a167fb4ad"
     "7cf",
     "sample", 384,
     "7bb49cac29bb708d4c6461814ef5d6a94099db4d791598d592f6facfa7b2ad49f38d8b4159a20fd9f8ca221d64f12"
     "63f",
     "f981f8fd7d21ad6d6bd10e1d6f9453de786c63acc538670343bdbe0a31a4ead353a6143f3605705e6b760e86deb77"
     "5ff"},
    {kCurveP384,
     "04c8065b85bb6d04482cd362367d20b34aa63c5b153e70fec47b840f2deb07c0c2e2dab4e59bb4527701a167fb4ad"
     "7cf",
     "sample", 512,
     "6222ee6dd63aa35a06a8b3d36a6f2d510fd78f9b70934e9234398e77db76a71ec047e98e1028d2dc940c1b28e048f"
     "7a3",
     "dcac8b199fb344dd9470f7ce6d0f3fb3078cd86716d470ca51c56b26158aaacfd55d10fc632a9a62fc9518a1bdd03"
     "3e2"},
    {kCurveP521,
     "0125e4a915d6f4006dbd4e2fe140ab347365270f5a61c1aa24188d736a3b91620ff7c28ff9b5cf259e2121340076c"
     "e4bfeeb6ff39c7390ecdabcdc244dd52209b635",
     "sample", 224,
     "01c2982fe1073b64f7b28d76b9da3cb1b8e7e490ea3c00663ddb11b4c91a14593b7dde979a79e863d499a0d576189"
     "2374ea706ba7e32ac012b093e4f2c063de9ac77",
     "018cff9e3b58097e50c6cb9e3492b5a236b2a019d7575e6696af39679e54a8d395c327a48349db2d122539f5078a3"
     "6c0d523f01cb2d94a2dcda4ca863d55b4b37a14"},
    {kCurveP521,
     "0125e4a915d6f4006dbd4e2fe140ab347365270f5a61c1aa24188d736a3b91620ff7c28ff9b5cf259e2121340076c"
     "e4bfeeb6ff39c7390ecdabcdc244dd52209b635",
     "sample", 256,
     "000bf3a0a3b67f19aae3ad9bffb2841784e882d6352ae9d7bde0db1238e775b2e546983e9fe1b40968d04c3fc2bbe"
     "f650638b31bda202b474fce3bf952f184729450",
     "00f4f7650e64acd0c0b2e76ffdb08a71a82582b08b5611b26efd18c37649bb6fead323e734dd681c9efddf595bbe1"
     "5a89a9f77a16bd7b9cadf1a5065a9dc43469f2a"},
    {kCurveP521,
     "0125e4a915d6f4006dbd4e2fe140ab347365270f5a61c1aa24188d736a3b91620ff7c28ff9b5cf259e2121340076c"
     "e4bfeeb6ff39c7390ecdabcdc244dd52209b635",
     "sample", 384,
     "01c488167c8fa4d0a48bb9b052441e4c1198e7d821afbdfd7d19a969362fe45e6cb3339fcfa7226cb8aac8b2cf442"
     "26e5a281439cf0fc02ea1cfae0517505d303a35",
     "009dd9ce0feeb1a8ef968c60c6fd0e5cd4b8de5fd1b7b64f499f2fdb81fb75d17e62b6ed4e6015d836295e28651bc"
     "b5165990d6197ca0a3c309be53d81e2ae6f701e"},
    {kCurveP521,
     "0125e4a915d6f4006dbd4e2fe140ab347365270f5a61c1aa24188d736a3b91620ff7c28ff9b5cf259e2121340076c"
     "e4bfeeb6ff39c7390ecdabcdc244dd52209b635",
     "sample", 512,
     "00d362c770239e5de1f59e17a46947cbf998f8cb4c551e91af7ece5c27939fb0d5a2b873ae0b023f12012a071c36f"
     "562872e6b581fb8c0cd6098db2824f36ff4c96d",
     "004bdb0a9643babaf7f01f22dc67fced919ffb91b788be30a4e8c1ebb0e6812fa6a4b203bdf32b6e58aba67ed546c"
     "427e5becae6b470a284717e7fddc48bec2cba20"},
};

// Removes whole leading zero bytes but keeps at least the last one, so "000bf3" becomes "0bf3" and
// "0000" becomes "00". The vectors are padded to the width of the curve while a signature is
// padded to the larger of r and s, so the two can be compared only after this.
std::string stripZeros(const std::string& hex) {
  size_t i = 0;
  while (i + 2 < hex.size() && hex.compare(i, 2, "00") == 0) i += 2;
  return hex.substr(i);
}

TEST(EcKey, DeterministicSignaturesMatchKnownVectors) {
  for (const SignCase& c : kSignCases) {
    EcKey key = keyFromPrivate(c.curve, fromHex(c.d));
    const std::string message = c.message;
    rdr::MemOutStream out;
    key.sign(out, message.size(), message.data(), c.digestBits);
    std::vector<uint8_t> sig = bytesOf(out);
    // The first two bytes hold the joint length of r and s, which share one width. In the P-521
    // case with SHA-256 both values fit in 65 bytes, so the length is 130 (0x0082) and n is 65,
    // not the curve's full 66.
    size_t n = (static_cast<size_t>(sig[0]) << 8 | sig[1]) / 2;
    ASSERT_EQ(sig.size(), 2 + 2 * n);
    std::string r = toHex(sig.data() + 2, n), s = toHex(sig.data() + 2 + n, n);
    EXPECT_EQ(stripZeros(r), stripZeros(c.r)) << EcKey::curveName(c.curve) << " " << c.digestBits;
    EXPECT_EQ(stripZeros(s), stripZeros(c.s)) << EcKey::curveName(c.curve) << " " << c.digestBits;
    rdr::MemInStream in(sig.data(), static_cast<int32_t>(sig.size()));
    // verify reports a bad signature by throwing, so simply returning counts as success. The
    // position check that follows shows that it consumed the signature exactly.
    key.verify(in, message.size(), message.data(), c.digestBits);
    EXPECT_EQ(in.pos(), static_cast<int32_t>(sig.size()));
  }
}

// Signing runs on OpenSSL's curve arithmetic with the nonces mbedtls
// draws: over random keys and messages, on every NIST curve and digest,
// the signature is the one mbedtls_ecdsa_sign_det_ext makes, to the bit.
TEST(EcKey, SignaturesAreThoseOfMbedtlsDeterministicEcdsa) {
  struct Curve {
    uint32_t curve;
    mbedtls_ecp_group_id group;
  } curves[] = {{kCurveP224, MBEDTLS_ECP_DP_SECP224R1},
                {kCurveP256, MBEDTLS_ECP_DP_SECP256R1},
                {kCurveP384, MBEDTLS_ECP_DP_SECP384R1},
                {kCurveP521, MBEDTLS_ECP_DP_SECP521R1}};
  for (const Curve& c : curves) {
    mbedtls_ecp_group grp;
    mbedtls_ecp_group_init(&grp);
    ASSERT_EQ(mbedtls_ecp_group_load(&grp, c.group), 0);
    for (int round = 0; round < 12; round++) {
      EcKey key = EcKey::create(c.curve);
      key.generate();
      std::vector<uint8_t> form = privateForm(key);
      mbedtls_mpi d, r, s;
      mbedtls_mpi_init(&d);
      mbedtls_mpi_init(&r);
      mbedtls_mpi_init(&s);
      // Skips the two length bytes, so mbedtls signs with the same scalar as the key under test.
      ASSERT_EQ(mbedtls_mpi_read_binary(&d, form.data() + 2, form.size() - 2), 0);
      const std::string message = "message " + std::to_string(round);
      for (int bits : {224, 256, 384, 512}) {
        rdr::MemOutStream out;
        key.sign(out, message.size(), message.data(), bits);
        std::vector<uint8_t> got = bytesOf(out);
        // The buffer has room for the longest digest, 64 bytes. Shorter ones fill just the front,
        // and the signing call below is told to use bits / 8 bytes.
        std::vector<uint8_t> hash(64);
        Sha sha(bits);
        sha.update(message.size(), message.data());
        sha.final(hash.data(), 64);
        // The nonce generator runs on HMAC-SHA-256 whatever digest hashed the message. RFC 6979
        // ties the two together, so its published vectors agree with this choice only for SHA-256.
        // The random source serves to blind the computation and has no effect on r or s.
        ASSERT_EQ(mbedtls_ecdsa_sign_det_ext(&grp, &r, &s, &d, hash.data(), size_t(bits / 8),
                                             MBEDTLS_MD_SHA256, mbedtlsRandom, nullptr),
                  0);
        // Both numbers take the width of the longer one, and mbedtls_mpi_write_binary pads the
        // shorter with leading zeros. At full P-521 width n is 66, so the length 132 is stored as
        // 00 84.
        const size_t n = std::max(mbedtls_mpi_size(&r), mbedtls_mpi_size(&s));
        std::vector<uint8_t> want(2 + 2 * n);
        want[0] = uint8_t(2 * n >> 8);
        want[1] = uint8_t(2 * n);
        ASSERT_EQ(mbedtls_mpi_write_binary(&r, want.data() + 2, n), 0);
        ASSERT_EQ(mbedtls_mpi_write_binary(&s, want.data() + 2 + n, n), 0);
        ASSERT_EQ(toHex(got), toHex(want)) << EcKey::curveName(c.curve) << " SHA-" << bits;
      }
      mbedtls_mpi_free(&d);
      mbedtls_mpi_free(&r);
      mbedtls_mpi_free(&s);
    }
    mbedtls_ecp_group_free(&grp);
  }
}

TEST(EcKey, SignatureLengthIsTheLargerOfRAndS) {
  // Over many messages one of r and s is bound to need fewer bytes.
  EcKey key = EcKey::create(kCurveP256);
  key.generate();
  for (int i = 0; i < 64; ++i) {
    rdr::MemOutStream out;
    // The signed message is the four or so raw bytes of the counter itself, which makes each
    // round's message different.
    key.sign(out, sizeof i, &i, 256);
    std::vector<uint8_t> sig = bytesOf(out);
    // If r needs 31 bytes and s needs 32, both are written as 32 and the length is 64. It drops to
    // 62 only when both fit in 31 bytes, and verify has to accept either.
    ASSERT_LE(sig[1], 64);
    ASSERT_EQ(sig[1] % 2, 0);
    rdr::MemInStream in(sig.data(), static_cast<int32_t>(sig.size()));
    key.verify(in, sizeof i, &i, 256);
  }
}

TEST(EcKey, TamperedSignaturesAndWrongDataFail) {
  EcKey key = EcKey::create(kCurveP256);
  key.generate();
  const char data[] = "signed data";
  rdr::MemOutStream a, b;
  key.sign(a, sizeof data, data, 256);
  key.sign(b, sizeof data, data, 256);
  std::vector<uint8_t> sig = bytesOf(a);
  // The nonce is derived from the key and the digest, so signing the same data twice must give
  // identical bytes.
  EXPECT_EQ(toHex(sig), toHex(bytesOf(b)));

  EcKey pub = EcKey::create(kCurveP256);
  pub.setPublic(key);
  EXPECT_FALSE(pub.hasPrivate());
  // Verifies with a key that holds just the public point. The signed data included its terminating
  // zero, because sizeof counts it, so the length passed here is strlen(d) + 1; without the extra
  // byte even the good signature would fail.
  auto verifyError = [&](const std::vector<uint8_t>& s, const char* d, int bits) -> std::string {
    rdr::MemInStream in(s.data(), static_cast<int32_t>(s.size()));
    try {
      pub.verify(in, std::strlen(d) + 1, d, bits);
    } catch (const plat::Exception& e) {
      return e.msg();
    }
    return "";
  };
  EXPECT_EQ(verifyError(sig, data, 256), "");
  std::vector<uint8_t> flipped = sig;
  flipped.back() ^= 1;
  EXPECT_EQ(verifyError(flipped, data, 256).rfind("Invalid signature: ", 0), 0u);
  EXPECT_EQ(verifyError(sig, "other data", 256).rfind("Invalid signature: ", 0), 0u);
  // Signature and data are intact but hashed with SHA-384, so the digest size must be the one used
  // for signing.
  EXPECT_EQ(verifyError(sig, data, 384).rfind("Invalid signature: ", 0), 0u);
  // The lengths 0, 65 and 66 are refused for being empty, odd and above 2 * 32. No bytes follow
  // any of them, so the length must be checked before r and s are read, or the stream would run
  // out first.
  EXPECT_EQ(verifyError(fromHex("0000"), data, 256), "Invalid signature length");
  EXPECT_EQ(verifyError(fromHex("0041"), data, 256), "Invalid signature length");
  EXPECT_EQ(verifyError(fromHex("0042"), data, 256), "Invalid signature length");
  std::vector<uint8_t> zeros = fromHex("0040");
  // The total is 2 + 64 bytes, so the length check passes. The refusal must come from the values,
  // as r and s have to be at least 1.
  zeros.resize(66, 0);
  EXPECT_EQ(verifyError(zeros, data, 256).rfind("Invalid signature: ", 0), 0u);
}

TEST(EcKey, OperationsOfTheWrongKindAreRefused) {
  EcKey x = EcKey::create(kCurve25519), p = EcKey::create(kCurveP384);
  x.generate();
  p.generate();
  rdr::MemOutStream out;
  auto error = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const plat::Exception& e) {
      return e.msg();
    }
    return "";
  };
  const char kText[] = "Operation not supported for key type";
  EXPECT_EQ(error([&] { x.sign(out, 1, "x", 256); }), kText);
  // A well-formed signature with r = 1 and s = 1, so the refusal can come from the key type and
  // not from the length.
  std::vector<uint8_t> sig = fromHex("00020101");
  rdr::MemInStream in(sig.data(), 4);
  EXPECT_EQ(error([&] { x.verify(in, 1, "x", 256); }), kText);
  plat::MBuf secret;
  EXPECT_EQ(error([&] { p.agree(p, secret); }), kText);
  // The refused sign must not have written anything, not even a length, or the caller's message
  // would be left with stray bytes.
  EXPECT_EQ(out.length(), 0);
}

TEST(EcKey, NcwSeedIsClampedIntoAPrivateValue) {
  struct Case {
    const char* seed;
    // When set, the seed is halved before clamping begins; when not, it is shifted only if bit 255
    // is set.
    bool shift;
    const char* d;
  } cases[] = {
      // Highest bit 255: shifted right by one.
      {"8000000000000000000000000000000000000000000000000000000000000017", false,
       "4000000000000000000000000000000000000000000000000000000000000008"},
      {"fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffb", false,
       "7ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff8"},
      // Top bits all zero: bit 254 is set.
      {"00000000000000000000000000000000000000000000000000000000000001ff", false,
       "40000000000000000000000000000000000000000000000000000000000001f8"},
      {"3fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false,
       "7ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff8"},
      // With the shift: halved, then bit 254 set.
      {"00000000000000000000000000000000000000000000000000000000000001ff", true,
       "40000000000000000000000000000000000000000000000000000000000000f8"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", true,
       "7ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff8"},
  };
  for (const Case& c : cases) {
    EcKey key = EcKey::create(kCurve25519);
    std::vector<uint8_t> seed = fromHex(c.seed);
    // The seed is read big-endian. In the first case bit 255 is set, so 80...17 is shifted to
    // 40...0b, and clearing the low three bits gives 40...08. In the fifth, 01ff is halved to ff,
    // cleared to f8, and bit 254 adds the leading 40.
    key.setFromNcwSeed(seed.data(), seed.size(), c.shift);
    std::vector<uint8_t> form = privateForm(key);
    EXPECT_EQ(toHex(std::vector<uint8_t>(form.begin() + 2, form.end())), c.d) << c.seed;
    // The low three bits are zero, so d is a multiple of the cofactor 8, as reading a Curve25519
    // private form requires.
    EXPECT_EQ(form.back() & 7, 0);
    // The public value is d times the base point.
    EXPECT_TRUE(EcKey::samePublic(key, keyFromPrivate(kCurve25519, fromHex(c.d))));
  }
}

TEST(EcKey, SetPublicCopiesOnlyThePoint) {
  EcKey a = EcKey::create(kCurveP521), b = EcKey::create(kCurveP521);
  a.generate();
  b.generate();
  EXPECT_FALSE(EcKey::samePublic(a, b));
  // b already had a key pair of its own. Its private half must go along with the old point, since
  // it would not match the new one.
  b.setPublic(a);
  EXPECT_TRUE(EcKey::samePublic(a, b));
  EXPECT_FALSE(b.hasPrivate());
  // Keys on different curves compare as unequal and raise no error, even though the second has no
  // public point yet.
  EXPECT_FALSE(EcKey::samePublic(a, EcKey::create(kCurveP384)));
  EXPECT_EQ(std::string(a.describe().c_str()), "EC key with curve P521");
  EcKey moved = std::move(a);
  EXPECT_TRUE(moved.valid());
  // Moving leaves the source invalid, but it can still be assigned a new key, even one on another
  // curve, as the next lines show.
  EXPECT_FALSE(a.valid());
  a = EcKey::create(kCurve448);
  EXPECT_EQ(a.curve(), static_cast<uint32_t>(kCurve448));
}

TEST(EcKey, SignaturesCheckAgainstPythonBothWays) {
  if (!cryptotest::havePyCrypto()) GTEST_SKIP() << "no python3-cryptography";
  const std::string message = "message for a second implementation";
  const std::string msgHex = toHex(cryptotest::bytesOf(message));
  for (uint32_t curve : {kCurveP224, kCurveP256, kCurveP384, kCurveP521}) {
    // SHA-384 is longer than the orders of P-224 and P-256, so these rounds also check that both
    // implementations shorten the digest in the same way.
    for (int bits : {256, 384}) {
      EcKey key = EcKey::create(curve);
      key.generate();
      rdr::MemOutStream point, sig;
      key.writePublicPoint(point);
      key.sign(sig, message.size(), message.data(), bits);
      std::vector<uint8_t> s = bytesOf(sig);
      // After the two length bytes the signature splits evenly. The script takes r and s as
      // separate arguments, each n bytes long.
      size_t n = (s.size() - 2) / 2;
      std::string out = cryptotest::runPython(
          QTM_TEST_DATA "/keyops.py",
          {"ec-verify", std::to_string(curve), toHex(bytesOf(point)), std::to_string(bits), msgHex,
           toHex(s.data() + 2, n), toHex(s.data() + 2 + n, n)});
      EXPECT_EQ(out, "ok") << EcKey::curveName(curve) << " " << bits;

      // Python signs (random nonce) with a key of its own; we verify.
      std::string d =
          cryptotest::runPython(QTM_TEST_DATA "/keyops.py", {"ec-gen", std::to_string(curve)});
      ASSERT_FALSE(d.empty());
      std::vector<std::string> rs = cryptotest::words(cryptotest::runPython(
          QTM_TEST_DATA "/keyops.py",
          {"ec-sign", std::to_string(curve), d, std::to_string(bits), msgHex}));
      ASSERT_EQ(rs.size(), 2u);
      EcKey theirs = keyFromPrivate(curve, fromHex(d));
      // The script's hex values may differ in length, so the width is that of the longer one,
      // rounded up to whole bytes: 61 and 63 digits give (63 + 1) / 2 = 32.
      size_t width = (std::max(rs[0].size(), rs[1].size()) + 1) / 2;
      rdr::MemOutStream form;
      form.writeU16(static_cast<uint16_t>(2 * width));
      for (std::string v : rs) {
        // Left-pads each number to the common width, because the signature form stores no separate
        // lengths and splits r from s at the middle.
        v = std::string(2 * width - v.size(), '0') + v;
        std::vector<uint8_t> b = fromHex(v);
        form.writeBytes(b.data(), static_cast<int32_t>(b.size()));
      }
      rdr::MemInStream in(form.data(), form.length());
      // This signature's nonce was not derived from the message, so verify must depend on r, s,
      // the digest and the public point alone, and not on how the signer chose the nonce.
      theirs.verify(in, message.size(), message.data(), bits);
    }
  }
}

}  // namespace
