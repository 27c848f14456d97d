// The session's update path at 1920 x 1080 (decode into its framebuffer with
// a drawn cursor to lift and put back, damage merged into its region)
// against the bare decoder and memcpy; and the per-frame copy of the damaged
// area into a surface's texture against memcpy of the same bytes. A full
// Raw update read from a socket and decoded is held against read(2) of the
// same bytes from the same socket into a frame: the kernel's copy is the
// memcpy such a frame cannot avoid.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "BenchRatio.h"
#include "rdr/FdInStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/Cursor.h"
#include "rfb/Decoder.h"
#include "rfb/DecoderCallback.h"
#include "rfb/Encodings.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"
#include "rfb/ZRLEDecoder.h"
#include "rfb/ZRLEEncoder.h"
#include "vwr/CDesktop.h"
#include "vwr/CSession.h"

namespace {

constexpr int kW = 1920, kH = 1080;
const rfb::Rect kFrame(0, 0, kW, kH);

// Screen-like: a title bar, text-like rows, a gradient panel.
void paint(rfb::ManagedPixelBuffer& pb) {
  for (int32_t y = 0; y < kH; y++) {
    for (int32_t x = 0; x < kW; x++) {
      uint32_t p;
      if (y < 32)
        p = 0x203050;
      else if (x < 1200)
        p = ((x / 2) % 7 < 3 && (y / 3) % 5 != 0 && (x / 60) % 3 != 2) ? 0x101010 : 0xf4f4f4;
      else
        p = uint32_t((x & 255) << 16 | (y & 255) << 8 | ((x + y) & 255));
      pb.setPixel(rfb::Point(x, y), p);
    }
  }
}

struct NoOwner : rfb::EncoderCallback {
  int protocolMajor() const override { return 3; }
};

const rfb::ManagedPixelBuffer& source() {
  static std::unique_ptr<rfb::ManagedPixelBuffer> pb = [] {
    auto p = std::make_unique<rfb::ManagedPixelBuffer>(rfb::PixelFormat::rgb888(), kFrame);
    paint(*p);
    return p;
  }();
  return *pb;
}

const std::vector<uint8_t>& rawBytes() {
  static std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(size_t(kW) * kH * 4);
    source().getImage(b.data(), kFrame);
    return b;
  }();
  return bytes;
}

const std::vector<uint8_t>& zrleBytes() {
  static std::vector<uint8_t> bytes = [] {
    NoOwner owner;
    rfb::ZRLEEncoder enc(&owner, rfb::encodingZRLE, true);
    rdr::MemOutStream out;
    enc.encodeRect(kFrame, out, source(), source());
    return std::vector<uint8_t>(out.data(), out.data() + out.length());
  }();
  return bytes;
}

// A session with a desktop, a 32 x 32 cursor drawn in the middle.
struct BenchSession {
  BenchSession() {
    session.pixelFormatChanged(nullptr, rfb::PixelFormat::rgb888());
    session.setDesktopSize(nullptr, rfb::Point(kW, kH));
    auto c = std::make_unique<rfb::CursorWithMask>(rfb::PixelFormat::rgb888(), nullptr,
                                                   rfb::Rect(0, 0, 32, 32));
    c->image().fillRect(c->getRect(), 0xff0000);
    std::memset(c->mask(), 0xff, size_t(c->maskBytes()));
    session.setCursor(nullptr, plat::SharedPtr<rfb::Cursor>(c.release()));
    session.pointerEvent(rfb::Point(kW / 2, kH / 2), 0, false);
  }
  // One update of one rectangle as the connection drives it.
  void update(rfb::Decoder& dec, const std::vector<uint8_t>& data, int32_t encoding) {
    rdr::MemInStream in(data.data(), int32_t(data.size()));
    update(dec, in, encoding);
  }
  void update(rfb::Decoder& dec, rdr::InStream& in, int32_t encoding) {
    session.beginRect(nullptr, kFrame, encoding);
    rfb::RenderingHandler* h = session.getRenderingHandler(nullptr, kFrame);
    dec.readRect(kFrame, in, *h, rfb::PixelFormat::rgb888());
    session.endRect(nullptr, kFrame, encoding);
    session.clearDamage();
  }
  vwr::CSession session{nullptr, plat::SharedPtr<vwr::ServerRec>()};
  rfb::DecoderCallback cb;
};

void BM_SessionRawUpdate(benchmark::State& state) {
  const std::vector<uint8_t>& data = rawBytes();
  BenchSession s;
  rfb::registerDecoders();
  std::unique_ptr<rfb::Decoder> dec = rfb::Decoder::create(rfb::encodingRaw, &s.cb);
  for (auto _ : state) s.update(*dec, data, rfb::encodingRaw);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rawBytes().size()));
}
BENCHMARK(BM_SessionRawUpdate);

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint8_t> out(rawBytes().size());
  for (auto _ : state) {
    std::memcpy(out.data(), rawBytes().data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rawBytes().size()));
}
BENCHMARK(BM_MemcpyFrame);
QTM_BENCH_RATIO("BM_SessionRawUpdate", "BM_MemcpyFrame");

// A peer that writes whole frames into one end of a socket pair until the
// reading end is shut.
struct FramePeer {
  FramePeer() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) fds[0] = fds[1] = -1;
    writer = std::thread([this] {
      const std::vector<uint8_t>& b = rawBytes();
      for (;;) {
        for (size_t at = 0; at < b.size();) {
          ssize_t n = send(fds[1], b.data() + at, b.size() - at, MSG_NOSIGNAL);
          if (n <= 0) return;
          at += size_t(n);
        }
      }
    });
  }
  ~FramePeer() {
    shutdown(fds[0], SHUT_RDWR);
    shutdown(fds[1], SHUT_RDWR);
    writer.join();
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2];
  std::thread writer;
};

void BM_SocketRawUpdate(benchmark::State& state) {
  FramePeer peer;
  BenchSession s;
  rfb::registerDecoders();
  std::unique_ptr<rfb::Decoder> dec = rfb::Decoder::create(rfb::encodingRaw, &s.cb);
  rdr::FdInStream in(peer.fds[0]);
  for (auto _ : state) {
    s.update(*dec, in, rfb::encodingRaw);
    in.setCheckpoint();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rawBytes().size()));
}
BENCHMARK(BM_SocketRawUpdate)->UseRealTime();

void BM_SocketReadFrame(benchmark::State& state) {
  FramePeer peer;
  std::vector<uint8_t> frame(rawBytes().size());
  for (auto _ : state) {
    for (size_t at = 0; at < frame.size();) {
      ssize_t n = read(peer.fds[0], frame.data() + at, frame.size() - at);
      if (n <= 0) {
        state.SkipWithError("socket read failed");
        return;
      }
      at += size_t(n);
    }
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rawBytes().size()));
}
BENCHMARK(BM_SocketReadFrame)->UseRealTime();
QTM_BENCH_RATIO("BM_SocketRawUpdate/real_time", "BM_SocketReadFrame/real_time");

void BM_SessionZrleUpdate(benchmark::State& state) {
  const std::vector<uint8_t>& data = zrleBytes();  // encoded outside the timing
  BenchSession s;
  rfb::ZRLEDecoder dec(&s.cb, true);
  for (auto _ : state) {
    dec.reset();
    s.update(dec, data, rfb::encodingZRLE);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(zrleBytes().size()));
}
BENCHMARK(BM_SessionZrleUpdate);

void BM_ZrleBareDecode(benchmark::State& state) {
  rfb::ManagedPixelBuffer pb(rfb::PixelFormat::rgb888(), kFrame);
  rfb::RenderingHandler handler(&pb);
  rfb::DecoderCallback cb;
  rfb::ZRLEDecoder dec(&cb, true);
  for (auto _ : state) {
    dec.reset();
    rdr::MemInStream in(zrleBytes().data(), int32_t(zrleBytes().size()));
    dec.readRect(kFrame, in, handler, rfb::PixelFormat::rgb888());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(zrleBytes().size()));
}
BENCHMARK(BM_ZrleBareDecode);
QTM_BENCH_RATIO("BM_SessionZrleUpdate", "BM_ZrleBareDecode");
// Inflating the encoder's bytes alone: the bound of ZRLE decoding on content
// whose tiles the project's own encoder chose (packed palettes, plain runs).
void BM_InflateFrame(benchmark::State& state) {
  const std::vector<uint8_t>& data = zrleBytes();
  std::vector<uint8_t> out(size_t(kW) * kH * 4 + (1 << 20));
  z_stream zs{};
  inflateInit(&zs);
  for (auto _ : state) {
    inflateReset(&zs);
    zs.next_in = const_cast<Bytef*>(data.data() + 4);
    zs.avail_in = uInt(data.size() - 4);
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    inflate(&zs, Z_SYNC_FLUSH);
    benchmark::DoNotOptimize(out.data());
  }
  inflateEnd(&zs);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_InflateFrame);
QTM_BENCH_RATIO("BM_ZrleBareDecode", "BM_InflateFrame");

// A frame's damage: a band of text rows and a window, as BGRA texture rows.
const rfb::Region& frameDamage() {
  static rfb::Region r = [] {
    rfb::Region d(rfb::Rect(0, 200, kW, 400));
    d.assignUnion(rfb::Rect(600, 500, 1400, 900));
    return d;
  }();
  return r;
}

int64_t damageBytes() {
  int64_t n = 0;
  for (const rfb::RgnRect& b : frameDamage())
    n += int64_t(rfb::Rect(b).width()) * rfb::Rect(b).height() * 4;
  return n;
}

void BM_DamageToTexture(benchmark::State& state) {
  BenchSession s;
  vwr::CSurface surface(-1, kFrame);
  for (auto _ : state) surface.redraw(s.session.framebuffer(), frameDamage());
  state.SetBytesProcessed(int64_t(state.iterations()) * damageBytes());
}
BENCHMARK(BM_DamageToTexture);

// The same rows copied out of the session's framebuffer with memcpy into a
// buffer of the texture's size and stride. Its place against the source
// matters: glibc's memcpy (rep movsb for rows this long) crawls on this
// AMD core when the destination lies just past the source modulo 4 KiB:
// 2.3-2.5 GB/s with the two 16 bytes apart, as the heap placed them after
// the other benchmarks, against 19-22 GB/s 48 or 2048 bytes apart. So the
// destination lies half a page from the source, whatever the heap does. A
// ratio above 1.2 says the baseline is no floor; the goals table rejects
// it.
void BM_MemcpyDamage(benchmark::State& state) {
  BenchSession s;
  int32_t stride;
  const uint8_t* src = s.session.framebuffer().getPixelsR(kFrame, &stride);
  const size_t bytes = size_t(kW) * size_t(kH) * 4;
  std::vector<uint8_t> texture(bytes + 4096);
  const uintptr_t want = (reinterpret_cast<uintptr_t>(src) + 2048) & 4095;
  uint8_t* dst = texture.data() + ((want - reinterpret_cast<uintptr_t>(texture.data())) & 4095);
  const size_t dstStride = size_t(kW);
  for (auto _ : state) {
    for (const rfb::RgnRect& b : frameDamage()) {
      rfb::Rect r(b);
      for (int32_t y = r.tl.y; y < r.br.y; y++)
        std::memcpy(dst + (size_t(y) * dstStride + size_t(r.tl.x)) * 4,
                    src + (size_t(y) * size_t(stride) + size_t(r.tl.x)) * 4, size_t(r.width()) * 4);
    }
    benchmark::DoNotOptimize(dst);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * damageBytes());
}
BENCHMARK(BM_MemcpyDamage);
QTM_BENCH_RATIO("BM_DamageToTexture", "BM_MemcpyDamage");

}  // namespace
