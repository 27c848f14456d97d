#pragma once

#include <cstdint>

#include "plat/ConfigParameter.h"
#include "rdr/MemOutStream.h"
#include "rdr/ZlibOutStream.h"
#include "rfb/Encoder.h"
#include "rfbenc/XrleTileEncoder.h"

namespace rfb {

// Encoding 16: the run-length tile format through one zlib stream that spans
// every rectangle. Output goes straight into the rectangle's stream unless it
// has to be measured (protocol 3's length prefix) or limited (mini updates),
// in which case it is collected first and, when too big, cut back to the
// last whole row or tile that fits.
class ZRLEEncoder : public Encoder, private XrleCallback {
 public:
  ZRLEEncoder(EncoderCallback* owner, int32_t encoding, bool hasLengthPrefix,
              uint32_t tileSize = 64, bool reuseAllowed = false, bool resetPerRect = true);
  ~ZRLEEncoder() override;

  // What the encoder registry builds: a length prefix under protocol 3.
  static std::unique_ptr<Encoder> create(EncoderCallback* owner, int32_t encoding);

  bool writeRegion(const Region& region, const PixelBuffer& target, const PixelBuffer& source,
                   Region* sentRegion) override;
  bool writeRect(const Rect& r, const PixelBuffer& target, const PixelBuffer& source) override;
  void encodeRect(const Rect& r, rdr::OutStream& os, const PixelBuffer& target,
                  const PixelBuffer& source) override;
  void reset() override;
  // Forgets the tile palettes but keeps the zlib stream.
  void resetPalettes() { tiles_.reset(); }

  // Encodes r, or as much of it as fits in maxSize bytes (below 1: no
  // limit); outRect receives what was written. os is given exactly when no
  // rectangle header is wanted. True when all of r went out.
  bool encodeLimited(const Rect& r, rdr::OutStream* os, const PixelBuffer& target, int32_t maxSize,
                     Rect* outRect, bool withRectHeader);

  bool hasLengthPrefix() const { return hasLengthPrefix_; }

  static plat::BoolParameter& miniUpdatesParam();
  static plat::IntParameter& miniUpdateSizeParam();
  static plat::IntParameter& zlibLevelParam();
  // The deflate strategy of encoders made from now on, as zlib takes it
  // (0, its default, unless a server sets another for its live desktop).
  static void setZlibStrategy(int strategy);

 private:
  void beginRow() override;
  void beginTile() override;
  bool shouldWriteTile() override { return true; }
  void endTile() override;
  void endRow() override;

  void truncate(int32_t q);

  int32_t rowStart_ = 0;
  int32_t tileStart_ = 0;
  bool flushAfterRow_ = false;
  bool flushAfterTile_ = false;
  rdr::ZlibOutStream zlib_;
  rdr::MemOutStream buffer_;
  XrleTileEncoder tiles_;
  bool hasLengthPrefix_;
  bool streamFresh_ = true;
};

// Registers the encoders of the system.
void registerEncoders();

}  // namespace rfb
