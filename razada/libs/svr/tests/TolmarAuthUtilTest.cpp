#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FreedSecretWatch.h"
#include "LogCapture.h"
#include "crypto/PasswordHash.h"
#include "plat/BinToHex.h"
#include "plat/Configuration.h"
#include "plat/ObfPasswd.h"
#include "svr/TolmarAuthUtil.h"

namespace {

using svr::TolmarAuthUtil;

constexpr const char* kPassword = "s3cret-Pässwort";

// Hashes made here take few rounds, so that the tests stay quick.
class TolmarAuthUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::Configuration::global()->set("PasswordHashRounds", "1000", 10));
  }
  void TearDown() override { crypto::passwordHashRoundsParam().unset(10, true); }

  std::vector<std::string> logged() const { return log_.textsFrom("TolmarAuthUtil"); }

  plat::test::LogCapture log_{"TolmarAuthUtil"};
};

uint32_t roundsOf(const plat::MBuf& stored) {
  const uint8_t* p = stored.data() + 3;
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// PBKDF2-HMAC-SHA-512 of python3's hashlib, as lower-case hexadecimal.
std::string pythonPbkdf2(const char* password, const uint8_t* salt, uint32_t rounds) {
  std::string cmd =
      "python3 -c 'import hashlib,sys; print(hashlib.pbkdf2_hmac(\"sha512\", "
      "bytes.fromhex(sys.argv[1]), bytes.fromhex(sys.argv[2]), int(sys.argv[3]), 64).hex())' ";
  cmd += std::string(plat::binToHex(std::strlen(password), password).get()) + " " +
         plat::binToHex(16, salt).get() + " " + std::to_string(rounds);
  FILE* child = popen(cmd.c_str(), "r");
  if (!child) return "popen failed";
  char line[256] = {};
  if (!std::fgets(line, sizeof line, child)) line[0] = 0;
  pclose(child);
  std::string out(line);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(TolmarAuthUtilTest, NewPasswordsAreSaltedHashesThatPythonDerivesAlike) {
  plat::MBuf first = TolmarAuthUtil::makeStoredPassword(kPassword, false);
  plat::MBuf second = TolmarAuthUtil::makeStoredPassword(kPassword, false);
  ASSERT_EQ(first.size(), 87);
  ASSERT_EQ(second.size(), 87);
  EXPECT_TRUE(first.secure());
  EXPECT_EQ(std::memcmp(first.data(), "P2a", 3), 0);
  EXPECT_EQ(roundsOf(first), 1000u);
  // A fresh salt each time.
  EXPECT_FALSE(first == second);
  EXPECT_NE(std::memcmp(first.data() + 7, second.data() + 7, 16), 0);

  for (const plat::MBuf* stored : {&first, &second}) {
    EXPECT_TRUE(TolmarAuthUtil::hasPassword(stored->size(), stored->data()));
    EXPECT_TRUE(TolmarAuthUtil::checkPassword(kPassword, stored->size(), stored->data(), "std"));
    EXPECT_FALSE(
        TolmarAuthUtil::checkPassword("s3cret-pässwort", stored->size(), stored->data(), "std"));
    EXPECT_FALSE(TolmarAuthUtil::checkPassword("", stored->size(), stored->data(), "std"));
    EXPECT_FALSE(TolmarAuthUtil::checkPassword(nullptr, stored->size(), stored->data(), "std"));
    EXPECT_TRUE(
        TolmarAuthUtil::getLegacyPassword(stored->size(), stored->data(), "std", false).isNull());
  }
  EXPECT_EQ(pythonPbkdf2(kPassword, first.data() + 7, 1000),
            plat::binToHex(64, first.data() + 23).get());
  // Hash checks log nothing.
  EXPECT_TRUE(logged().empty());

  plat::SecureString hex = TolmarAuthUtil::makeStoredPasswordHex(kPassword, false);
  ASSERT_EQ(hex.length(), 174u);
  EXPECT_EQ(std::string(hex.get(), 6), "503261");
  EXPECT_EQ(std::string(hex.get()).find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(TolmarAuthUtilTest, TheReversibleFormGivesThePasswordBack) {
  plat::MBuf stored = TolmarAuthUtil::makeStoredPassword(kPassword, true);
  EXPECT_TRUE(stored.secure());
  plat::MBuf expected;
  plat::ObfPasswd::obfuscate(expected, kPassword);
  EXPECT_TRUE(stored == expected);
  EXPECT_STREQ(TolmarAuthUtil::makeStoredPasswordHex(kPassword, true).get(),
               plat::binToHex(size_t(expected.size()), expected.data()).get());

  EXPECT_TRUE(TolmarAuthUtil::hasPassword(stored.size(), stored.data()));
  EXPECT_STREQ(TolmarAuthUtil::getLegacyPassword(stored.size(), stored.data(), "std", true).get(),
               kPassword);
  struct Case {
    const char* typed;
    bool match;
  } cases[] = {
      {kPassword, true},
      {"s3cret-PÄsswort", false},
      {"s3cret-Päss", false},
      {"s3cret-Pässwort!", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "(null)");
    EXPECT_EQ(TolmarAuthUtil::checkPassword(c.typed, stored.size(), stored.data(), "std"), c.match);
  }
  EXPECT_TRUE(logged().empty());
}

// 87 bytes beginning "P2a" are a hash; one byte less or more is the
// reversible form, which the 86-byte value is not.
TEST_F(TolmarAuthUtilTest, OnlyExactly87BytesBeginningP2aAreAHash) {
  plat::MBuf hash = TolmarAuthUtil::makeStoredPassword(kPassword, false);
  std::vector<uint8_t> shorter(hash.begin(), hash.end() - 1);
  // Fixed bytes: a random salt decodes to an empty text one time in 256.
  const std::string longerText = "P2a" + std::string(84, 'Q') + "x";
  std::vector<uint8_t> longer(longerText.begin(), longerText.end());

  // 87: a hash, whatever its key.
  std::vector<uint8_t> wrongKey(hash.begin(), hash.end());
  wrongKey[86] ^= 1;
  EXPECT_TRUE(TolmarAuthUtil::hasPassword(87, wrongKey.data()));
  EXPECT_FALSE(TolmarAuthUtil::checkPassword(kPassword, 87, wrongKey.data(), "admin"));
  EXPECT_TRUE(logged().empty());

  // 86: not a length the reversible form has.
  EXPECT_FALSE(TolmarAuthUtil::hasPassword(86, shorter.data()));
  EXPECT_FALSE(TolmarAuthUtil::checkPassword(kPassword, 86, shorter.data(), "admin"));
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          "Error getting password for admin user: bad obfuscated password length",
                          "No password configured for admin user"}));
  EXPECT_TRUE(TolmarAuthUtil::getLegacyPassword(86, shorter.data(), "admin", false).isNull());

  // 88: decoded as the reversible form, and its text is the password.
  plat::SecureString decoded = plat::ObfPasswd::unobfuscate(longer.data(), longer.size());
  ASSERT_GT(decoded.length(), 0u);
  EXPECT_TRUE(TolmarAuthUtil::hasPassword(88, longer.data()));
  EXPECT_FALSE(TolmarAuthUtil::checkPassword(kPassword, 88, longer.data(), "admin"));
  EXPECT_TRUE(TolmarAuthUtil::checkPassword(decoded.get(), 88, longer.data(), "admin"));
  EXPECT_STREQ(TolmarAuthUtil::getLegacyPassword(88, longer.data(), "admin", true).get(),
               decoded.get());
}

TEST_F(TolmarAuthUtilTest, AStoredValueWithoutAPasswordNeverMatches) {
  plat::MBuf emptyLegacy = TolmarAuthUtil::makeStoredPassword("", true);
  plat::MBuf emptyHash = TolmarAuthUtil::makeStoredPassword("", false);
  plat::MBuf nullHash = TolmarAuthUtil::makeStoredPassword(nullptr, false);
  EXPECT_EQ(emptyLegacy.size(), 8);
  // No password is stored as nothing: a hash of the empty text would accept
  // an empty typed password.
  EXPECT_EQ(emptyHash.size(), 0);
  EXPECT_EQ(nullHash.size(), 0);

  struct Case {
    const plat::MBuf* stored;
    const char* label;
    const char* shownLabel;
  } cases[] = {
      {&emptyLegacy, "viewonly", "viewonly"},
      {&emptyLegacy, "", "default"},
      {&emptyHash, nullptr, "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shownLabel);
    plat::test::LogCapture log("TolmarAuthUtil");
    EXPECT_FALSE(TolmarAuthUtil::hasPassword(c.stored->size(), c.stored->data()));
    EXPECT_FALSE(TolmarAuthUtil::checkPassword("", c.stored->size(), c.stored->data(), c.label));
    EXPECT_EQ(log.textsFrom("TolmarAuthUtil"),
              (std::vector<std::string>{std::string("No password configured for ") + c.shownLabel +
                                        " user"}));
  }
}

TEST_F(TolmarAuthUtilTest, AHashCannotServeTheLegacyTypeAndSaysSoOnlyWhenAsked) {
  plat::MBuf hash = TolmarAuthUtil::makeStoredPassword(kPassword, false);
  EXPECT_TRUE(TolmarAuthUtil::getLegacyPassword(hash.size(), hash.data(), "admin", false).isNull());
  EXPECT_TRUE(logged().empty());
  EXPECT_TRUE(TolmarAuthUtil::getLegacyPassword(hash.size(), hash.data(), nullptr, true).isNull());
  EXPECT_EQ(logged(), (std::vector<std::string>{"Error getting password for default user: "
                                                "TolmarAuth sectype not supported with salted "
                                                "hash"}));
}

TEST_F(TolmarAuthUtilTest, PasswordsAreWipedAndNeverLogged) {
  plat::MBuf legacy = TolmarAuthUtil::makeStoredPassword(kPassword, true);
  std::string legacyHex = plat::binToHex(size_t(legacy.size()), legacy.data()).get();
  {
    plat::test::FreedSecretWatch watch({kPassword, legacyHex.c_str()});
    TolmarAuthUtil::checkPassword(kPassword, legacy.size(), legacy.data(), "std");
    TolmarAuthUtil::checkPassword("wrong", legacy.size(), legacy.data(), "std");
    TolmarAuthUtil::hasPassword(legacy.size(), legacy.data());
    TolmarAuthUtil::getLegacyPassword(legacy.size(), legacy.data(), "std", true);
    TolmarAuthUtil::makeStoredPasswordHex(kPassword, true);
    TolmarAuthUtil::makeStoredPassword(kPassword, true);
    TolmarAuthUtil::makeStoredPassword(kPassword, false);
    if (plat::test::FreedSecretWatch::available()) EXPECT_EQ(watch.hits(), 0);
  }
  // Undecodable values log their label and the error, never the bytes.
  std::vector<uint8_t> bad(legacy.begin(), legacy.end());
  bad.pop_back();
  TolmarAuthUtil::checkPassword(kPassword, int32_t(bad.size()), bad.data(), "std");
  for (const std::string& line : log_.lines()) {
    EXPECT_EQ(line.find("Pässwort"), std::string::npos) << line;
    EXPECT_EQ(line.find(legacyHex.substr(0, 8)), std::string::npos) << line;
  }
}

}  // namespace
