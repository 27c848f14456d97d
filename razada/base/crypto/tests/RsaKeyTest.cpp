/*
 * Exercises RsaKey and RsaPrivateKey through their wire forms, their encryption and signature
 * calls, and key generation on a timer loop. A typical test loads a fixed key, writes a result to
 * a MemOutStream, copies the bytes out, and reads them back through a MemInStream or, where
 * blocking matters, a TrickleInStream. Stream reads report completion by their return value, while
 * bad input surfaces as a plat::Exception whose text errorOf turns into a string to compare. The
 * generation tests depend on a configuration value set for the test's lifetime and on a
 * TimerManager that they turn by hand. The Python test checks the same operations against a second
 * implementation and is skipped when that is not installed.
 */
#include <gtest/gtest.h>
#include <mbedtls/rsa.h>

#include <memory>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "PyKeyOps.h"
#include "RsaTestKeys.h"
#include "TrickleInStream.h"
#include "crypto/MbedTls.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/ConfigParameter.h"
#include "plat/Timer.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

using crypto::RsaKey;
using crypto::RsaPrivateKey;
using cryptotest::fromHex;
using cryptotest::toHex;

namespace {

// Each file holds a private wire form as hex; WireFormSizes compares the 2048-bit one digit for
// digit with what the key writes. QTM_TEST_DATA has to be a string literal, because it is joined
// to the path by literal concatenation.
const std::string kKey2048 = QTM_TEST_DATA "/rsa2048.hex";
const std::string kKey1024 = QTM_TEST_DATA "/rsa1024.hex";

std::vector<uint8_t> bytesOf(const rdr::MemOutStream& out) {
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

// The flag picks the exponent's encoding. False gives it a field as wide as the modulus, true
// gives a 2-byte length and then only the bytes it needs. For a 2048-bit key with exponent 65537
// that is 4 + 256 + 256 = 516 bytes against 4 + 256 + 2 + 3 = 265.
std::vector<uint8_t> publicForm(const RsaKey& key, bool variable) {
  rdr::MemOutStream out;
  key.writePublic(out, variable);
  return bytesOf(out);
}

// An empty result means that no plat::Exception was thrown. The callable's return value is
// dropped, so a read that merely returned false also gives an empty string. Exceptions of other
// types pass through and fail the test.
template <typename F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "";
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Padding mode and hash id are state inside the mbedtls context, so a setting left behind by one
// OAEP or PSS call would carry over into the next operation. The tests call this after failures as
// well as successes, because the reset must happen on both paths.
void expectPaddingCleared(const RsaKey& key) {
  EXPECT_EQ(key.context().padding, MBEDTLS_RSA_PKCS_V15);
  EXPECT_EQ(key.context().hash_id, MBEDTLS_MD_NONE);
}

TEST(RsaKey, WireFormSizes) {
  auto key = cryptotest::loadRsaKey(kKey2048);
  EXPECT_EQ(key->bits(), 2048);
  EXPECT_EQ(publicForm(*key, false).size(), 4u + 256 + 256);
  std::vector<uint8_t> variable = publicForm(*key, true);
  ASSERT_EQ(variable.size(), 4u + 256 + 2 + 3);
  // The tail is the 2-byte length 3 followed by 010001, which is 65537.
  EXPECT_EQ(toHex(std::vector<uint8_t>(variable.end() - 5, variable.end())), "0003010001");
  EXPECT_EQ(cryptotest::privateForm(*key).size(), 1412u);
  EXPECT_EQ(toHex(cryptotest::privateForm(*key)), toHex(cryptotest::readHexFile(kKey2048)));
  EXPECT_EQ(std::string(key->describe().c_str()), "RSA key with 2048 bits");

  plat::MBuf der = key->toDer();
  // The DER header 30 82 010a announces 0x10a = 266 content bytes, and with its own 4 bytes that
  // makes 270. The modulus integer takes 4 + 257 bytes, the extra one being the zero that keeps it
  // positive, and the exponent integer takes 5, so it starts at offset 265.
  ASSERT_EQ(der.size(), 270);
  EXPECT_EQ(toHex(der.data(), 4), "3082010a");
  EXPECT_EQ(toHex(der.data() + 265, 5), "0203010001");
}

TEST(RsaKey, PublicFormsReadBack) {
  auto key = cryptotest::loadRsaKey(kKey1024);
  for (bool variable : {false, true}) {
    std::vector<uint8_t> form = publicForm(*key, variable);
    RsaKey pub;
    rdr::MemInStream in(form.data(), static_cast<int32_t>(form.size()));
    EXPECT_TRUE(pub.readPublic(in, variable));
    // The read must stop exactly at the end of the form, since on a real stream the next field
    // follows directly.
    EXPECT_EQ(in.pos(), static_cast<int32_t>(form.size()));
    EXPECT_TRUE(pub.equals(*key));
    EXPECT_EQ(toHex(publicForm(pub, variable)), toHex(form));
  }
}

TEST(RsaKey, BitCountsOutsideTheRangeAndTheAbsentMarker) {
  // These are 511, 8193 and 0 bits. The 600 hex digits after them are 300 filler bytes, far fewer
  // than 8193 bits would need, so the refusal has to come from the count and not from the numbers
  // behind it.
  for (const char* bits : {"000001ff", "00002001", "00000000"}) {
    std::vector<uint8_t> form = fromHex(std::string(bits) + std::string(600, '1'));
    RsaKey key;
    rdr::MemInStream in(form.data(), static_cast<int32_t>(form.size()));
    EXPECT_EQ(errorOf([&] { key.readPublic(in, false); }), "Unsupported RSA key length") << bits;
  }
  // A bit count of ffffffff stands for no key. The read succeeds, leaves the key empty and takes
  // just the 4 marker bytes, so the five bytes after it stay unread. An empty key writes the same
  // marker back, in the public and the private form alike.
  std::vector<uint8_t> absent = fromHex("ffffffff0102030405");
  RsaKey key;
  rdr::MemInStream in(absent.data(), static_cast<int32_t>(absent.size()));
  EXPECT_TRUE(key.readPublic(in, false));
  EXPECT_TRUE(key.empty());
  EXPECT_EQ(in.pos(), 4);
  EXPECT_EQ(toHex(publicForm(key, false)), "ffffffff");
  RsaPrivateKey priv;
  rdr::MemInStream in2(absent.data(), static_cast<int32_t>(absent.size()));
  EXPECT_TRUE(priv.readPrivate(in2));
  EXPECT_TRUE(priv.empty());
  EXPECT_EQ(toHex(cryptotest::privateForm(priv)), "ffffffff");
}

// A modulus with leading zero bytes under a larger bit count would leave
// the key's byte length below the width mbedtls writes.
TEST(RsaKey, ModulusShorterThanItsBitCountIsRefused) {
  auto key = cryptotest::loadRsaKey(kKey1024);
  for (bool variable : {false, true}) {
    std::vector<uint8_t> form = publicForm(*key, variable);
    // 1280 bits announced, the 1024-bit modulus padded with zero bytes.
    std::vector<uint8_t> padded = fromHex("00000500");
    // 1280 bits are 160 bytes, and the real modulus has 128, so 32 zero bytes go in front to fill
    // the announced width.
    padded.insert(padded.end(), 32, 0);
    padded.insert(padded.end(), form.begin() + 4, form.begin() + 4 + 128);
    if (variable) {
      padded.insert(padded.end(), form.begin() + 4 + 128, form.end());
    } else {
      // The fixed form gives the exponent the announced modulus width too, so it needs the same 32
      // bytes of padding. The variable form carries its own exponent length and can be appended
      // unchanged.
      padded.insert(padded.end(), 32, 0);
      padded.insert(padded.end(), form.begin() + 4 + 128, form.end());
    }
    RsaKey pub;
    rdr::MemInStream in(padded.data(), static_cast<int32_t>(padded.size()));
    EXPECT_EQ(errorOf([&] { pub.readPublic(in, variable); }), "Unsupported RSA key length")
        << variable;
    // A refused read must not leave a half-set key behind.
    EXPECT_TRUE(pub.empty());
  }
}

TEST(RsaKey, ZeroValuesAreRefused) {
  auto key = cryptotest::loadRsaKey(kKey1024);
  std::vector<uint8_t> form = publicForm(*key, true);
  // A variable exponent of length 0.
  std::vector<uint8_t> cut(form.begin(), form.begin() + 4 + 128);
  cut.push_back(0);
  cut.push_back(0);
  RsaKey pub;
  rdr::MemInStream in(cut.data(), static_cast<int32_t>(cut.size()));
  EXPECT_EQ(errorOf([&] { pub.readPublic(in, true); }), "bigNumReadF invalid bytes");
  // An exponent longer than the modulus.
  cut[cut.size() - 2] = 0;
  // The modulus is 128 bytes, so 129 is the smallest length that is too long. The buffer ends
  // right after the length, which means the overflow has to be found before any exponent byte is
  // asked for.
  cut[cut.size() - 1] = 129;
  RsaKey pub2;
  rdr::MemInStream in2(cut.data(), static_cast<int32_t>(cut.size()));
  EXPECT_EQ(errorOf([&] { pub2.readPublic(in2, true); }), "bigNumReadV overflow");
}

TEST(RsaKey, ReadsResumeOnANonBlockingStream) {
  auto key = cryptotest::loadRsaKey(kKey2048);
  for (bool variable : {false, true}) {
    std::vector<uint8_t> form = publicForm(*key, variable);
    rdr::TrickleOptions opt;
    opt.chunk = 1000;
    opt.blockAtEnd = true;
    // The first part ends inside the modulus.
    rdr::TrickleInStream in(form.data(), 100, opt);
    RsaKey pub;
    // False means that the stream ran dry, not that the input is bad. The key keeps what it has
    // parsed so far, so the same object must be called again with the same stream and flag. The
    // 100 bytes here are the 4-byte count and 96 bytes of the modulus.
    EXPECT_FALSE(pub.readPublic(in, variable));
    EXPECT_EQ(in.pos(), 100);
    // Only the remainder is fed. A reader that started over from the bit count would take modulus
    // bytes for a header and fail.
    in.feed(form.data() + 100, form.size() - 100);
    EXPECT_TRUE(pub.readPublic(in, variable));
    EXPECT_EQ(in.pos(), static_cast<int32_t>(form.size()));
    EXPECT_TRUE(pub.equals(*key));
    // Nothing of the first part was held back to be read again.
    EXPECT_EQ(in.served(), form.size());
  }

  // The private form a byte at a time, with would-block before every byte.
  std::vector<uint8_t> priv = cryptotest::privateForm(*key);
  rdr::TrickleOptions opt;
  opt.blockBeforeRefill = true;
  rdr::TrickleInStream in(priv.data(), priv.size(), opt);
  RsaPrivateKey copy;
  int calls = 0;
  for (;;) {
    ++calls;
    try {
      // An interrupted read can show itself in two ways, a false return or a BlockException, and
      // both mean that the call is to be repeated on the same object.
      if (copy.readPrivate(in)) break;
    } catch (const rdr::BlockException&) {
    }
    // The bound turns a reader that makes no progress into a failure instead of an endless loop.
    ASSERT_LT(calls, 10000);
  }
  // Proves that the stream really interrupted the read many times; otherwise the comparison below
  // would say nothing about resuming.
  EXPECT_GT(calls, 100);
  EXPECT_EQ(toHex(cryptotest::privateForm(copy)), toHex(priv));
  // check() throws on an inconsistent key, and no errorOf surrounds it here, so a bad key fails
  // the test.
  copy.check();
}

TEST(RsaKey, EncryptionRoundTrips) {
  auto key = cryptotest::loadRsaKey(kKey2048);
  RsaKey pub;
  pub.setPublicFrom(*key);
  const std::string secret = "a session key of some length";
  for (int bits : {256, 512}) {
    rdr::MemOutStream out;
    pub.encryptOaep(out, secret.size(), secret.data(), bits);
    expectPaddingCleared(pub);
    std::vector<uint8_t> block = bytesOf(out);
    // The block is a 2-byte length and then as many bytes as the modulus has: 2 + 256 = 258, with
    // 0100 as the prefix.
    ASSERT_EQ(block.size(), 258u);
    EXPECT_EQ(toHex(block.data(), 2), "0100");
    rdr::MemInStream in(block.data(), static_cast<int32_t>(block.size()));
    plat::MBuf plain;
    EXPECT_TRUE(key->decryptOaep(in, plain, bits));
    expectPaddingCleared(*key);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), secret);
    EXPECT_TRUE(plain.secure());
    // The other digest does not decrypt it.
    rdr::MemInStream again(block.data(), static_cast<int32_t>(block.size()));
    // 768 - bits swaps the two digest sizes: 256 gives 512 and 512 gives 256.
    EXPECT_TRUE(startsWith(errorOf([&] { key->decryptOaep(again, plain, 768 - bits); }),
                           "RSA decrypt error: "));
    expectPaddingCleared(*key);
  }
  rdr::MemOutStream out;
  pub.encryptPkcs1v15(out, secret.size(), secret.data());
  std::vector<uint8_t> block = bytesOf(out);
  rdr::MemInStream in(block.data(), static_cast<int32_t>(block.size()));
  plat::MBuf plain;
  // With -1 no particular plaintext length is expected, so the real length comes back and bad
  // padding is reported as an error. Pkcs1v15DecryptionHidesPaddingFailures covers the call with a
  // fixed length.
  EXPECT_TRUE(key->decryptPkcs1v15(in, plain, -1));
  EXPECT_EQ(std::string(plain.begin(), plain.end()), secret);
  // Too long for the key.
  std::string big(300, 'x');
  // 300 bytes exceed the 256-byte modulus even before padding is added.
  EXPECT_TRUE(startsWith(errorOf([&] { pub.encryptOaep(out, big.size(), big.data(), 256); }),
                         "RSA encrypt error: "));
  expectPaddingCleared(pub);
}

TEST(RsaKey, Pkcs1v15DecryptionHidesPaddingFailures) {
  auto key = cryptotest::loadRsaKey(kKey1024);
  std::string plain48(48, 'k');
  rdr::MemOutStream good;
  key->encryptPkcs1v15(good, plain48.size(), plain48.data());
  std::vector<uint8_t> block = bytesOf(good);
  std::vector<uint8_t> broken = block;
  // Index 10 lies behind the 2-byte length prefix, so the block still has a valid length and only
  // its decrypted content is ruined.
  broken[10] ^= 0x55;

  auto decrypt = [&](const std::vector<uint8_t>& b, int expected, plat::MBuf& out) {
    rdr::MemInStream in(b.data(), static_cast<int32_t>(b.size()));
    bool done = key->decryptPkcs1v15(in, out, expected);
    // The whole block must be consumed even when the padding was bad, so that the stream stays
    // aligned and the position does not reveal the failure.
    EXPECT_EQ(in.pos(), static_cast<int32_t>(b.size()));
    return done;
  };
  plat::MBuf out;
  EXPECT_TRUE(decrypt(block, 48, out));
  EXPECT_EQ(std::string(out.begin(), out.end()), plain48);
  plat::MBuf fake1, fake2;
  // With an expected length, a padding failure still returns true and fills the output with that
  // many random bytes, so the caller sees no difference at this point. Decrypting the same broken
  // block twice has to give different bytes, which shows that the substitute is not a fixed value.
  EXPECT_TRUE(decrypt(broken, 48, fake1));
  EXPECT_TRUE(decrypt(broken, 48, fake2));
  EXPECT_EQ(fake1.size(), 48);
  EXPECT_FALSE(fake1 == fake2);
  EXPECT_TRUE(startsWith(errorOf([&] { decrypt(broken, -1, out); }), "RSA decrypt error: "));
  // A well-padded block of another length gives random bytes too.
  plat::MBuf other;
  // The padding is intact here but the plaintext has 48 bytes, not 47. The length mismatch must
  // take the same silent path, and the result must not be a truncated copy of the real plaintext.
  EXPECT_TRUE(decrypt(block, 47, other));
  EXPECT_EQ(other.size(), 47);
  EXPECT_NE(std::string(other.begin(), other.end()), plain48.substr(0, 47));
}

TEST(RsaKey, BlocksOfTheWrongLengthAreRefusedAtOnce) {
  auto key = cryptotest::loadRsaKey(kKey1024);
  // The stream holds nothing but the length prefix and blocks at its end. The error therefore has
  // to be raised from the length alone, without waiting for a block that could never be valid for
  // this key.
  std::vector<uint8_t> form = fromHex("0100");  // 256 bytes announced, the key has 128
  rdr::TrickleOptions opt;
  opt.blockAtEnd = true;
  opt.chunk = 2;
  rdr::TrickleInStream in(form.data(), form.size(), opt);
  EXPECT_EQ(errorOf([&] { key->verifyPss(in, 1, "x", 256, true); }),
            "RSA decrypt/check error: bad length 256 (should be 128)");
  rdr::TrickleInStream in2(form.data(), form.size(), opt);
  plat::MBuf out;
  EXPECT_EQ(errorOf([&] { key->decryptOaep(in2, out, 256); }),
            "RSA decrypt/check error: bad length 256 (should be 128)");
  std::vector<uint8_t> sig(100, 1);
  // The overloads that take a signature as pointer and size get no length prefix. They compare the
  // size itself with the key's byte length and word the error differently from the stream
  // versions.
  EXPECT_EQ(errorOf([&] { key->verifyPkcs1v15(sig.size(), sig.data(), 1, "x", 256); }),
            "RSA verify error: bad length 100 (should be 128)");
  EXPECT_EQ(errorOf([&] { key->verifyPss(sig.size(), sig.data(), 1, "x", 256, false); }),
            "RSA verify error: bad length 100 (should be 128)");
}

TEST(RsaKey, SignaturesRoundTripAndFailWhenTampered) {
  auto key = cryptotest::loadRsaKey(kKey2048);
  RsaKey pub;
  pub.setPublicFrom(*key);
  const std::string data = "the data that is signed";
  for (int bits : {160, 256, 512}) {
    rdr::MemOutStream out;
    key->signPkcs1v15(out, data.size(), data.data(), bits);
    expectPaddingCleared(*key);
    std::vector<uint8_t> sig = bytesOf(out);
    ASSERT_EQ(sig.size(), 258u);
    rdr::MemInStream in(sig.data(), static_cast<int32_t>(sig.size()));
    EXPECT_TRUE(pub.verifyPkcs1v15(in, data.size(), data.data(), bits));
    EXPECT_EQ(in.pos(), 258);
    // One flipped bit behind the length prefix is enough. The pointer overload below is given
    // sig.data() + 2 because it expects the bare 256-byte signature.
    sig[100] ^= 1;
    EXPECT_TRUE(startsWith(
        errorOf([&] { pub.verifyPkcs1v15(256, sig.data() + 2, data.size(), data.data(), bits); }),
        "RSA verify error: "));
    expectPaddingCleared(pub);
  }
  for (int bits : {256, 512}) {
    rdr::MemOutStream out;
    key->signPss(out, data.size(), data.data(), bits);
    std::vector<uint8_t> sig = bytesOf(out);
    // On a 2048-bit key the salt is as long as the digest for both digest sizes, so the strict
    // check and the one that accepts other salt lengths must both pass.
    for (bool anySalt : {false, true}) {
      rdr::MemInStream in(sig.data(), static_cast<int32_t>(sig.size()));
      EXPECT_TRUE(pub.verifyPss(in, data.size(), data.data(), bits, anySalt));
    }
    // The signature is untouched here; the four bytes "data" are simply not what was signed.
    EXPECT_TRUE(
        startsWith(errorOf([&] { pub.verifyPss(256, sig.data() + 2, 4, "data", bits, true); }),
                   "RSA verify error: "));
    expectPaddingCleared(pub);
  }
}

// A PSS salt is as long as the digest wherever the modulus has room for
// it (OpenSSL signs those), else the longest that fits (mbedtls signs a
// 1024-bit key with SHA-512: 62 bytes); every signature verifies.
TEST(RsaKey, PssSaltIsTheDigestsLengthWhereItFits) {
  struct Case {
    std::string key;
    int bits;
    // Whether the salt is as long as the digest, and so whether a strict verification succeeds.
    // For 1024 bits with a 64-byte digest the room is 128 - 64 - 2 = 62 bytes, two short of the
    // digest; with a 32-byte digest it is 94, which is plenty.
    bool digestSalt;
  } cases[] = {
      {kKey2048, 256, true}, {kKey2048, 512, true}, {kKey1024, 256, true}, {kKey1024, 512, false}};
  const std::string data = "the data that is signed";
  for (const Case& c : cases) {
    auto key = cryptotest::loadRsaKey(c.key);
    RsaKey pub;
    pub.setPublicFrom(*key);
    rdr::MemOutStream out;
    key->signPss(out, data.size(), data.data(), c.bits);
    std::vector<uint8_t> sig = bytesOf(out);
    ASSERT_EQ(sig.size(), size_t(key->byteLength()) + 2);
    const std::string strict = errorOf([&] {
      pub.verifyPss(sig.size() - 2, sig.data() + 2, data.size(), data.data(), c.bits, false);
    });
    // An empty error text means that the strict check passed, so it must be empty exactly in the
    // cases with a digest-length salt.
    EXPECT_EQ(strict.empty(), c.digestSalt)
        << key->bits() << " bits, SHA-" << c.bits << ": " << strict;
    // Runs outside errorOf, so an exception here fails the test: with any salt length allowed, all
    // four cases must verify.
    pub.verifyPss(sig.size() - 2, sig.data() + 2, data.size(), data.data(), c.bits, true);
  }
}

TEST(RsaKey, RecoverUndoesAPrivateKeyOperation) {
  auto key = cryptotest::loadRsaKey(kKey1024);
  const std::string data = "abc";
  rdr::MemOutStream out;
  key->signPkcs1v15(out, data.size(), data.data(), 256);
  std::vector<uint8_t> sig = bytesOf(out);
  rdr::MemInStream in(sig.data(), static_cast<int32_t>(sig.size()));
  plat::MBuf recovered;
  // Recovering strips the padding and returns what was signed without comparing it to a message.
  // For this signature that is a 19-byte DigestInfo prefix and the 32-byte digest, 51 bytes in
  // all.
  EXPECT_TRUE(key->recoverPkcs1v15(in, recovered));
  // DigestInfo for SHA-256, then SHA-256("abc").
  EXPECT_EQ(toHex(recovered.data(), static_cast<size_t>(recovered.size())),
            "3031300d060960864801650304020105000420"
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(RsaKey, CopiesAndComparisons) {
  auto a = cryptotest::loadRsaKey(kKey1024);
  auto b = cryptotest::loadRsaKey(kKey2048);
  EXPECT_FALSE(a->equals(*b));
  RsaPrivateKey c;
  c.assign(*a);
  EXPECT_TRUE(c.equals(*a));
  EXPECT_EQ(toHex(cryptotest::privateForm(c)), toHex(cryptotest::privateForm(*a)));
  RsaKey pub;
  pub.setPublicFrom(*b);
  EXPECT_TRUE(pub.equals(*b));
  EXPECT_EQ(pub.bits(), 2048);
  // The same object held the 2048-bit key a moment ago; setting it again must replace that key
  // completely.
  pub.setPublicFrom(*a);
  EXPECT_TRUE(pub.equals(*a));
  // A public key has no private parts to check.
  RsaPrivateKey half;
  half.setPublicFrom(*a);
  EXPECT_TRUE(startsWith(errorOf([&] { half.check(); }), "RSA key invalid: "));
}

// Sets RsaModulusBits for one test.
class ModulusBits {
 public:
  // Sets the parameter at its own priority, and the destructor withdraws that same setting, so the
  // value goes away even when an ASSERT leaves the test early. Declare it before the key so that
  // it outlives the generation.
  explicit ModulusBits(int bits) { crypto::rsaModulusBits.setInt(bits, kPriority); }
  ~ModulusBits() { crypto::rsaModulusBits.unset(kPriority); }

 private:
  static constexpr int kPriority = 1000;
};

class CountingReady : public crypto::RsaPrivateKeyReady {
 public:
  // Checks the key from inside the callback, so a notification sent before all of the key's
  // numbers are in place would throw here.
  void privateKeyReady(RsaPrivateKey& key) override {
    ++calls;
    bits = key.bits();
    key.check();
  }
  int calls = 0;
  int bits = 0;
};

TEST(RsaKeyGeneration, RunsInSlicesOnTheLoop) {
  ModulusBits bits(1024);
  // generate() is not handed this manager, yet its timer has to turn up in it, so the manager must
  // exist before a generation on the loop starts.
  plat::TimerManager timers(true);
  CountingReady ready;
  RsaPrivateKey key;
  key.generate(&ready, true);
  // In this mode generate() only schedules the work: the callback must not have run by the time it
  // returns.
  EXPECT_TRUE(key.generating());
  EXPECT_EQ(ready.calls, 0);
  int turns = 0;
  // Each turn lets due timers do a slice of the search. The number of turns varies with the random
  // candidates, so the loop waits for the callback and uses the limit only to avoid hanging.
  while (ready.calls == 0 && turns < 100000) {
    timers.processTimers();
    ++turns;
  }
  EXPECT_EQ(ready.calls, 1);
  EXPECT_EQ(ready.bits, 1024);
  EXPECT_FALSE(key.generating());
  // -1 means that no timer is pending; a finished generation must not leave one behind.
  EXPECT_EQ(timers.nextWaitMs(), -1);
  // The key works.
  const std::string data = "x";
  rdr::MemOutStream out;
  key.signPss(out, data.size(), data.data(), 256);
  std::vector<uint8_t> sig = bytesOf(out);
  rdr::MemInStream in(sig.data(), static_cast<int32_t>(sig.size()));
  EXPECT_TRUE(key.verifyPss(in, data.size(), data.data(), 256, false));
}

TEST(RsaKeyGeneration, AtOnceAndDestroyedWhileRunning) {
  ModulusBits bits(512);
  CountingReady ready;
  {
    RsaPrivateKey key;
    // With false the whole generation runs inside the call, and the callback fires before
    // generate() returns. No TimerManager exists yet at this point.
    key.generate(&ready, false);
    EXPECT_EQ(ready.calls, 1);
    EXPECT_EQ(ready.bits, 512);
  }
  plat::TimerManager timers(true);
  {
    auto key = std::make_unique<RsaPrivateKey>();
    key->generate(&ready, true);
    // A wait of 0 shows that the first slice is due at once.
    EXPECT_EQ(timers.nextWaitMs(), 0);
  }
  // Destroying the key must take its timer with it. Otherwise processTimers() would run a slice on
  // freed memory. The call count below stays at the 1 left by the immediate generation.
  EXPECT_EQ(timers.nextWaitMs(), -1);
  timers.processTimers();
  EXPECT_EQ(ready.calls, 1);
}

// The ready callback may destroy the key from inside the key's own timer.
class DeletingReady : public crypto::RsaPrivateKeyReady {
 public:
  void privateKeyReady(RsaPrivateKey& key) override {
    EXPECT_EQ(&key, owned.get());
    // The key reference dangles from here on, while the key's own timer code is still on the call
    // stack. That code must therefore not touch the key after the callback returns.
    owned.reset();
  }
  std::unique_ptr<RsaPrivateKey> owned;
};

TEST(RsaKeyGeneration, CallbackMayDestroyTheKey) {
  ModulusBits bits(512);
  plat::TimerManager timers(true);
  DeletingReady ready;
  ready.owned = std::make_unique<RsaPrivateKey>();
  ready.owned->generate(&ready, true);
  // A null owner is the sign that the callback has run; the count only limits the wait.
  for (int i = 0; i < 100000 && ready.owned; ++i) timers.processTimers();
  EXPECT_FALSE(ready.owned);
}

TEST(RsaKeyGeneration, StepStopsAtAPastDeadline) {
  RsaPrivateKey key;
  // A deadline already passed ends the step after five rejected candidates.
  int unfinished = 0;
  // A deadline of 0 has long passed, but a step may still find its primes among the few candidates
  // it tries. The outcome of one step is random, so the test only asks that at least one of twenty
  // returns false for unfinished.
  for (int i = 0; i < 20; ++i)
    if (!key.generateStep(1024, 0)) ++unfinished;
  EXPECT_GT(unfinished, 0);
  // Without a deadline the step completes a key with exponent 65537.
  RsaPrivateKey direct;
  EXPECT_TRUE(direct.generateStep(512, INT64_MAX));
  EXPECT_EQ(direct.bits(), 512);
  direct.check();
  // Skips 8 hex digits for the 4-byte bit count and 128 for the 64-byte modulus, which leaves the
  // exponent with its length.
  EXPECT_EQ(toHex(publicForm(direct, true)).substr(8 + 128), "0003010001");
}

TEST(RsaKey, AgreesWithPythonBothWays) {
  if (!cryptotest::havePyCrypto()) GTEST_SKIP() << "no python3-cryptography";
  auto key = cryptotest::loadRsaKey(kKey2048);
  const std::string keyHex = toHex(cryptotest::privateForm(*key));
  const std::string script = QTM_TEST_DATA "/keyops.py";
  const std::string msg = "message for a second implementation";
  const std::string msgHex = toHex(cryptotest::bytesOf(msg));

  // Our signatures verify there.
  struct Sig {
    const char* scheme;
    int bits;
  } sigs[] = {{"pss", 256}, {"pss", 512}, {"pkcs1", 160}, {"pkcs1", 256}, {"pkcs1", 512}};
  for (const Sig& s : sigs) {
    rdr::MemOutStream out;
    if (std::string(s.scheme) == "pss")
      key->signPss(out, msg.size(), msg.data(), s.bits);
    else
      key->signPkcs1v15(out, msg.size(), msg.data(), s.bits);
    // Our output carries the 2-byte length, but the script works on bare signatures, so the prefix
    // is cut off below with + 2 and - 2. The pointer overloads of verify then take the script's
    // answer as it comes.
    std::vector<uint8_t> sig = bytesOf(out);
    EXPECT_EQ(cryptotest::runPython(script, {"rsa-verify", keyHex, s.scheme, std::to_string(s.bits),
                                             msgHex, toHex(sig.data() + 2, sig.size() - 2)}),
              "ok")
        << s.scheme << s.bits;
    // Theirs verify here.
    std::vector<uint8_t> theirs = fromHex(cryptotest::runPython(
        script, {"rsa-sign", keyHex, s.scheme, std::to_string(s.bits), msgHex}));
    if (std::string(s.scheme) == "pss")
      key->verifyPss(theirs.size(), theirs.data(), msg.size(), msg.data(), s.bits, false);
    else
      key->verifyPkcs1v15(theirs.size(), theirs.data(), msg.size(), msg.data(), s.bits);
  }

  // A PSS signature with a 20-byte salt passes only with anySalt.
  std::vector<uint8_t> salt20 =
      fromHex(cryptotest::runPython(script, {"rsa-sign", keyHex, "pss", "256", msgHex, "20"}));
  // A strict check wants the salt to be as long as the digest, 32 bytes for 256 bits. This
  // signature was made with 20, so it passes with anySalt and is refused without it.
  ASSERT_EQ(salt20.size(), 256u);
  key->verifyPss(salt20.size(), salt20.data(), msg.size(), msg.data(), 256, true);
  EXPECT_TRUE(startsWith(errorOf([&] {
                           key->verifyPss(salt20.size(), salt20.data(), msg.size(), msg.data(), 256,
                                          false);
                         }),
                         "RSA verify error: "));

  // Encryption both ways.
  struct Enc {
    const char* scheme;
    int bits;
  } encs[] = {{"oaep", 256}, {"oaep", 512}, {"pkcs1", 256}};
  for (const Enc& e : encs) {
    rdr::MemOutStream out;
    if (std::string(e.scheme) == "oaep")
      key->encryptOaep(out, msg.size(), msg.data(), e.bits);
    else
      key->encryptPkcs1v15(out, msg.size(), msg.data());
    std::vector<uint8_t> ct = bytesOf(out);
    EXPECT_EQ(
        cryptotest::runPython(script, {"rsa-decrypt", keyHex, e.scheme, std::to_string(e.bits),
                                       toHex(ct.data() + 2, ct.size() - 2)}),
        msgHex);
    // The script returns a bare 256-byte block, while the stream decryption expects a length
    // first, hence the added 0100.
    std::vector<uint8_t> theirs =
        fromHex("0100" + cryptotest::runPython(script, {"rsa-encrypt", keyHex, e.scheme,
                                                        std::to_string(e.bits), msgHex}));
    rdr::MemInStream in(theirs.data(), static_cast<int32_t>(theirs.size()));
    plat::MBuf plain;
    if (std::string(e.scheme) == "oaep")
      key->decryptOaep(in, plain, e.bits);
    else
      key->decryptPkcs1v15(in, plain, static_cast<int>(msg.size()));
    // This comparison is what catches a failed PKCS#1 v1.5 decryption: called with a fixed length,
    // that one hands back random bytes instead of an error.
    EXPECT_EQ(std::string(plain.begin(), plain.end()), msg);
  }
}

}  // namespace

namespace {

// Copies share the source's OpenSSL key; a key that changes afterwards must
// never go on with the numbers it had.
TEST(RsaKey, OaepFollowsTheKeyThroughCopiesAndChanges) {
  auto big = cryptotest::loadRsaKey(kKey2048);
  auto small = cryptotest::loadRsaKey(kKey1024);
  // 32 bytes fit both keys: OAEP with a 32-byte digest leaves 128 - 2 * 32 - 2 = 62 bytes in the
  // 1024-bit key and 190 in the 2048-bit one.
  const std::string nonce(32, 'n');
  auto roundTrip = [&](RsaKey& encryptor, RsaPrivateKey& decryptor) {
    rdr::MemOutStream out;
    // Sits outside errorOf, so a failed encryption leaves the lambda as an exception; only
    // decryption errors are turned into text.
    encryptor.encryptOaep(out, nonce.size(), nonce.data(), 256);
    std::vector<uint8_t> block = bytesOf(out);
    rdr::MemInStream in(block.data(), static_cast<int32_t>(block.size()));
    plat::MBuf plain;
    return errorOf([&] {
             if (!decryptor.decryptOaep(in, plain, 256)) throw plat::Exception("short");
           }) +
           std::string(plain.begin(), plain.end());
  };

  RsaPrivateKey k;
  k.copy(*big);
  EXPECT_EQ(roundTrip(*big, k), nonce);
  EXPECT_EQ(roundTrip(k, *big), nonce);
  // k has already worked with the big key's numbers. Anything it cached or shared for them must be
  // dropped now, or the small key could not decrypt what k encrypts.
  k.copy(*small);
  EXPECT_EQ(roundTrip(k, *small), nonce);

  RsaKey pub;
  pub.setPublicFrom(*big);
  EXPECT_EQ(roundTrip(pub, *big), nonce);
  std::vector<uint8_t> form = cryptotest::privateForm(*small);
  rdr::MemInStream in(form.data(), static_cast<int32_t>(form.size()));
  // Reading from a stream is another way to replace a key's numbers, and it has to drop the
  // earlier state just as copy() does.
  ASSERT_TRUE(k.readPrivate(in));
  EXPECT_EQ(roundTrip(k, *small), nonce);
  pub.setPublicFrom(*small);
  EXPECT_EQ(roundTrip(pub, k), nonce);
  // The source of the copies is still whole.
  EXPECT_EQ(roundTrip(*big, *big), nonce);

  // A public key cannot decrypt; an empty one cannot encrypt.
  RsaPrivateKey onlyPublic;
  // Holds the matching modulus and exponent but no private part, so the block is valid for it and
  // the decryption itself must fail.
  onlyPublic.setPublicFrom(*big);
  EXPECT_TRUE(startsWith(roundTrip(*big, onlyPublic), "RSA decrypt error: "));
  RsaKey empty;
  EXPECT_TRUE(startsWith(errorOf([&] {
                           rdr::MemOutStream out;
                           empty.encryptOaep(out, nonce.size(), nonce.data(), 256);
                         }),
                         "RSA encrypt error"));
}

}  // namespace
