/*
 * Checks one security type's answer to a sixteen-byte password challenge against fixed vectors,
 * then checks that the factory manager finds factories by type number and drops them on request.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "rfbsec/CSecTypeFactoryMgr.h"
#include "rfbsec/CSecTypeNone.h"
#include "rfbsec/CSecTypeTolmarAuth.h"

namespace {

// High nibble first, so the byte 0xb8 gives "b8", the order in which the expected answers are
// written.
std::string hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Vectors made with openssl's DES-ECB under the key with every byte's bits
// mirrored, which is this challenge's key convention.
TEST(TolmarAuth, ChallengeResponseKnownAnswers) {
  struct Case {
    const char* password;
    uint8_t challenge[16];
    const char* response;
  };
  const Case cases[] = {
      {"password",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       "b866924125c8eebb9debc1db61c538e2"},
      {"secret",
       {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
        0x55},
       "e6bc30a2bda58d504f8de00359fb931d"},
      // Only the first eight bytes of a password count.
      {"passwordLonger",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       "b866924125c8eebb9debc1db61c538e2"},
  };
  for (const Case& c : cases) {
    uint8_t response[16];
    rfbsec::CSecTypeTolmarAuth::encryptChallenge(c.password, c.challenge, response);
    // The password labels a failure, since one line checks every case.
    EXPECT_EQ(hex(response, 16), c.response) << c.password;
  }
}

TEST(SecTypeFactoryMgr, DispatchesByNumberAndForgetsRemovedFactories) {
  rfbsec::CSecTypeFactoryMgr mgr;
  rfbsec::CSecTypeNoneFactory none(nullptr);
  mgr.registerFactory(1, &none);
  // One factory under two numbers exercises both ways of removal: a null factory clears the number
  // it is given, while unregisterFactory takes the factory itself and must find number 1.
  mgr.registerFactory(30, &none);
  EXPECT_TRUE(mgr.isRegistered(1));
  mgr.registerFactory(30, nullptr);
  EXPECT_FALSE(mgr.isRegistered(30));
  mgr.unregisterFactory(&none);
  EXPECT_FALSE(mgr.isRegistered(1));
}

}  // namespace
