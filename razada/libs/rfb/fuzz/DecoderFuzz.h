#pragma once

// Shared by the decoder fuzz targets: the input chooses a pixel format, a
// few rectangles and how the data arrives (in chunks, with would-block in
// between); the rest is the encoded data. Whatever the bytes, decoding ends
// normally or with a plat::Exception, and nothing is written outside the
// frame. Nothing survives from one input to the next.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rfb/Decoder.h"
#include "rfb/DecoderCallback.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"

namespace rfbfuzz {

// Hands out the data a chunk at a time and says would-block before every
// other refill, keeping what lies after the checkpoint, like a socket.
class ChunkStream : public rdr::InStream {
 public:
  ChunkStream(const uint8_t* data, size_t size, int32_t chunk)
      : src_(data), size_(size), chunk_(chunk < 1 ? 1 : chunk) {
    ptr_ = end_ = checkpointPtr_ = buf_.data();
  }
  int32_t pos() const override { return offset_ + int32_t(ptr_ - buf_.data()); }
  bool atEnd() override { return ptr_ == end_ && served_ == size_; }

 protected:
  bool overrun(int32_t) override {
    if (block_) {
      block_ = false;
      return false;
    }
    if (served_ == size_) throw rdr::EndOfStream();
    block_ = true;
    size_t n = size_ - served_ < size_t(chunk_) ? size_ - served_ : size_t(chunk_);
    size_t keepFrom = size_t(checkpointPtr_ - buf_.data());
    size_t at = size_t(ptr_ - checkpointPtr_), keep = size_t(end_ - checkpointPtr_);
    std::vector<uint8_t> fresh(keep + n + 1);
    std::memcpy(fresh.data(), checkpointPtr_, keep);
    std::memcpy(fresh.data() + keep, src_ + served_, n);
    offset_ += int32_t(keepFrom);
    buf_.swap(fresh);
    checkpointPtr_ = buf_.data();
    ptr_ = buf_.data() + at;
    end_ = buf_.data() + keep + n;
    served_ += n;
    return true;
  }

 private:
  const uint8_t* src_;
  size_t size_;
  size_t served_ = 0;
  int32_t chunk_;
  int32_t offset_ = 0;
  bool block_ = false;
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(1);
};

class FuzzCallback : public rfb::DecoderCallback {
 public:
  explicit FuzzCallback(int major) : major_(major) {}
  int protocolMajor() const override { return major_; }

 private:
  int major_;
};

// A decoder reports only what lies inside the rectangle it decodes.
class FuzzHandler : public rfb::RenderingHandler {
 public:
  explicit FuzzHandler(rfb::FullFramePixelBuffer* pb) : RenderingHandler(pb) {}
  void damaged(const rfb::Rect& r) override {
    if (!r.isEmpty() && !current.encloses(r)) __builtin_trap();
  }
  rfb::Rect current;
};

inline rfb::PixelFormat pickFormat(uint8_t b) {
  switch (b % 6) {
    case 0:
      return rfb::PixelFormat::pal8();
    case 1:
      return rfb::PixelFormat::rgb565();
    case 2:
      return rfb::PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0);
    case 3:
      return rfb::PixelFormat(32, 32, false, true, 255, 255, 255, 16, 8, 0, 24, 255);
    case 4:
      return rfb::PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0);
    default:
      return rfb::PixelFormat(32, 24, true, true, 255, 255, 255, 24, 16, 8);
  }
}

// The protocol major version that header byte b chooses: 3 or 4, and 6 for
// decoders whose data change from 6 on.
inline int pickMajor(uint8_t b, bool withV6) {
  if (withV6 && (b & 2)) return 6;
  return (b & 1) ? 3 : 4;
}

// Header: format, protocol major, chunk size, then up to three rectangles
// of four bytes (x, y, w, h, each 0..255, the frame 96 x 80).
inline void runDecoder(int32_t encoding, const uint8_t* data, size_t size,
                       const std::vector<uint8_t>* body = nullptr, bool withV6 = false) {
  if (size < 7) return;
  rfb::PixelFormat pf = pickFormat(data[0]);
  int major = pickMajor(data[1], withV6);
  int32_t chunk = 1 + data[2] % 64;
  int nRects = 1 + data[3] % 3;
  size_t header = 4 + size_t(nRects) * 4;
  if (size < header) return;
  std::vector<rfb::Rect> rects;
  for (int i = 0; i < nRects; i++) {
    const uint8_t* r = data + 4 + 4 * i;
    int32_t x = r[0] % 100, y = r[1] % 100;
    rects.push_back(rfb::Rect(x, y, x + r[2] % 100, y + r[3] % 100));
  }
  const uint8_t* rest = data + header;
  size_t restSize = size - header;
  if (body) {
    rest = body->data();
    restSize = body->size();
  }

  rfb::registerDecoders();
  FuzzCallback cb(major);
  std::unique_ptr<rfb::Decoder> dec = rfb::Decoder::create(encoding, &cb);
  rfb::ManagedPixelBuffer pb(pf, rfb::Rect(0, 0, 96, 80));
  FuzzHandler handler(&pb);
  ChunkStream in(rest, restSize, chunk);
  try {
    for (const rfb::Rect& r : rects) {
      handler.current = r;
      for (;;) {
        try {
          in.setCheckpoint();
          dec->readRect(r, in, handler, pf);
          break;
        } catch (const rdr::BlockException&) {
        }
      }
    }
  } catch (const plat::Exception&) {
  }
}

}  // namespace rfbfuzz
