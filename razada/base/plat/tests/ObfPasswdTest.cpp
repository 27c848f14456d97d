#include <gtest/gtest.h>
#include <mbedtls/des.h>

#include <cstring>
#include <functional>
#include <string>

#include "plat/Exception.h"
#include "plat/ObfPasswd.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

plat::MBuf obf(const char* pw) {
  plat::MBuf out;
  plat::ObfPasswd::obfuscate(out, pw);
  return out;
}

std::string unobf(const uint8_t* p, size_t n) {
  plat::SecureString s = plat::ObfPasswd::unobfuscate(p, n);
  return s.isNull() ? "(null)" : s.get();
}

std::string errorOf(const uint8_t* p, size_t n) {
  try {
    plat::ObfPasswd::unobfuscate(p, n);
  } catch (plat::Exception& e) {
    return e.msg();
  }
  return "(no error)";
}

uint8_t mirror(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; i++)
    if (b & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
  return r;
}

}  // namespace

TEST(ObfPasswd, NullAndEmpty) {
  plat::MBuf n = obf(nullptr);
  EXPECT_EQ(n.size(), 0);
  EXPECT_TRUE(plat::ObfPasswd::unobfuscate(n).isNull());

  plat::MBuf e = obf("");
  EXPECT_EQ(e.size(), 8);
  EXPECT_TRUE(e.secure());
  EXPECT_EQ(unobf(e.data(), e.size()), "");
}

TEST(ObfPasswd, LengthsRoundUpToBlocks) {
  struct Row {
    const char* pw;
    int size;
  } rows[] = {{"1234567", 8}, {"12345678", 8}, {"123456789", 16}, {"0123456789abcdef", 16}};
  for (const auto& r : rows) {
    plat::MBuf s = obf(r.pw);
    EXPECT_EQ(s.size(), r.size) << r.pw;
    EXPECT_EQ(unobf(s.data(), s.size()), r.pw);
  }
}

TEST(ObfPasswd, NonAsciiPasswordsCarryTheMarker) {
  plat::MBuf s = obf("caf\xC3\xA9");
  ASSERT_EQ(s.size(), 12);
  EXPECT_EQ(std::memcmp(s.data() + 8, "UTF8", 4), 0);
  EXPECT_EQ(unobf(s.data(), 12), "caf\xC3\xA9");
  EXPECT_EQ(unobf(s.data(), 8), "caf\xC3\xA9");
}

TEST(ObfPasswd, BadLengthsThrow) {
  uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 'U', 'T', 'F', '9'};
  EXPECT_EQ(errorOf(bytes, 4), "bad obfuscated password length");
  EXPECT_EQ(errorOf(bytes, 7), "bad obfuscated password length");
  EXPECT_EQ(errorOf(bytes + 4, 12), "bad obfuscated password length");
  const uint8_t marker[4] = {'U', 'T', 'F', '8'};
  EXPECT_EQ(unobf(marker, 4), "");
}

// Each block is DES under the stored-password key, whose bytes are read least
// significant bit first: mbedtls with the mirrored key must agree.
TEST(ObfPasswd, BlocksAreDesUnderTheKey) {
  uint8_t stdKey[8];
  for (int i = 0; i < 8; i++) stdKey[i] = mirror(plat::kDefaultObfPasswdKey[i]);
  mbedtls_des_context ctx;
  mbedtls_des_init(&ctx);
  mbedtls_des_setkey_enc(&ctx, stdKey);
  uint8_t block[16] = "secret password";
  uint8_t expected[16];
  mbedtls_des_crypt_ecb(&ctx, block, expected);
  mbedtls_des_crypt_ecb(&ctx, block + 8, expected + 8);
  mbedtls_des_free(&ctx);

  plat::MBuf s = obf("secret password");
  ASSERT_EQ(s.size(), 16);
  EXPECT_EQ(std::memcmp(s.data(), expected, 16), 0);
}

TEST(ObfPasswd, TheKeyIsASetting) {
  uint8_t key[8];
  plat::getObfPasswdKey(key);
  EXPECT_EQ(std::memcmp(key, plat::kDefaultObfPasswdKey, 8), 0);

  plat::MBuf before = obf("hunter22");
  const uint8_t other[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  plat::setObfPasswdKey(other);
  plat::MBuf after = obf("hunter22");
  EXPECT_NE(std::memcmp(before.data(), after.data(), 8), 0);
  EXPECT_EQ(unobf(after.data(), after.size()), "hunter22");
  EXPECT_NE(unobf(before.data(), before.size()), "hunter22");
  plat::setObfPasswdKey(plat::kDefaultObfPasswdKey);
  EXPECT_EQ(unobf(before.data(), before.size()), "hunter22");
}

TEST(ObfPasswd, ObfuscateReplacesWhatTheBufferHeld) {
  plat::MBuf out;
  uint8_t junk[40] = {};
  out.assign(40, junk);
  plat::ObfPasswd::obfuscate(out, "abc");
  EXPECT_EQ(out.size(), 8);
  plat::ObfPasswd::obfuscate(out, nullptr);
  EXPECT_EQ(out.size(), 0);
}

namespace {

std::string streamError(const std::function<void()>& f) {
  try {
    f();
  } catch (plat::Exception& e) {
    return e.msg();
  }
  return "(no error)";
}

}  // namespace

TEST(ObfPasswdStream, RoundTripsWithALengthPrefix) {
  rdr::MemOutStream out;
  plat::writeObfPasswd(out, "caf\xC3\xA9");
  plat::writeObfPasswd(out, nullptr);
  ASSERT_EQ(out.length(), 2 + 12 + 2);
  EXPECT_EQ(out.data()[0], 0);
  EXPECT_EQ(out.data()[1], 12);
  rdr::MemInStream in(out.data(), out.length());
  EXPECT_STREQ(plat::readObfPasswd(in).get(), "caf\xC3\xA9");
  EXPECT_TRUE(plat::readObfPasswd(in).isNull());
  EXPECT_THROW(plat::readObfPasswd(in), rdr::EndOfStream);
}

TEST(ObfPasswdStream, FormsAbove512BytesAreRefused) {
  rdr::MemOutStream out;
  std::string ascii512(512, 'a');
  plat::writeObfPasswd(out, ascii512.c_str());
  EXPECT_EQ(out.length(), 2 + 512);
  rdr::MemInStream in(out.data(), out.length());
  EXPECT_EQ(plat::readObfPasswd(in).get(), ascii512);

  rdr::MemOutStream none;
  std::string ascii513(513, 'a');
  EXPECT_EQ(streamError([&] { plat::writeObfPasswd(none, ascii513.c_str()); }),
            "writeObfPasswd: password too long");
  std::string wide505 = std::string(503, 'a') + "\xC3\xA9";  // 505 bytes, 512 + 4 stored
  EXPECT_EQ(streamError([&] { plat::writeObfPasswd(none, wide505.c_str()); }),
            "writeObfPasswd: password too long");
  EXPECT_EQ(none.length(), 0);

  const uint8_t tooLong[] = {0x02, 0x01, 0xAA};
  rdr::MemInStream in2(tooLong, sizeof tooLong);
  EXPECT_EQ(streamError([&] { plat::readObfPasswd(in2); }), "readObfPasswd: password too long");
  EXPECT_EQ(in2.pos(), 2);

  const uint8_t truncated[] = {0x00, 0x08, 1, 2, 3};
  rdr::MemInStream in3(truncated, sizeof truncated);
  EXPECT_THROW(plat::readObfPasswd(in3), rdr::EndOfStream);

  const uint8_t badLength[] = {0x00, 0x07, 1, 2, 3, 4, 5, 6, 7};
  rdr::MemInStream in4(badLength, sizeof badLength);
  EXPECT_EQ(streamError([&] { plat::readObfPasswd(in4); }), "bad obfuscated password length");
}
