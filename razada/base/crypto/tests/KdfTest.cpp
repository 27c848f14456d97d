/*
 * Checks HKDF and PBKDF2 against fixed answers through two helpers that also check the lengths and
 * details reported with each key. The timed form of PBKDF2 supplies its own salt, so no fixed
 * answer exists for it. Its tests take the salt it returns and the expected iteration count, run
 * the plain form with them and require the same key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HexBytes.h"
#include "crypto/Kdf.h"

using cryptotest::bytesOf;
using cryptotest::toHex;

namespace {

// The end is excluded: range(0xf0, 0xfa) gives the ten bytes 0xf0 to 0xf9. With int bounds, an end
// of 0x100 can include 0xff.
std::vector<uint8_t> range(int from, int to) {
  std::vector<uint8_t> v;
  for (int i = from; i < to; i++) v.push_back(static_cast<uint8_t>(i));
  return v;
}

std::string hkdf(int bits, size_t len, const std::vector<uint8_t>& salt,
                 const std::vector<uint8_t>& ikm, const std::vector<uint8_t>& info) {
  plat::MBuf out;
  crypto::hkdfSha(out, bits, len, salt, ikm, info);
  EXPECT_TRUE(out.secure());
  EXPECT_EQ(static_cast<size_t>(out.size()), len);
  return toHex(out.data(), out.size());
}

std::string pbkdf2(const char* pw, const std::string& salt, uint32_t c, size_t len, int bits) {
  crypto::Pbkdf2Key k = crypto::pbkdf2Sha(pw, bytesOf(salt), c, len, bits);
  EXPECT_EQ(k.iterations, c);
  // The digest length belongs to the hash, not to the key asked for: with 160 bits it is 20 even
  // when len is 25.
  EXPECT_EQ(k.digestLen, static_cast<uint32_t>(bits / 8));
  EXPECT_EQ(std::string(k.salt.data(), k.salt.data() + k.salt.size()), salt);
  return toHex(k.key.data(), k.key.size());
}

}  // namespace

TEST(Hkdf, Rfc5869Vectors) {
  std::vector<uint8_t> ikm22(22, 0x0b);
  EXPECT_EQ(hkdf(256, 42, range(0, 13), ikm22, range(0xf0, 0xfa)),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  // 82 bytes take three SHA-256 blocks, 32 + 32 + 18, so this covers chaining between blocks and a
  // cut last block.
  EXPECT_EQ(hkdf(256, 82, range(0x60, 0xb0), range(0, 0x50), range(0xb0, 0x100)),
            "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41"
            "c65e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87");
  EXPECT_EQ(hkdf(256, 42, {}, ikm22, {}),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
  EXPECT_EQ(hkdf(160, 42, range(0, 13), std::vector<uint8_t>(11, 0x0b), range(0xf0, 0xfa)),
            "085a01ea1b10f36933068b56efa5ad81a4f14b822f5b091568a9cdd4f155fda2c22e422478d305f3f896");
}

TEST(Hkdf, Sha512AndEmptyOutput) {
  // Checked against Python's hmac module.
  EXPECT_EQ(hkdf(512, 100, bytesOf("salt"), bytesOf("key material"), bytesOf("label")),
            "227840f309e90ce98da74d00fb8d5361bbee5c03cfb50deb027f856122a2b934c5bcefa33a39b6eeccb13a"
            "a840f03123528977cbedd5d663d6fe894a785a93fd57b05340a268325fd7693c1d3d66348990471d2b9ea5"
            "b2e2904df821c80b66e0e4ba1fa6");
  EXPECT_EQ(hkdf(256, 0, bytesOf("s"), bytesOf("k"), {}), "");
}

TEST(HkdfDeathTest, RefusesMoreBlocksThanTheCounterByteCounts) {
  plat::MBuf out;
  // HKDF numbers its blocks with one byte, so SHA-256 can give at most 255 * 32 = 8160 bytes.
  // Asking for 8161 must end the process with a message containing "outLen".
  EXPECT_DEATH(crypto::hkdfSha(out, 256, 255 * 32 + 1, {}, bytesOf("k"), {}), "outLen");
}

TEST(Pbkdf2, Rfc6070Vectors) {
  EXPECT_EQ(pbkdf2("password", "salt", 1, 20, 160), "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6");
  EXPECT_EQ(pbkdf2("password", "salt", 2, 20, 160), "ea600e44311f192490414fa62d3027f05da0c066");
  EXPECT_EQ(pbkdf2("password", "salt", 4096, 20, 160), "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633");
  // 25 bytes need a second SHA-1 block, of which 5 bytes are used.
  EXPECT_EQ(
      pbkdf2("passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25, 160),
      "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
}

TEST(Pbkdf2, Sha512SeveralBlocks) {
  // Checked against Python's hashlib.pbkdf2_hmac.
  EXPECT_EQ(pbkdf2("password", "salt", 3, 100, 512),
            "b6b07cb2cebf4ad84468391a543824fccffe0e0769dbe6bddf10a65673c4b648e612d44918f9ce9a19a129"
            "4cf5140628084ba994c3b21a4ef4741220b811c633cfc0641fccbcc4164f1bbfcb1f33f595ae9aa4a33ddc"
            "ce570157775980362c0ee28aa340");
}

TEST(Pbkdf2, TimedFormWithNoTimeRunsOneStep) {
  // Asks for a 32-byte key and a 16-byte salt with a time of 0. The work still runs for one step
  // of 10000 iterations.
  crypto::Pbkdf2Key k = crypto::pbkdf2ShaTimed("pw", 32, 16, 0, 256);
  EXPECT_EQ(k.iterations, 10000u);
  ASSERT_EQ(k.salt.size(), 16);
  EXPECT_TRUE(k.key.secure());
  EXPECT_TRUE(k.salt.secure());
  std::string salt(k.salt.data(), k.salt.data() + 16);
  EXPECT_EQ(toHex(k.key.data(), k.key.size()), pbkdf2("pw", salt, 10000, 32, 256));
}

TEST(Pbkdf2, TimedFormRunsAtLeastTheFloorInWholeSteps) {
  struct Case {
    // With no time allowed, the floor alone sets the count, rounded up to whole steps of 10000:
    // 25000 becomes 30000, while 40000 is already whole and gets no extra step.
    uint32_t floor, iterations;
  } cases[] = {{0, 10000}, {10000, 10000}, {25000, 30000}, {40000, 40000}};
  for (const Case& c : cases) {
    crypto::Pbkdf2Key k = crypto::pbkdf2ShaTimed("pw", 32, 16, 0, 512, c.floor);
    EXPECT_EQ(k.iterations, c.iterations) << c.floor;
    std::string salt(k.salt.data(), k.salt.data() + 16);
    EXPECT_EQ(toHex(k.key.data(), k.key.size()), pbkdf2("pw", salt, c.iterations, 32, 512))
        << c.floor;
  }
}
