#pragma once

// A 1920x1080 screen-like picture cut into 256 x 64 ZRLE rectangles, as
// payloads of the RTP video codec "RFB" (every rectangle starts a packet and
// is encoded on a fresh stream, as the receiver's decoder starts afresh at a
// packet's first rectangle). Shared by the codec's and the session's
// benchmarks.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rdr/MemOutStream.h"
#include "rfb/Encodings.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/Varint.h"
#include "rfb/ZRLEEncoder.h"

namespace rfbbench {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
inline const rfb::Rect kFrame(0, 0, kWidth, kHeight);
inline const rfb::PixelFormat& pf() { return rfb::PixelFormat::rgb888(); }
inline constexpr size_t kMaxPayload = 1200;

inline const rfb::ManagedPixelBuffer& screen() {
  static std::unique_ptr<rfb::ManagedPixelBuffer> pb = [] {
    auto p = std::make_unique<rfb::ManagedPixelBuffer>(pf(), kFrame);
    uint32_t seed = 99;
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        uint32_t v;
        if (y < 30) {
          v = 0x203040u + uint32_t(x / 16) * 0x010101u;
        } else if (x > 1400 && y > 600) {
          seed = seed * 1103515245u + 12345u;
          v = (seed >> 8) & 0xffffffu;
        } else {
          bool ink = ((x / 2) % 7 < 3) && ((y / 3) % 4 != 0) && (x / 40) % 3 != 2;
          v = ink ? 0x101010u : 0xf0f0f0u;
        }
        p->setPixel(plat::Point(x, y), v);
      }
    return p;
  }();
  return *pb;
}

inline std::vector<rfb::Rect> rects() {
  std::vector<rfb::Rect> out;
  for (int y = 0; y < kHeight; y += 64)
    for (int x = 0; x < kWidth; x += 256)
      out.emplace_back(x, y, std::min(x + 256, kWidth), std::min(y + 64, kHeight));
  return out;
}

struct V6Owner : rfb::EncoderCallback {
  int protocolMajor() const override { return 6; }
};

// Every rectangle starts a packet, so each is encoded on a fresh stream, as
// the receiver's decoder starts afresh at a packet's first rectangle.
inline std::vector<std::string> packets() {
  V6Owner owner;
  rfb::ZRLEEncoder enc(&owner, rfb::encodingZRLE, false);
  std::vector<std::string> out;
  bool config = true;
  for (const rfb::Rect& r : rects()) {
    enc.reset();
    rdr::MemOutStream data;
    rfb::writeVarintS16(data, rfb::encodingZRLE);
    for (int32_t v : {r.tl.x, r.tl.y, r.width(), r.height()}) rfb::writeVarintS32(data, v);
    enc.encodeRect(r, data, screen(), screen());
    int32_t pos = 0;
    while (pos < data.length()) {
      rdr::MemOutStream p;
      p.writeU16(config ? 0x8001 : 1);
      if (config) {
        p.writeU32(kWidth);
        p.writeU32(kHeight);
        pf().write(p);
        config = false;
      }
      const int32_t n =
          std::min<int32_t>(data.length() - pos, int32_t(kMaxPayload) - p.length() - 3);
      const bool first = pos == 0, last = pos + n == data.length();
      rfb::writeVarintU16(p, uint16_t((n << 2) | (first ? 2 : 0) | (last ? 1 : 0)));
      p.writeBytes(data.data() + pos, n);
      pos += n;
      out.emplace_back(reinterpret_cast<const char*>(p.data()), p.length());
    }
  }
  return out;
}

// The same rectangles as one RFB stream (one zlib stream throughout), with
// where each rectangle's bytes end.
inline std::string zrleStream(std::vector<int32_t>& ends) {
  V6Owner owner;
  rfb::ZRLEEncoder enc(&owner, rfb::encodingZRLE, false);
  rdr::MemOutStream stream;
  ends.clear();
  for (const rfb::Rect& r : rects()) {
    enc.encodeRect(r, stream, screen(), screen());
    ends.push_back(stream.length());
  }
  return std::string(reinterpret_cast<const char*>(stream.data()), size_t(stream.length()));
}

}  // namespace rfbbench
