#pragma once

#include <cstdint>

#include "plat/MBuf.h"

namespace plat {

// The value of one hexadecimal digit (either case), or -1.
int hexValue(char c);

// For a hexadecimal digit (either case) the accumulator takes it as its next
// lowest digit and the answer is true; anything else leaves it and answers false.
bool addHexDigit(char c, uint32_t& acc);

// Decodes pairs of digits, high digit first. Odd length or a bad digit answers
// false and leaves out unchanged; on success out holds the bytes and keeps its
// secure flag (its old bytes are wiped first when secure).
bool hexToBin(const char* text, MBuf& out);

// Decodes exactly count bytes from the first 2 * count characters into bytes.
// A bad pair stops with false, the bytes before it written.
bool hexToBytes(const char* text, int count, uint8_t* bytes);

// As hexToBin, throwing "Bad hex string".
MBuf hexToBinOrThrow(const char* text);

}  // namespace plat
