/*
 * Tests how OpenSSL errors become exceptions and how AesGcmCipher handles a message given whole or
 * in pieces. OpenSSL keeps errors in a queue per thread, so the tests also check that the queue is
 * empty afterwards; an entry left behind would be blamed on a later call. The cipher is keyed
 * once, then each message runs through start, update and finish or finishCheck, with seal and open
 * as the one-call forms.
 */
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/AesGcmCipher.h"
#include "crypto/OpenSsl.h"

namespace {

TEST(OpenSslException, CarriesTheLibrarysTextAndEmptiesTheQueue) {
  // Two errors are queued so that the test can tell which one the exception reports.
  ERR_raise(ERR_LIB_EVP, EVP_R_BAD_DECRYPT);
  ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH);
  try {
    crypto::checkOpenSsl(0, "EVP_DecryptFinal_ex");
    ADD_FAILURE() << "no exception";
  } catch (const crypto::OpenSslException& e) {
    EXPECT_STREQ(e.type(), "OpenSsl");
    EXPECT_EQ(ERR_GET_REASON(e.code()), EVP_R_BAD_DECRYPT) << "the first error is the cause";
    std::string msg = e.msg();
    // rfind with position 0 matches only at the start of the string.
    EXPECT_EQ(msg.rfind("EVP_DecryptFinal_ex: error:", 0), 0u) << msg;
    EXPECT_NE(msg.find("bad decrypt"), std::string::npos) << msg;
  }
  EXPECT_EQ(ERR_peek_error(), 0u);

  crypto::OpenSslException empty("EVP_CipherUpdate");
  EXPECT_STREQ(empty.msg(), "EVP_CipherUpdate: unknown OpenSSL error");
  EXPECT_EQ(empty.code(), 0u);
  EXPECT_NO_THROW(crypto::checkOpenSsl(1, "fine"));
}

// A message fed in pieces cut anywhere seals and opens as it does whole.
TEST(AesGcmCipher, PiecesOfAnyLengthMatchTheWholeMessage) {
  // The additional data is the length 77 as two big-endian bytes. One nonce is used throughout so
  // that the outputs can be compared.
  std::vector<uint8_t> key(32, 9), nonce(12, 3), aad = {0, 77}, plain(77);
  for (size_t i = 0; i < plain.size(); i++) plain[i] = static_cast<uint8_t>(i * 13);
  crypto::AesGcmCipher sealer(true), opener(false);
  sealer.setKey(key);
  opener.setKey(key);
  std::vector<uint8_t> whole(plain.size());
  uint8_t tag[16];
  sealer.seal(nonce, aad, plain.data(), plain.size(), whole.data(), tag);

  // The cuts include empty pieces: 0 and 0 leave the whole message to the third update, 0 and 77
  // leave it nothing.
  for (size_t cut1 = 0; cut1 <= plain.size(); cut1 += 5) {
    for (size_t cut2 = cut1; cut2 <= plain.size(); cut2 += 7) {
      std::vector<uint8_t> pieces(plain.size());
      uint8_t pieceTag[16];
      sealer.start(nonce, aad);
      sealer.update(plain.data(), cut1, pieces.data());
      sealer.update(plain.data() + cut1, cut2 - cut1, pieces.data() + cut1);
      sealer.update(plain.data() + cut2, plain.size() - cut2, pieces.data() + cut2);
      sealer.finish(pieceTag);
      ASSERT_EQ(pieces, whole) << cut1 << " " << cut2;
      ASSERT_EQ(0, memcmp(pieceTag, tag, 16));

      std::vector<uint8_t> back(plain.size());
      opener.start(nonce, aad);
      opener.update(whole.data(), cut1, back.data());
      opener.update(whole.data() + cut1, cut2 - cut1, back.data() + cut1);
      opener.update(whole.data() + cut2, whole.size() - cut2, back.data() + cut2);
      ASSERT_TRUE(opener.finishCheck(tag));
      ASSERT_EQ(back, plain);
    }
  }
  // A wrong tag is an answer, not an error, and leaves no error behind.
  tag[0] ^= 1;
  std::vector<uint8_t> back(plain.size());
  EXPECT_FALSE(opener.open(nonce, aad, whole.data(), whole.size(), back.data(), tag));
  EXPECT_EQ(ERR_peek_error(), 0u);
  tag[0] ^= 1;
  // The opener still works after a refused tag, without a new setKey.
  EXPECT_TRUE(opener.open(nonce, aad, whole.data(), whole.size(), back.data(), tag));
}

}  // namespace
