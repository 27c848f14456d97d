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
#include "RtpRfbZrleFrame.h"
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

using rfbbench::kFrame;
using rfbbench::kHeight;
using rfbbench::kMaxPayload;
using rfbbench::kWidth;
using rfbbench::packets;
using rfbbench::pf;
using rfbbench::rects;
using rfbbench::screen;

// Compares decoding one screen picture from RTP payloads with decoding the same rectangles from a
// plain stream. The sink stands in for a viewer: it owns the frame buffer that the video decoder
// draws into and ignores the notifications. Each benchmark encodes its input before the timed loop
// and then decodes it repeatedly over the same buffer. The ratio therefore covers packet handling
// and also the fresh compression stream that each RTP rectangle starts.
struct Sink : rtp::VideoSink {
  rfb::ManagedPixelBuffer pb{pf(), kFrame};
  // Holds a pointer to pb, so pb has to be declared, and thus constructed, before it.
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

void BM_RtpRfbZrleDecode(benchmark::State& state) {
  // Registration comes before the decoder is used, as in the stream benchmark, where it precedes
  // Decoder::create.
  rfb::registerDecoders();
  const std::vector<std::string> pkts = packets();
  Sink sink;
  rfb::VideoDecoderRfb decoder(&sink, 96, std::nullopt);
  // Keeps counting across passes, so a replay of the packets looks like new ones following on;
  // after 65535 it wraps to 0, as RTP sequence numbers do.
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
  const std::vector<rfb::Rect> rs = rects();
  std::vector<int32_t> ends;
  const std::string stream = rfbbench::zrleStream(ends);
  rfb::DecoderCallback cb;
  auto decoder = rfb::Decoder::create(rfb::encodingZRLE, &cb);
  rfb::ManagedPixelBuffer pb(pf(), kFrame);
  rfb::RenderingHandler handler(&pb);
  for (auto _ : state) {
    // The bytes begin a new zlib stream at the first rectangle, so the inflater must start afresh
    // on each pass. It must not be reset between rectangles, because later ones continue that
    // stream.
    decoder->reset();
    int32_t start = 0;
    for (size_t i = 0; i < rs.size(); i++) {
      // Each rectangle gets exactly its own slice: the first runs from 0 to ends[0], the next from
      // ends[0] to ends[1].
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
