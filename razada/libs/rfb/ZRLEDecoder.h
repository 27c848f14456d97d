#pragma once

#include <cstdint>

#include "rdr/TruncatingInStream.h"
#include "rdr/ZlibInStream.h"
#include "rdr/ZstdInStream.h"
#include "rfb/Decoder.h"
#include "rfb/RawDecoder.h"
#include "rfb/TRLEDecoder.h"

namespace rfb {

// A decoder whose rectangles come through one compressed stream that spans
// all rectangles of its encoding. With a length prefix (protocol 3) each
// rectangle's compressed bytes follow a u32 length; without, they end with
// the message. What the inner decoder leaves of a rectangle's compressed
// data is inflated and dropped.
class CompressedRectDecoder : public Decoder {
 public:
  ~CompressedRectDecoder() override;

  void readRect(const Rect& rect, rdr::InStream& in, RenderingHandler& handler,
                const PixelFormat& pf) override;
  void abandonRect() override;

  bool hasLengthPrefix() const { return hasLengthPrefix_; }

 protected:
  CompressedRectDecoder(DecoderCallback* callback, bool hasLengthPrefix)
      : Decoder(callback), hasLengthPrefix_(hasLengthPrefix) {}

  virtual rdr::InStream& decompressed() = 0;
  virtual Decoder& inner() = 0;
  virtual void attach(rdr::InStream* source) = 0;
  // False once no compressed input of the rectangle is left.
  virtual bool drainStep() = 0;
  // zlib's early end becomes a protocol error.
  virtual bool mapsZlibEnd() const = 0;

  // The stream buffers hold a whole tile between checkpoints, whatever its coding.
  static constexpr int32_t kStreamBuffer = 65536;

 private:
  enum State { kIdle = 0, kTiles = 1, kDraining = 2 };

  rdr::TruncatingInStream truncating_;
  int32_t state_ = kIdle;
  bool hasLengthPrefix_;
};

// Encoding 16: the tile format in 64 x 64 tiles through zlib.
class ZRLEDecoder : public CompressedRectDecoder {
 public:
  ZRLEDecoder(DecoderCallback* callback, bool hasLengthPrefix, int tileSize = 64)
      : CompressedRectDecoder(callback, hasLengthPrefix),
        tiles_(callback, tileSize, false),
        zis_(kStreamBuffer) {}
  ~ZRLEDecoder() override;
  void reset() override { zis_.reset(); }

 protected:
  rdr::InStream& decompressed() override { return zis_; }
  Decoder& inner() override { return tiles_; }
  void attach(rdr::InStream* source) override { zis_.setUnderlying(source); }
  bool drainStep() override { return zis_.drain(); }
  bool mapsZlibEnd() const override { return true; }

 private:
  TRLEDecoder tiles_;
  rdr::ZlibInStream zis_;
};

// Encoding 24: 64 x 64 tiles with a filter byte each, through zstd.
class ZRLE2Decoder : public CompressedRectDecoder {
 public:
  ZRLE2Decoder(DecoderCallback* callback, bool hasLengthPrefix, int tileSize = 64)
      : CompressedRectDecoder(callback, hasLengthPrefix),
        tiles_(callback, tileSize, true),
        zis_(kStreamBuffer) {}
  ~ZRLE2Decoder() override;
  void reset() override { zis_.reset(); }

 protected:
  rdr::InStream& decompressed() override { return zis_; }
  Decoder& inner() override { return tiles_; }
  void attach(rdr::InStream* source) override { zis_.setUnderlying(source); }
  bool drainStep() override { return zis_.drain(); }
  bool mapsZlibEnd() const override { return false; }

 private:
  TRLEDecoder tiles_;
  rdr::ZstdInStream zis_;
};

// Encoding 6: Raw pixels through zlib.
class ZlibDecoder : public CompressedRectDecoder {
 public:
  ZlibDecoder(DecoderCallback* callback, bool hasLengthPrefix)
      : CompressedRectDecoder(callback, hasLengthPrefix), raw_(callback), zis_(kStreamBuffer) {}
  ~ZlibDecoder() override;
  void reset() override { zis_.reset(); }

 protected:
  rdr::InStream& decompressed() override { return zis_; }
  Decoder& inner() override { return raw_; }
  void attach(rdr::InStream* source) override { zis_.setUnderlying(source); }
  bool drainStep() override { return zis_.drain(); }
  bool mapsZlibEnd() const override { return true; }

 private:
  RawDecoder raw_;
  rdr::ZlibInStream zis_;
};

}  // namespace rfb
