#pragma once

#include <cstdint>

#include "crypto/Sha.h"
#include "plat/ConfigParameter.h"
#include "plat/MBuf.h"

namespace crypto {

// The stored form of a password: "P2a", the PBKDF2 round count (32-bit
// big-endian), a 16-byte random salt and 64 bytes of PBKDF2-HMAC-SHA-512 of
// the password text.
constexpr int32_t kPasswordHashSize = 87;
constexpr int kPasswordHashMinRounds = 1000;
constexpr int kPasswordHashMaxRounds = 20000000;
constexpr int kPasswordHashDefaultRounds = 20000;

// The setting PasswordHashRounds: rounds for hashes of new passwords, from
// kPasswordHashMinRounds to kPasswordHashMaxRounds.
plat::IntParameter& passwordHashRoundsParam();
// Its current value, readable on any thread.
int passwordHashRounds();

// The stored form of the password (secure); empty for a null password.
// rounds below 1 takes the setting; more than the maximum is cut to it.
plat::MBuf hashPassword(const char* password, int rounds = 0);
// True when stored is a stored form whose key matches the password. Never
// throws for malformed bytes; the keys are compared in constant time.
bool checkPassword(const char* password, Bytes stored);
// 87 bytes that begin with "P2a"; the rounds are not looked at.
bool isPasswordHash(Bytes stored);

}  // namespace crypto
