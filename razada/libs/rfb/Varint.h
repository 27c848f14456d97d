#pragma once

#include <cstdint>

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfb {

// Variable-length integers of the RTP video payload: 7 bits a byte, least
// significant group first, bit 7 set when another byte follows. Each form
// has a byte limit; its last byte may carry only the bits the value has
// left. Readers throw plat::ProtocolError "too many varint bytes" or
// "excess varint precision". Writers pad to minLength bytes (capped at the
// form's limit) and return the number of bytes written.
uint16_t readVarintU16(rdr::InStream& in);
uint32_t readVarintU32(rdr::InStream& in);
uint64_t readVarintU64(rdr::InStream& in);
int16_t readVarintS16(rdr::InStream& in);
int32_t readVarintS32(rdr::InStream& in);
int64_t readVarintS64(rdr::InStream& in);

int writeVarintU16(rdr::OutStream& out, uint16_t value, int minLength = 0);
int writeVarintU32(rdr::OutStream& out, uint32_t value, int minLength = 0);
int writeVarintU64(rdr::OutStream& out, uint64_t value, int minLength = 0);
int writeVarintS16(rdr::OutStream& out, int16_t value, int minLength = 0);
int writeVarintS32(rdr::OutStream& out, int32_t value, int minLength = 0);
int writeVarintS64(rdr::OutStream& out, int64_t value, int minLength = 0);

}  // namespace rfb
