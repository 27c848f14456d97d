/*
 * Decodes a rectangle from a compressed stream in three stages: attach the source, let the inner
 * decoder read its pixels, then drain what is left. state_ remembers the stage, so a readRect
 * repeated after a wait for data goes on where it stopped, and abandonRect returns it to the
 * start.
 */
#include "rfb/ZRLEDecoder.h"

#include "plat/Exception.h"

namespace rfb {

CompressedRectDecoder::~CompressedRectDecoder() = default;
ZRLEDecoder::~ZRLEDecoder() = default;
ZRLE2Decoder::~ZRLE2Decoder() = default;
ZlibDecoder::~ZlibDecoder() = default;

void CompressedRectDecoder::readRect(const Rect& rect, rdr::InStream& in, RenderingHandler& handler,
                                     const PixelFormat& pf) {
  resumable([&] {
    try {
      if (state_ == kIdle) {
        rdr::InStream* source = &in;
        if (hasLengthPrefix_) {
          uint32_t length = in.readU32();
          truncating_.arm(&in, length);
          source = &truncating_;
        }
        attach(source);
        state_ = kTiles;
      } else if (hasLengthPrefix_) {
        // The connection's buffer may have moved while we waited for data.
        truncating_.resync();
      }
      if (state_ == kTiles) {
        inner().readRect(rect, decompressed(), handler, pf);
        state_ = kDraining;
      }
      // Leftover input has to go before the state returns to kIdle, or it would be taken for the
      // start of the next rectangle.
      if (state_ == kDraining) {
        while (drainStep()) {
        }
        state_ = kIdle;
      }
    } catch (const rdr::ZlibEndOfStream&) {
      if (mapsZlibEnd()) throw plat::ProtocolError("Bad zlib data: end of stream");
      throw;
    }
  });
}

void CompressedRectDecoder::abandonRect() {
  state_ = kIdle;
  inner().abandonRect();
  attach(nullptr);
  reset();
}

}  // namespace rfb
