/*
 * Tests the stored form of a password: checking one, recognising one, making one, and the setting
 * that supplies the number of rounds. The form is 87 bytes: a 3-byte magic, 4 bytes of rounds in
 * big-endian order, 16 bytes of salt and a 64-byte key. Because the rounds and the salt travel in
 * the form, checkPassword needs nothing but the password and those bytes. The setting is global to
 * the process, so a test that changes it has to put it back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HexBytes.h"
#include "crypto/PasswordHash.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"

using cryptotest::fromHex;
using cryptotest::toHex;

namespace {

crypto::Bytes bytesOf(const plat::MBuf& b) {
  return crypto::Bytes(b.data(), static_cast<size_t>(b.size()));
}

// "correct horse" with 1000 rounds and salt 40..4f, made with python3's
// hashlib.pbkdf2_hmac("sha512", ...).
const std::vector<uint8_t> kStored = fromHex(
    "503261000003e8404142434445464748494a4b4c4d4e4f3a3f0c3ca3d3b80387ef34ef691afdb18b2b2e7a8fe1"
    "414f0e1befec0e62e00047dd4e12a5970eb749a9d6c162717f9fff02784f224e33b43ee8776825ad704d");

TEST(PasswordHash, ChecksAFormMadeElsewhere) {
  ASSERT_EQ(kStored.size(), 87u);
  EXPECT_TRUE(crypto::isPasswordHash(kStored));
  EXPECT_TRUE(crypto::checkPassword("correct horse", kStored));
  EXPECT_FALSE(crypto::checkPassword("correct horsE", kStored));
  EXPECT_FALSE(crypto::checkPassword("", kStored));
  // A null password is answered like a wrong one.
  EXPECT_FALSE(crypto::checkPassword(nullptr, kStored));
}

TEST(PasswordHash, RefusesMalformedForms) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stored;
  };
  // Each variant differs from the good form in one respect, and the right password is used for the
  // check, so a refusal can come only from that change.
  std::vector<uint8_t> shortForm(kStored.begin(), kStored.end() - 1),
      longForm = kStored, otherMagic = kStored, zeroRounds = kStored, tooMany = kStored,
      otherKey = kStored;
  longForm.push_back(0);
  otherMagic[2] = 'b';
  zeroRounds[3] = zeroRounds[4] = zeroRounds[5] = zeroRounds[6] = 0;
  // 20000001, one above the limit.
  tooMany[3] = 0x01;
  // 0x01312d01 is 20000001.
  tooMany[4] = 0x31;
  tooMany[5] = 0x2d;
  tooMany[6] = 0x01;
  otherKey[86] ^= 1;
  Case cases[] = {{"86 bytes", shortForm},
                  {"88 bytes", longForm},
                  {"magic P2b", otherMagic},
                  {"rounds 0", zeroRounds},
                  {"rounds above limit", tooMany},
                  {"key changed", otherKey},
                  {"empty", {}}};
  for (const Case& c : cases)
    EXPECT_FALSE(crypto::checkPassword("correct horse", c.stored)) << c.name;

  // The rounds are not part of the form's recognition.
  EXPECT_TRUE(crypto::isPasswordHash(zeroRounds));
  // Recognition goes by length and magic, so a form can be recognised and still be refused by
  // checkPassword.
  EXPECT_TRUE(crypto::isPasswordHash(tooMany));
  EXPECT_FALSE(crypto::isPasswordHash(otherMagic));
  EXPECT_FALSE(crypto::isPasswordHash(longForm));
}

TEST(PasswordHash, NewHashesUseTheSettingAndFreshSalt) {
  ASSERT_EQ(crypto::passwordHashRounds(), 20000);
  plat::MBuf a = crypto::hashPassword("s3cret");
  ASSERT_EQ(a.size(), 87);
  EXPECT_TRUE(a.secure());
  // The default of 20000 rounds is 0x4e20, stored behind the magic 50 32 61.
  EXPECT_EQ(toHex(a.data(), 7), "50326100004e20");
  plat::MBuf b = crypto::hashPassword("s3cret", 1000);
  EXPECT_EQ(toHex(b.data(), 7), "503261000003e8");
  // The salt starts at offset 7, after the magic and the rounds.
  EXPECT_NE(toHex(a.data() + 7, 16), toHex(b.data() + 7, 16)) << "salts differ";
  EXPECT_TRUE(crypto::checkPassword("s3cret", bytesOf(a)));
  EXPECT_TRUE(crypto::checkPassword("s3cret", bytesOf(b)));
  EXPECT_FALSE(crypto::checkPassword("s3cre", bytesOf(b)));

  // A null password makes no hash, just an empty buffer.
  EXPECT_TRUE(crypto::hashPassword(nullptr).empty());
}

TEST(PasswordHash, SettingKeepsToItsRange) {
  plat::Configuration* global = plat::Configuration::global();
  EXPECT_FALSE(global->set("PasswordHashRounds", "999", plat::kPriorityPreference));
  EXPECT_FALSE(global->set("PasswordHashRounds", "20000001", plat::kPriorityPreference));
  // A refused value leaves the setting as it was.
  EXPECT_EQ(crypto::passwordHashRounds(), 20000);
  ASSERT_TRUE(global->set("PasswordHashRounds", "1000", plat::kPriorityPreference));
  EXPECT_EQ(crypto::passwordHashRounds(), 1000);
  // A negative count is not used as given: the form carries 1000 rounds, the value set just above.
  plat::MBuf h = crypto::hashPassword("x", -5);
  EXPECT_EQ(toHex(h.data(), 7), "503261000003e8");
  // Without this the test that expects 20000 rounds would fail when it runs later in the same
  // process.
  crypto::passwordHashRoundsParam().unset(plat::kPriorityPreference);
  EXPECT_EQ(crypto::passwordHashRounds(), 20000);
  EXPECT_STREQ(crypto::passwordHashRoundsParam().getDescription(),
               "Number of rounds to use when generating hashes for new passwords");
}

}  // namespace
