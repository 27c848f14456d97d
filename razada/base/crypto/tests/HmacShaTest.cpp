/*
 * Checks HMAC over SHA-1 and the SHA-2 sizes against fixed answers, and checks that different
 * routes to one result agree. The helper hmac runs the one-call form and returns hex, while other
 * tests drive crypto::HmacSha step by step through update, final and reset. A running state is
 * also written from one object and read into another, which must then finish the message with the
 * same result as the one-call form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HexBytes.h"
#include "crypto/HmacSha.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

using cryptotest::bytesOf;
using cryptotest::toHex;

namespace {

std::string hmac(int bits, const std::vector<uint8_t>& key, const std::vector<uint8_t>& msg) {
  // Room for the longest digest, the 64 bytes of SHA-512. Only the first bits / 8 bytes are
  // returned, for example 28 for 224, so the uninitialised rest is never read.
  uint8_t out[64];
  crypto::hmacSha(bits, key, msg, out, sizeof out);
  return toHex(out, bits / 8);
}

}  // namespace

// RFC 4231 test cases 1, 2, 3, 4, 6 and 7 for each SHA-2 size.
TEST(HmacSha, Rfc4231Vectors) {
  // kBig, at 131 bytes, is longer than both the 64-byte block of SHA-224 and SHA-256 and the
  // 128-byte block of SHA-384 and SHA-512, so it must be hashed at every size. k4 is filled below
  // with the bytes 1 to 25.
  std::vector<uint8_t> k1(20, 0x0b), k3(20, 0xaa), k4, kBig(131, 0xaa);
  for (int i = 1; i <= 25; i++) k4.push_back(static_cast<uint8_t>(i));
  struct Case {
    std::vector<uint8_t> key;
    std::vector<uint8_t> msg;
    // Must stay in the order of sizes below, since the same index s picks the size and the answer.
    const char* expected[4];  // 224, 256, 384, 512
  } cases[] = {
      {k1,
       bytesOf("Hi There"),
       {"896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22",
        "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
        "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2"
        "fa9cb6",
        "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eae"
        "a3f4e4be9d914eeb61f1702e696c203a126854"}},
      {bytesOf("Jefe"),
       bytesOf("what do ya want for nothing?"),
       {"a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44",
        "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
        "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfa"
        "b21649",
        "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8"
        "f0e6fdcaeab1a34d4a6b4b636e070a38bce737"}},
      {k3,
       std::vector<uint8_t>(50, 0xdd),
       {"7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea",
        "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
        "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101"
        "a34f27",
        "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e"
        "67c807b946a337bee8942674278859e13292fb"}},
      {k4,
       std::vector<uint8_t>(50, 0xcd),
       {"6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a",
        "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
        "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c6"
        "74cffb",
        "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5"
        "788063a5f19741120c4f2de2adebeb10a298dd"}},
      {kBig,
       bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"),
       {"95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e",
        "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
        "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163"
        "f44952",
        "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d"
        "6a1e5295e64f73f63f0aec8b915a985d786598"}},
      {kBig,
       bytesOf("This is a test using a larger than block-size key and a larger than block-size "
               "data. The key needs to be hashed before being used by the HMAC algorithm."),
       {"3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1",
        "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
        "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c"
        "46523e",
        "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3"
        "e4de15134676fb6de0446065c97440fa8c6a58"}},
  };
  const int sizes[] = {224, 256, 384, 512};
  // The case number printed on failure is the array index, not the RFC's number: case 4 here is
  // RFC test case 6, because test case 5 is not in the table.
  for (size_t c = 0; c < std::size(cases); c++)
    for (int s = 0; s < 4; s++)
      EXPECT_EQ(hmac(sizes[s], cases[c].key, cases[c].msg), cases[c].expected[s])
          << "case " << c << " size " << sizes[s];
}

// 160 selects SHA-1, whose digest is 20 bytes.
TEST(HmacSha, Sha1IsAllowedForHmac) {
  EXPECT_EQ(hmac(160, std::vector<uint8_t>(20, 0x0b), bytesOf("Hi There")),
            "b617318655057264e28bc0b6fb378c8ef146be00");
}

TEST(HmacSha, LongKeysAreHashedOnlyPastTheBlockSize) {
  // 100 bytes lie between the two block sizes, above the 64 of SHA-256 and below the 128 of
  // SHA-512, so one key shows both behaviours.
  std::vector<uint8_t> key;
  for (int i = 0; i < 100; i++) key.push_back(static_cast<uint8_t>(i));
  std::vector<uint8_t> hashed(32);
  {
    crypto::Sha sha(256);
    sha.update(key);
    sha.final(hashed.data(), hashed.size());
  }
  // HMAC replaces a key longer than the block by its digest, so passing the digest as the key must
  // give the same result.
  EXPECT_EQ(hmac(256, key, bytesOf("msg")), hmac(256, hashed, bytesOf("msg")));

  // 100 bytes fit SHA-512's 128-byte block: the key is used as it is.
  std::vector<uint8_t> hashed512(64);
  {
    crypto::Sha sha(512);
    sha.update(key);
    sha.final(hashed512.data(), hashed512.size());
  }
  // Had the 100-byte key been hashed here too, both sides would be equal.
  EXPECT_NE(hmac(512, key, bytesOf("msg")), hmac(512, hashed512, bytesOf("msg")));
}

TEST(HmacSha, ResetStartsANewMessageUnderTheSameKey) {
  crypto::HmacSha h(256, bytesOf("Jefe"));
  uint8_t out[32];
  h.update(bytesOf("garbage first"));
  h.final(out, sizeof out);
  // Has to drop everything from the first message but keep the key; only then can the next digest
  // equal the RFC answer for "Jefe".
  h.reset();
  // The message is split over two updates to show that the cut between calls does not affect the
  // digest.
  h.update(bytesOf("what do ya want "));
  h.update(bytesOf("for nothing?"));
  h.final(out, sizeof out);
  EXPECT_EQ(toHex(out, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(HmacSha, StateMovesToAnotherObjectMidMessage) {
  // One size for each hash family: SHA-1, the 64-byte block and the 128-byte block.
  for (int bits : {160, 256, 384}) {
    crypto::HmacSha a(bits, bytesOf("Jefe"));
    a.update(bytesOf("what do ya "));
    rdr::MemOutStream state;
    a.writeState(state);
    // The written length must equal stateSize(bits) for each size. ASSERT stops the test here,
    // before a state of the wrong length is read back.
    ASSERT_EQ(static_cast<size_t>(state.length()), crypto::HmacSha::stateSize(bits));

    // Built with the same bits but an empty key. The result can only match if the state carries
    // the key's effect along with the first part of the message.
    crypto::HmacSha b(bits, {});
    rdr::MemInStream in(state.data(), state.length());
    b.readState(in);
    b.update(bytesOf("want for nothing?"));
    uint8_t out[64];
    b.final(out, sizeof out);
    EXPECT_EQ(toHex(out, bits / 8),
              hmac(bits, bytesOf("Jefe"), bytesOf("what do ya want for nothing?")));
  }
}
