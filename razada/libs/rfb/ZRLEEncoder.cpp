/*
 * Encodes rectangles as tiles through one zlib stream whose history carries over from rectangle to
 * rectangle, so whatever is cut from the output must be cut from the compressor's state too.
 * writeRegion hands each rectangle a byte budget and passes it to encodeLimited, which either
 * streams directly or collects into buffer_. The tile encoder calls back at row and tile
 * boundaries; these record offsets and flush zlib, and truncate() cuts back to them when buffer_
 * overflows.
 */
#include "rfb/ZRLEEncoder.h"

#include <algorithm>
#include <atomic>

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/NullOutStream.h"
#include "rfb/Encodings.h"
#include "rfb/JpegEncoder.h"
#include "rfb/JrleEncoder.h"
#include "rfb/PixelBuffer.h"
#include "rfb/RawEncoder.h"
#include "rfb/Region.h"

namespace rfb {

namespace {

plat::BoolParameter gMiniUpdates("MiniUpdates",
                                 "Send only small updates to avoid problems on slow links", false);
plat::IntParameter gMiniUpdateSize("MiniUpdateSize", "Size in bytes to restrict mini updates",
                                   16384, false, nullptr, 0, 2147483647);
plat::IntParameter gZlibLevel("ZlibLevel", "Zlib compression level (-1=auto, 0=lowest)", -1, false,
                              nullptr, -1, 9);

int16_t clamp16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

std::atomic<int> gZlibStrategy{0};

}  // namespace

plat::BoolParameter& ZRLEEncoder::miniUpdatesParam() { return gMiniUpdates; }
plat::IntParameter& ZRLEEncoder::miniUpdateSizeParam() { return gMiniUpdateSize; }
plat::IntParameter& ZRLEEncoder::zlibLevelParam() { return gZlibLevel; }
void ZRLEEncoder::setZlibStrategy(int strategy) { gZlibStrategy = strategy; }

ZRLEEncoder::ZRLEEncoder(EncoderCallback* owner, int32_t encoding, bool hasLengthPrefix,
                         uint32_t tileSize, bool reuseAllowed, bool resetPerRect)
    : Encoder(owner, encoding),
      zlib_(nullptr, 16384, gZlibLevel.getInt(), false, gZlibStrategy.load()),
      buffer_(0),
      tiles_(this, tileSize, reuseAllowed, resetPerRect),
      hasLengthPrefix_(hasLengthPrefix) {}

ZRLEEncoder::~ZRLEEncoder() = default;

std::unique_ptr<Encoder> ZRLEEncoder::create(EncoderCallback* owner, int32_t encoding) {
  return std::make_unique<ZRLEEncoder>(owner, encoding, owner->protocolMajor() == 3);
}

// The offset is a usable cut point only if zlib was flushed just before it; otherwise compressed
// data of earlier tiles could still be pending inside the compressor.
void ZRLEEncoder::beginRow() { rowStart_ = buffer_.length(); }
void ZRLEEncoder::beginTile() { tileStart_ = buffer_.length(); }
void ZRLEEncoder::endTile() {
  if (flushAfterTile_) zlib_.flushCompressor(false);
}
void ZRLEEncoder::endRow() {
  if (flushAfterRow_) zlib_.flushCompressor(false);
}

void ZRLEEncoder::reset() {
  zlib_.reset();
  tiles_.reset();
  streamFresh_ = true;
}

bool ZRLEEncoder::writeRect(const Rect& r, const PixelBuffer& target, const PixelBuffer& source) {
  return encodeLimited(r, nullptr, target, 0, nullptr, true);
}

void ZRLEEncoder::encodeRect(const Rect& r, rdr::OutStream& os, const PixelBuffer& target,
                             const PixelBuffer& source) {
  encodeLimited(r, &os, target, 0, nullptr, false);
}

void ZRLEEncoder::truncate(int32_t q) {
  buffer_.truncate(q);
  zlib_.reset();
  // The receiver has seen nothing of this stream, so the next output must still open with the zlib
  // header.
  if (streamFresh_ && q == 0) return;
  // The receiver has inflated up to the last flush point: carry on from
  // there with blocks that refer to nothing before it.
  rdr::NullOutStream sink;
  // The throwaway byte makes the restarted compressor emit its zlib header into the sink. A second
  // header in the middle of the receiver's stream would be read as damaged data.
  zlib_.setUnderlying(&sink);
  zlib_.writeU8(0);
  zlib_.flushCompressor(true);
  zlib_.setUnderlying(&buffer_);
}

bool ZRLEEncoder::encodeLimited(const Rect& r, rdr::OutStream* os, const PixelBuffer& target,
                                int32_t maxSize, Rect* outRect, bool withRectHeader) {
  PLAT_ASSERT(!os == withRectHeader);
  Rect local;
  Rect& out = outRect ? *outRect : local;
  out = r;

  if (maxSize < 1 && !hasLengthPrefix_) {
    flushAfterRow_ = flushAfterTile_ = false;
    if (withRectHeader) {
      os = callback_->startRect(r, encodingZRLE, 1);
      if (!os) return false;
    }
    zlib_.setUnderlying(os);
    tiles_.encodeRect(r, zlib_, target);
    zlib_.flushCompressor(false);
    if (withRectHeader) callback_->endRect(0);
    streamFresh_ = false;
    return true;
  }

  buffer_.clear();
  buffer_.setMaxSize(maxSize > 0 ? maxSize : 0);
  buffer_.makeRoom(maxSize > 0 ? std::min(maxSize, 65536) : 65536);
  zlib_.setUnderlying(&buffer_);
  // Flushing after each row costs some bytes but makes rowStart_ a place where the output can end
  // with all earlier rows complete.
  flushAfterRow_ = true;
  flushAfterTile_ = false;
  bool result = true;
  try {
    tiles_.encodeRect(r, zlib_, target);
    zlib_.flushCompressor(false);
  } catch (const rdr::OutStreamFull&) {
    result = false;
    truncate(rowStart_);
    const Rect failed = tiles_.tile();
    // Not even the first row fitted. That row alone is encoded again, now flushed after each tile
    // so it can be cut between tiles. With 64-pixel tiles from x = 0 and an overflow in the tile
    // at x = 128, out becomes 128 wide and one row high.
    if (failed.tl.y == r.tl.y) {
      out.br.y = failed.br.y;
      flushAfterTile_ = true;
      try {
        tiles_.encodeRect(out, zlib_, target);
        zlib_.flushCompressor(false);
      } catch (const rdr::OutStreamFull&) {
        truncate(tileStart_);
        const Rect tile = tiles_.tile();
        // Not one tile fits. The empty out tells writeRegion that nothing was written, as opposed
        // to a part.
        if (tile.tl.x == r.tl.x) {
          PLAT_ASSERT(withRectHeader);
          callback_->rectSkipped();
          out = Rect();
          flushAfterTile_ = false;
          return false;
        }
        out.br.x = std::min(r.br.x, tile.tl.x);
      }
      flushAfterTile_ = false;
    } else {
      // The rows above the failed one are whole: for a rectangle from y = 0 that overflows in the
      // row at y = 128, out keeps the height 128.
      out.br.y = failed.tl.y;
    }
  }

  if (withRectHeader) {
    os = callback_->startRect(out, encodingZRLE, 1);
    if (!os) return false;
  }
  if (hasLengthPrefix_) os->writeU32(static_cast<uint32_t>(buffer_.length()));
  os->writeBytes(buffer_.data(), buffer_.length());
  if (withRectHeader) callback_->endRect(0);
  streamFresh_ = false;
  return result;
}

bool ZRLEEncoder::writeRegion(const Region& region, const PixelBuffer& target,
                              const PixelBuffer& source, Region* sentRegion) {
  bool mini = gMiniUpdates.getInt() != 0;
  int64_t size = mini ? gMiniUpdateSize.getInt() : 0;
  // The limit is fixed once and each rectangle gets what remains of it. With 1000 bytes pending
  // and a size of 16384 the limit is 17384; once 7000 are pending, the next budget is 10384.
  int64_t limit = callback_->pendingBytes() + size;
  std::vector<Rect> rects = getRects(region);
  if (rects.empty()) return true;
  bool result = true;
  bool first = true;
  for (const Rect& r : rects) {
    int64_t budget = mini ? limit - callback_->pendingBytes() : 0;
    bool isFirst = first;
    first = false;
    // After the first rectangle that was cut or skipped, the rest are skipped as well. sentRegion
    // is only corrected here, never filled, so the caller must pass it in already covering the
    // region.
    if ((mini && budget < 1) || !result) {
      callback_->rectSkipped();
      if (sentRegion) sentRegion->assignSubtract(Region(r));
      continue;
    }
    Rect outRect;
    int32_t max = static_cast<int32_t>(std::min<int64_t>(budget, 2147483647));
    if (encodeLimited(r, nullptr, target, max, &outRect, true)) continue;
    // If the first rectangle cannot place a single tile in the full budget, another try with the
    // same size would get no further, hence an error instead of a skip.
    if (isFirst && outRect.isEmpty()) throw plat::Exception("MiniUpdateSize is too small");
    if (sentRegion) {
      sentRegion->assignSubtract(Region(r));
      if (!outRect.isEmpty())
        sentRegion->assignUnion(Rect(clamp16(outRect.tl.x), clamp16(outRect.tl.y),
                                     clamp16(outRect.br.x), clamp16(outRect.br.y)));
    }
    result = false;
  }
  return result;
}

void registerEncoders() {
  // Raw is the fallback every viewer reads.
  Encoder::registerEncoder(encodingRaw, [](EncoderCallback* cb, int32_t encoding) {
    return std::make_unique<RawEncoder>(cb, encoding);
  });
  Encoder::registerEncoder(encodingZRLE, &ZRLEEncoder::create);
  Encoder::registerEncoder(encodingJRLE,
                           [](EncoderCallback* cb, int32_t) { return JrleEncoder::create(cb); });
  Encoder::registerEncoder(encodingJPEG, [](EncoderCallback* cb, int32_t encoding) {
    return std::make_unique<JpegEncoder>(cb, encoding, false);
  });
}

}  // namespace rfb
