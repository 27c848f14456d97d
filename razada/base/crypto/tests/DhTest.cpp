/*
 * Exercises Diffie-Hellman parameter checks, key agreement and refusal of bad peer values, plus
 * single-block AES encryption. A Dh object first gets its generator and prime through generate,
 * which also makes its key pair, and after that computeSecret combines it with a peer's big-endian
 * public value. Results are compared between two parties, with Python's own modular power, and
 * with the FIPS 197 examples.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "HexBytes.h"
#include "PyKeyOps.h"
#include "crypto/AesBlock.h"
#include "crypto/Dh.h"
#include "crypto/MbedTls.h"

using cryptotest::fromHex;
using cryptotest::toHex;

namespace {

// RFC 3526, 2048-bit MODP group (group 14).
const char kModp2048[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E"
    "3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5C"
    "B6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69"
    "163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA1821"
    "7C32905E462E36CE3BE39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA"
    "956AE515D2261898FA051015728E5A8AACAA68FFFFFFFFFFFFFFFF";

// 256-bit numbers made for the checks: a safe prime that is 23 mod 24, a
// prime that is 1 mod 12, a prime that is 23 mod 24 whose half is composite,
// and a composite that is 23 mod 24.
const char kSafe256[] = "800000000000000000000000000000000000000000000000000000000002ff7f";
const char kPrime1Mod12[] = "8000000000000000000000000000000000000000000000000000000000000335";
const char kNotSafe[] = "80000000000000000000000000000000000000000000000000000000000006b7";
const char kComposite[] = "800000000000000000000000000000000000000000000000000000000000000f";

// Turns the outcome of generate into a string: the exception's message on refusal, or an empty
// string when the parameters were accepted.
std::string generateError(uint32_t g, const std::vector<uint8_t>& p) {
  crypto::Dh dh;
  try {
    dh.generate(g, p.size(), p.data());
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "";
}

TEST(Dh, RefusesParametersOutsideTheSupportedSet) {
  const std::vector<uint8_t> modp = fromHex(kModp2048);
  EXPECT_EQ(generateError(5, modp), "Unsupported DH generator 5");
  // Both the generator and the 10-byte length are unsupported here, and the message names the
  // generator, so that check has to come first.
  EXPECT_EQ(generateError(5, std::vector<uint8_t>(10, 0xff)), "Unsupported DH generator 5");
  EXPECT_EQ(generateError(2, std::vector<uint8_t>(31, 0xff)), "Unsupported DH key length 31");
  EXPECT_EQ(generateError(2, std::vector<uint8_t>(513, 0xff)), "Unsupported DH key length 513");
}

TEST(Dh, ChecksThatThePrimeIsSafe) {
  EXPECT_EQ(generateError(2, fromHex(kSafe256)), "");
  EXPECT_EQ(generateError(23, fromHex(kSafe256)), "");
  // A safe prime p = 2q + 1 above 7 is 11 mod 12. If p is 1 mod 12, then p - 1 is a multiple of 12
  // and its half is a multiple of 6, so this prime can't be safe.
  EXPECT_EQ(generateError(2, fromHex(kPrime1Mod12)), "Invalid DH parameters");
  // The remainder mod 24 is the same as for the accepted prime, so a residue check can't tell this
  // one or the next apart. It takes a primality test of (p - 1) / 2 here, and of p itself for the
  // composite.
  EXPECT_EQ(generateError(2, fromHex(kNotSafe)), "Invalid DH parameters");
  EXPECT_EQ(generateError(2, fromHex(kComposite)), "Invalid DH parameters");
}

TEST(Dh, TwoPartiesAgreeOnTheRfc3526Group) {
  const std::vector<uint8_t> p = fromHex(kModp2048);
  crypto::Dh a, b;
  a.generate(2, p.size(), p.data());
  b.generate(2, p.size(), p.data());
  ASSERT_EQ(a.publicValue().size(), 256);
  ASSERT_EQ(b.publicValue().size(), 256);
  EXPECT_TRUE(a.publicValue().secure());
  plat::MBuf sa, sb;
  a.computeSecret(b.publicValue().size(), b.publicValue().data(), sa);
  b.computeSecret(a.publicValue().size(), a.publicValue().data(), sb);
  EXPECT_TRUE(sa == sb);
  // The secret loses its leading zero bytes, so its length may fall below 256 and is given a loose
  // lower bound instead of an exact value.
  EXPECT_GT(sa.size(), 200);
  EXPECT_TRUE(sa.secure());
}

TEST(Dh, SecretMatchesPlainModularArithmetic) {
  if (access(cryptotest::kPython, X_OK) != 0) GTEST_SKIP() << "no python3";
  const std::vector<uint8_t> p = fromHex(kModp2048);
  crypto::Dh dh;
  dh.generate(2, p.size(), p.data());
  // The peer: y = 2^x mod p and the secret ours^x mod p, by python's pow.
  std::string script =
      "import sys,secrets\n"
      "p=int(sys.argv[1],16); a=int(sys.argv[2],16); x=secrets.randbelow(p-3)+2\n"
      "print('%x %x' % (pow(2,x,p), pow(a,x,p)))\n";
  std::string out = cryptotest::runPython(
      "-c", {"\"" + script + "\"", kModp2048,
             toHex(dh.publicValue().data(), static_cast<size_t>(dh.publicValue().size()))});
  std::vector<std::string> w = cryptotest::words(out);
  ASSERT_EQ(w.size(), 2u) << out;
  // Python's %x drops leading zeros and may leave an odd number of digits, such as "abc", which
  // becomes "0abc" to make whole bytes. No further padding is added to z, so the secret must come
  // without leading zero bytes.
  std::string y = w[0].size() % 2 ? "0" + w[0] : w[0];
  std::string z = w[1].size() % 2 ? "0" + w[1] : w[1];
  std::vector<uint8_t> peer = fromHex(y);
  plat::MBuf secret;
  dh.computeSecret(peer.size(), peer.data(), secret);
  EXPECT_EQ(toHex(secret.data(), static_cast<size_t>(secret.size())), z);
}

TEST(Dh, PeerValuesOutOfRangeAreRefused) {
  const std::vector<uint8_t> p = fromHex(kSafe256);
  crypto::Dh dh;
  dh.generate(2, p.size(), p.data());
  plat::MBuf secret;
  // The peers are 1, 0, the prime itself and a 40-byte number longer than the 32-byte prime. The
  // first two would force a trivial secret, and the others are not reduced mod p.
  for (const std::vector<uint8_t>& peer :
       {std::vector<uint8_t>{1}, std::vector<uint8_t>{0}, p, std::vector<uint8_t>(40, 0xff)}) {
    try {
      dh.computeSecret(peer.size(), peer.data(), secret);
      ADD_FAILURE() << "accepted " << toHex(peer);
    } catch (const crypto::MbedTlsException& e) {
      EXPECT_STREQ(e.type(), "MbedTls");
      EXPECT_EQ(std::string(e.msg()).rfind("key derivation failed", 0), 0u) << e.msg();
    }
  }
}

TEST(AesBlock, Fips197Examples) {
  const std::vector<uint8_t> plain = fromHex("00112233445566778899aabbccddeeff");
  const std::vector<uint8_t> key =
      fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  struct Case {
    size_t keyLength;
    const char* cipher;
  } cases[] = {{16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
               {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
               {32, "8ea2b7ca516745bfeafc49904b496089"}};
  // The three FIPS 197 keys are prefixes of the same 32-byte sequence, so keyLength alone selects
  // AES-128, AES-192 or AES-256.
  for (const Case& c : cases) {
    uint8_t out[16];
    crypto::aesEncryptBlock(key.data(), c.keyLength, plain.data(), out);
    EXPECT_EQ(toHex(out, 16), c.cipher) << c.keyLength;
  }
}

}  // namespace
