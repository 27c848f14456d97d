/*
 * Checks the short text and the catchphrase that crypto::KeySignature derives from a SHA-1 digest,
 * and makeCatchphrase on its own. A signature is built from raw bytes or from an RSA key; its text
 * and its phrase both use just the first 8 of the 20 digest bytes. Known words for chosen inputs
 * pin down the byte order and the sentence rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "RsaTestKeys.h"
#include "crypto/KeySignature.h"
#include "crypto/RsaPrivateKey.h"
#include "rdr/MemOutStream.h"

using cryptotest::fromHex;

namespace {

// Returns a copy, because the DString that makeCatchphrase fills ends with this call.
std::string catchphrase(const std::vector<uint8_t>& bytes, bool finalDot = true) {
  plat::DString text;
  crypto::makeCatchphrase(text, bytes.size(), bytes.data(), finalDot);
  return text.c_str();
}

TEST(KeySignature, TextIsEightDigestBytesInPairs) {
  // SHA-1("abc") = a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d
  crypto::KeySignature sig(3, reinterpret_cast<const uint8_t*>("abc"));
  EXPECT_STREQ(sig.text(), "a9-99-3e-36-47-06-81-6a");
  EXPECT_EQ(sig.digest().size(), 20);
  EXPECT_EQ(cryptotest::toHex(sig.digest().data(), 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(KeySignature, OfAnRsaKeyIsOverItsFixedWidthPublicForm) {
  auto key = cryptotest::loadRsaKey(QTM_TEST_DATA "/rsa2048.hex");
  rdr::MemOutStream form;
  key->writePublic(form, false);
  crypto::KeySignature direct(static_cast<size_t>(form.length()), form.data());
  crypto::KeySignature sig = crypto::KeySignature::fromRsaKey(*key);
  EXPECT_STREQ(sig.text(), direct.text());
  std::string text = sig.text();
  ASSERT_EQ(text.size(), 23u);
  for (size_t i = 0; i < text.size(); ++i) {
    // Eight bytes give 16 digits and 7 dashes, 23 characters, with the dashes at positions 2, 5
    // and so on up to 20.
    if (i % 3 == 2)
      EXPECT_EQ(text[i], '-');
    else
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) && !std::isupper(text[i]));
  }
  // The catchphrase is two sentences of three words.
  std::string phrase = sig.catchphrase().c_str();
  EXPECT_EQ(phrase,
            catchphrase(std::vector<uint8_t>(sig.digest().data(), sig.digest().data() + 8)));
  // Two sentences of three words hold 2 + 1 + 2 = 5 spaces.
  EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 5);
  EXPECT_EQ(std::count(phrase.begin(), phrase.end(), '.'), 2);
  EXPECT_EQ(phrase.back(), '.');
}

TEST(KeySignature, OneBitChangesEverything) {
  std::vector<uint8_t> a(300, 0x5a), b = a;
  // One byte goes from 0x5a to 0x4a, and the first 8 digest bytes already have to differ.
  b[150] ^= 0x10;
  crypto::KeySignature sa(a.size(), a.data()), sb(b.size(), b.data());
  crypto::KeySignature sa2(a.size(), a.data());
  EXPECT_STREQ(sa.text(), sa2.text());
  EXPECT_STREQ(sa.catchphrase().c_str(), sa2.catchphrase().c_str());
  EXPECT_STRNE(sa.text(), sb.text());
  EXPECT_STRNE(sa.catchphrase().c_str(), sb.catchphrase().c_str());
}

TEST(Catchphrase, SentencesCapitalsAndDots) {
  // Word 1 is "academy", word 5 is "Adam".
  EXPECT_EQ(catchphrase(fromHex("00000000")), "Academy academy academy.");
  // The lowest byte comes first: 04 00 00 00 is x = 4, and index 4 counted from 0 is the fifth
  // word.
  EXPECT_EQ(catchphrase(fromHex("04000000")), "Adam academy academy.");
  EXPECT_EQ(catchphrase(fromHex("0000000004000000")),
            "Academy academy academy. Adam academy academy.");
  // A capitalised word keeps its capital inside a sentence: x = 4 * 1626.
  EXPECT_EQ(catchphrase(fromHex("681900000000")), "Academy Adam academy. Academy academy.");
  EXPECT_EQ(catchphrase(fromHex("00000000"), false), "Academy academy academy");
  // Empty input makes no sentence, so no dot appears even with finalDot set.
  EXPECT_EQ(catchphrase({}), "");
  EXPECT_EQ(catchphrase({}, false), "");
}

}  // namespace
