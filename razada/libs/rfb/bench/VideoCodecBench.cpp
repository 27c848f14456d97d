// A 1920x1080 screen-like update as ZRLE rectangles in RTP video payloads of
// the codec "RFB", decoded by its decoder, against the same rectangles
// decoded by the ZRLE decoder from an RFB stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/ColourMap.h"
#include "rfb/Decoder.h"
#include "rfb/DecoderCallback.h"
#include "rfb/Encodings.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"
#include "rfb/Varint.h"
#include "rfb/VideoDecoderRfb.h"
#include "rfb/ZRLEEncoder.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
const rfb::Rect kFrame(0, 0, kWidth, kHeight);
const rfb::PixelFormat& pf() { return rfb::PixelFormat::rgb888(); }
constexpr size_t kMaxPayload = 1200;

const rfb::ManagedPixelBuffer& screen() {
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

std::vector<rfb::Rect> rects() {
  std::vector<rfb::Rect> out;
  for (int y = 0; y < kHeight; y += 64)
    for (int x = 0; x < kWidth; x += 256)
      out.emplace_back(x, y, std::min(x + 256, kWidth), std::min(y + 64, kHeight));
  return out;
}

struct Owner : rfb::EncoderCallback {
  int protocolMajor() const override { return 6; }
};

struct Sink : rtp::VideoSink {
  rfb::ManagedPixelBuffer pb{pf(), kFrame};
  rfb::RenderingHandler handler{&pb};
  rfb::PixelFormat format = pf();
  void setSize(const plat::Point& size) override { pb.setSize(size); }
  plat::Point size() override { return plat::Point(pb.width(), pb.height()); }
  void setPixelFormat(const rfb::PixelFormat& f) override { format = f; }
  const rfb::PixelFormat& pixelFormat() override { return format; }
  rfb::ColourMapRW* colourMap() override { return nullptr; }
  void colourMapChanged(int32_t, int32_t) override {}
  void frameComplete() override {}
  void rectDone(const rfb::Rect&, int32_t) override {}
  void copyRectDone(const rfb::Rect&, const plat::Point&) override {}
  void dataReceived(bool, uint64_t) override {}
  rfb::RenderingHandler* getRenderingHandler(const rfb::Rect&) override { return &handler; }
  void streamStopped() override {}
};

// Every rectangle starts a packet, so each is encoded on a fresh stream, as
// the receiver's decoder starts afresh at a packet's first rectangle.
std::vector<std::string> packets() {
  Owner owner;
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

void BM_RtpRfbZrleDecode(benchmark::State& state) {
  rfb::registerDecoders();
  const std::vector<std::string> pkts = packets();
  Sink sink;
  rfb::VideoDecoderRfb decoder(&sink, 96, std::nullopt);
  uint16_t seq = 0;
  for (auto _ : state) {
    for (const std::string& p : pkts)
      decoder.decode(seq++, uint32_t(p.size()), reinterpret_cast<const uint8_t*>(p.data()));
    benchmark::DoNotOptimize(sink.pb.getPixel(plat::Point(kWidth - 1, kHeight - 1)));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
  state.counters["packets"] = double(pkts.size());
}
BENCHMARK(BM_RtpRfbZrleDecode);

void BM_ZrleStreamDecode(benchmark::State& state) {
  rfb::registerDecoders();
  Owner owner;
  rfb::ZRLEEncoder enc(&owner, rfb::encodingZRLE, false);
  rdr::MemOutStream stream;
  const std::vector<rfb::Rect> rs = rects();
  // Each rectangle is one framed message of the stream.
  std::vector<int32_t> ends;
  for (const rfb::Rect& r : rs) {
    enc.encodeRect(r, stream, screen(), screen());
    ends.push_back(stream.length());
  }
  rfb::DecoderCallback cb;
  auto decoder = rfb::Decoder::create(rfb::encodingZRLE, &cb);
  rfb::ManagedPixelBuffer pb(pf(), kFrame);
  rfb::RenderingHandler handler(&pb);
  for (auto _ : state) {
    decoder->reset();
    int32_t start = 0;
    for (size_t i = 0; i < rs.size(); i++) {
      rdr::MemInStream in(stream.data() + start, ends[i] - start);
      decoder->readRect(rs[i], in, handler, pf());
      start = ends[i];
    }
    benchmark::DoNotOptimize(pb.getPixel(plat::Point(kWidth - 1, kHeight - 1)));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_ZrleStreamDecode);

QTM_BENCH_RATIO("BM_RtpRfbZrleDecode", "BM_ZrleStreamDecode");

}  // namespace
