#include "rfb/Varint.h"

#include <algorithm>

#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace rfb {

namespace {

// A form of bits value bits in at most maxBytes bytes.
template <int kBits, bool kSigned>
struct Form {
  static constexpr int maxBytes = (kBits + 6) / 7;
  // Value bits the last allowed byte holds.
  static constexpr int lastBits = kBits - 7 * (maxBytes - 1);
};

template <int kBits, bool kSigned>
uint64_t readForm(rdr::InStream& in) {
  using F = Form<kBits, kSigned>;
  uint64_t v = 0;
  for (int i = 0; i < F::maxBytes; i++) {
    const uint8_t b = in.readU8();
    v |= uint64_t(b & 0x7f) << (7 * i);
    if (i == F::maxBytes - 1) {
      if (b & 0x80) throw plat::ProtocolError("too many varint bytes");
      // Unsigned: nothing above the value's bits. Signed: the bits above
      // the value's sign bit repeat it.
      const int top = b & 0x7f;
      const int hi = kSigned ? top >> (F::lastBits - 1) : top >> F::lastBits;
      const int ones = kSigned ? (0x7f >> (F::lastBits - 1)) : 0;
      if (hi != 0 && hi != ones) throw plat::ProtocolError("excess varint precision");
    }
    if (!(b & 0x80)) {
      const int used = 7 * (i + 1);
      if (kSigned && used < 64 && (b & 0x40)) v |= ~uint64_t(0) << used;
      return v;
    }
  }
  return v;  // not reached: the last byte either ends or throws
}

template <int kBits, bool kSigned>
int writeForm(rdr::OutStream& out, uint64_t v, int minLength) {
  using F = Form<kBits, kSigned>;
  int n = 1;
  if (kSigned) {
    const int64_t s = static_cast<int64_t>(v);
    while (n < F::maxBytes) {
      const int64_t lo = -(int64_t(1) << (7 * n - 1));
      if (s >= lo && s < -lo) break;
      n++;
    }
  } else {
    while (n < F::maxBytes && (v >> (7 * n)) != 0) n++;
  }
  n = std::max(n, std::min(minLength, F::maxBytes));
  for (int i = 0; i < n; i++) {
    uint8_t group = kSigned ? uint8_t((static_cast<int64_t>(v) >> (7 * i)) & 0x7f)
                            : uint8_t((v >> (7 * i)) & 0x7f);
    if (i == F::maxBytes - 1) group &= kSigned ? 0x7f : uint8_t((1 << F::lastBits) - 1);
    out.writeU8(uint8_t(group | (i + 1 < n ? 0x80 : 0)));
  }
  return n;
}

}  // namespace

uint16_t readVarintU16(rdr::InStream& in) { return uint16_t(readForm<16, false>(in)); }
uint32_t readVarintU32(rdr::InStream& in) { return uint32_t(readForm<32, false>(in)); }
uint64_t readVarintU64(rdr::InStream& in) { return readForm<64, false>(in); }
int16_t readVarintS16(rdr::InStream& in) { return int16_t(readForm<16, true>(in)); }
int32_t readVarintS32(rdr::InStream& in) { return int32_t(readForm<32, true>(in)); }
int64_t readVarintS64(rdr::InStream& in) { return int64_t(readForm<64, true>(in)); }

int writeVarintU16(rdr::OutStream& out, uint16_t value, int minLength) {
  return writeForm<16, false>(out, value, minLength);
}
int writeVarintU32(rdr::OutStream& out, uint32_t value, int minLength) {
  return writeForm<32, false>(out, value, minLength);
}
int writeVarintU64(rdr::OutStream& out, uint64_t value, int minLength) {
  return writeForm<64, false>(out, value, minLength);
}
int writeVarintS16(rdr::OutStream& out, int16_t value, int minLength) {
  return writeForm<16, true>(out, uint64_t(int64_t(value)), minLength);
}
int writeVarintS32(rdr::OutStream& out, int32_t value, int minLength) {
  return writeForm<32, true>(out, uint64_t(int64_t(value)), minLength);
}
int writeVarintS64(rdr::OutStream& out, int64_t value, int minLength) {
  return writeForm<64, true>(out, uint64_t(value), minLength);
}

}  // namespace rfb
