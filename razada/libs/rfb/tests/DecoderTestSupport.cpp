#include "DecoderTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "TrickleInStream.h"
#include "rdr/FramedInStream.h"
#include "rdr/MemInStream.h"

namespace rfb::test {

RecordingHandler::RecordingHandler(const PixelFormat& pf, const Rect& frame, uint8_t fill)
    : pb(pf, frame) {
  setPixelBuffer(&pb);
  int32_t stride;
  uint8_t* p = pb.getPixelsRW(frame, &stride);
  std::memset(p, fill, size_t(stride) * frame.height() * (pf.bpp / 8));
}

std::vector<uint8_t> RecordingHandler::pixels() const {
  int32_t stride;
  const uint8_t* p = pb.getPixelsR(pb.getRect(), &stride);
  return std::vector<uint8_t>(p, p + size_t(stride) * pb.height() * (pb.getPf().bpp / 8));
}

std::string be16(uint32_t v) { return {char(v >> 8), char(v)}; }
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string pixelBytes(uint32_t pixel, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; i++) s.push_back(char(pixel >> (8 * i)));
  return s;
}

bool failsCutShort(Decoder& decoder, const PixelFormat& pf, const Rect& frame, const Rect& rect,
                   const std::string& data, size_t cut) {
  RecordingHandler scratch(pf, frame);
  rdr::MemInStream in(data.data(), int32_t(std::min(cut, data.size())));
  try {
    decoder.readRect(rect, in, scratch, pf);
  } catch (const rdr::BlockException&) {
    return false;
  } catch (const plat::Exception&) {
    return true;
  }
  return false;
}

std::string frameMessages(const std::vector<std::string>& messages) {
  std::string out;
  for (const std::string& m : messages) {
    size_t at = 0;
    do {
      size_t n = std::min<size_t>(m.size() - at, 32767);
      bool last = at + n == m.size();
      out += be16(uint32_t(n) | (last ? 0x8000u : 0));
      out.append(m, at, n);
      at += n;
    } while (at < m.size());
  }
  return out;
}

DecodeResult decodeRects(int32_t encoding, const PixelFormat& pf, const Rect& frame,
                         const std::vector<Rect>& rects, const std::string& data,
                         const Delivery& delivery, int protocolMajor, Decoder* decoder,
                         TestDecoderCallback* callback) {
  TestDecoderCallback ownCallback(protocolMajor);
  if (!callback) callback = &ownCallback;
  std::unique_ptr<Decoder> own;
  if (!decoder) {
    own = Decoder::create(encoding, callback);
    if (!own) throw plat::Exception("no decoder for the encoding");
    decoder = own.get();
  }
  RecordingHandler handler(pf, frame);

  rdr::TrickleOptions opt;
  opt.chunk = delivery.kind == Delivery::kWhole ? int32_t(data.size() + 1) : 1;
  opt.blockBeforeRefill = delivery.kind != Delivery::kWhole;
  rdr::TrickleInStream trickle(data, opt);
  std::mt19937 rng(delivery.seed);
  rdr::InStreamV4 framed(&trickle);
  rdr::InStream& in = delivery.framed ? static_cast<rdr::InStream&>(framed) : trickle;

  DecodeResult result;
  for (const Rect& r : rects) {
    for (;;) {
      try {
        if (delivery.framed && !framed.inMsg()) framed.startMsg(true);
        in.setCheckpoint();
        decoder->readRect(r, in, handler, pf);
        if (delivery.framed) framed.endMsg();
        break;
      } catch (const rdr::BlockException&) {
        result.blocks++;
        if (delivery.kind == Delivery::kRandom)
          trickle.setChunk(int32_t(rng() % uint32_t(delivery.maxChunk)) + 1);
      } catch (const plat::Exception& e) {
        ADD_FAILURE() << "rectangle " << r.text().c_str() << ": [" << e.type() << "] " << e.msg();
        throw;
      }
    }
  }
  result.consumed = trickle.pos();
  result.pixels = handler.pixels();
  result.damage = handler.damage;
  return result;
}

}  // namespace rfb::test
