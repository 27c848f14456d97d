/*
 * Checks the SHA family and MD5 against published answers, then checks that a digest in progress
 * can be saved and carried on elsewhere. Most SHA comparisons go through lowercase hexadecimal
 * text, and digest() gives the one-shot result that the piecewise runs must match. Saved state is
 * tested both as a plain buffer and over streams.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HexBytes.h"
#include "crypto/Sha.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

using cryptotest::bytesOf;
using cryptotest::toHex;

namespace {

std::string digest(int bits, const std::string& msg, bool sha1 = false) {
  plat::MBuf out;
  crypto::shaDigest(bits, msg.size(), msg.data(), out, sha1);
  return toHex(out.data(), out.size());
}

}  // namespace

TEST(Sha, FipsAnswersForEverySize) {
  struct Case {
    int bits;
    const char* abc;
  } cases[] = {
      {160, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {224, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {384,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134"
       "c825a7"},
      {512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3"
       "feebbd454d4423643ce80e2a9ac94fa54ca49f"},
  };
  // The legacy flag is passed for every size, but 160 is the one that needs it.
  for (const auto& c : cases) EXPECT_EQ(digest(c.bits, "abc", true), c.abc) << c.bits;
  EXPECT_EQ(digest(256, ""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // These 56 bytes plus the padding byte and the 8-byte length make 65, one more than a SHA-256
  // block, so the padding spills into a second block.
  EXPECT_EQ(digest(256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha, RestartBeginsAFreshDigest) {
  crypto::Sha sha(224);
  sha.update(3, "xyz");
  uint8_t out[28];
  sha.final(out, sizeof out);
  // Restarting keeps the digest size of 224 and drops the earlier "xyz".
  sha.restart();
  sha.update(3, "abc");
  sha.final(out, sizeof out);
  EXPECT_EQ(toHex(out, sizeof out), "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7");
}

TEST(ShaDeathTest, Sha1NeedsTheLegacyFlagAndBuffersMustFit) {
  EXPECT_DEATH(crypto::Sha(160, false), "digestBits == 160");
  // 128 is refused even with the legacy flag, which opens up 160 alone among the sizes tried here.
  EXPECT_DEATH(crypto::Sha(128, true), "Assertion");
  EXPECT_DEATH(
      {
        crypto::Sha sha(256);
        uint8_t small[31];
        sha.final(small, sizeof small);
      },
      "bufSize");
}

TEST(Sha, StateMovesToAFreshObjectMidMessage) {
  const std::string msg = "The quick brown fox jumps over the lazy dog, twice over for length";
  for (int bits : {160, 224, 256, 384, 512}) {
    crypto::Sha a(bits, true);
    // Three bytes do not fill a block, so the saved state has to carry pending input too. The
    // other 63 bytes of the 66 then cross the 64-byte block limit of the smaller variants.
    a.update(3, msg.data());
    std::vector<uint8_t> state(crypto::Sha::stateSize(bits));
    a.saveState(state.data());

    crypto::Sha b(bits, true);
    b.loadState(state.data());
    b.update(msg.size() - 3, msg.data() + 3);
    // Sized for SHA-512. final() accepts a larger buffer than it needs, and just the first bits /
    // 8 bytes are compared.
    uint8_t out[64];
    b.final(out, sizeof out);
    EXPECT_EQ(toHex(out, bits / 8), digest(bits, msg, true)) << bits;
  }
}

TEST(Sha, StateTravelsOverStreams) {
  crypto::Sha a(256);
  a.update(3, "abc");
  rdr::MemOutStream out;
  a.writeState(out);
  ASSERT_EQ(out.length(), 105);
  crypto::Sha b(256);
  rdr::MemInStream in(out.data(), out.length());
  b.readState(in);
  uint8_t d[32];
  b.final(d, sizeof d);
  EXPECT_EQ(toHex(d, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  rdr::MemOutStream out384;
  crypto::Sha(384).writeState(out384);
  ASSERT_EQ(out384.length(), 209);
  // SHA-384 and SHA-512 states have the same length, so the last byte tells them apart: 1 for 384
  // and 0 for 512.
  EXPECT_EQ(out384.data()[208], 1);
}

TEST(Sha, StateSizesAndVariantFlag) {
  EXPECT_EQ(crypto::Sha::stateSize(160), 92u);
  EXPECT_EQ(crypto::Sha::stateSize(224), 105u);
  EXPECT_EQ(crypto::Sha::stateSize(256), 105u);
  EXPECT_EQ(crypto::Sha::stateSize(512), 209u);
  std::vector<uint8_t> state(209);
  crypto::Sha(384).saveState(state.data());
  EXPECT_EQ(state[208], 1);
  crypto::Sha(512).saveState(state.data());
  EXPECT_EQ(state[208], 0);
}

TEST(Md5, Rfc1321Answers) {
  crypto::Md5 md5;
  uint8_t out[16];
  md5.update(3, "abc");
  md5.final(out, sizeof out);
  EXPECT_EQ(toHex(out, 16), "900150983cd24fb0d6963f7d28e17f72");
  // The object is used again after final(), which needs a restart first.
  md5.restart();
  md5.update(14, "message digest");
  md5.final(out, sizeof out);
  EXPECT_EQ(toHex(out, 16), "f96b697d7cb7938d525a2f31aaf161d0");
}
