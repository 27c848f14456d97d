#pragma once

#include <cstdint>
#include <vector>

#include "rfb/PixelFormat.h"
#include "rfb/Rect.h"
#include "rfbenc/TilePixel.h"
#include "rfbenc/XrleFilterTile.h"

namespace rdr {
class OutStream;
}

namespace rfb {

class PixelBuffer;

// Told about the rows and tiles as the tile encoder writes them, so that the
// rectangle layer can flush or cut at their borders.
class XrleCallback {
 public:
  XrleCallback() = default;
  XrleCallback(const XrleCallback&) = delete;
  XrleCallback& operator=(const XrleCallback&) = delete;
  virtual ~XrleCallback();

  virtual void beginRow() {}
  virtual void beginTile() {}
  virtual bool shouldWriteTile() { return true; }
  virtual void endTile() {}
  virtual void endRow() {}
};

// A tile palette: up to 127 colours with a small open-addressed hash.
struct XrlePalette {
  static constexpr int32_t MAX_SIZE = 127;
  static constexpr int32_t kHashSlots = 1024 + 128;

  uint32_t entries[MAX_SIZE] = {};
  uint8_t hash[kHashSlots];
  int32_t size = 0;

  XrlePalette() { clear(); }
  void clear();
  static uint32_t hashOf(uint32_t v) { return (v ^ (v >> 10) ^ (v >> 20)) & 0x3FF; }
  // The entry's index, or 255 when absent.
  uint8_t lookup(uint32_t v) const;
  // Adds v (absent, palette not full) and answers its index.
  uint8_t add(uint32_t v);
};

// The analysis of the current tile and the choice it led to.
struct XrleTileState {
  bool reuseAllowed = false;
  bool filterMode = false;
  XrlePalette* previousPalette = nullptr;
  uint8_t* pixels = nullptr;
  int32_t plainRunCost = 0;
  int32_t cost = 0;
  bool useRuns = false;
  bool usePalette = false;
  bool reusePalette = false;
  int32_t subencoding = 0;
  int32_t filterByte = 0;
  XrlePalette* currentPalette = nullptr;
  std::vector<uint8_t> paletteRuns;
  int32_t paletteRunsEnd = 0;
  rfbenc::XrleTileState filter;
};

// Cuts rectangles into tiles and writes each in the run-length tile format,
// choosing the subencoding from size estimates.
class XrleTileEncoder {
 public:
  XrleTileEncoder(XrleCallback* callback, uint32_t tileSize = 64, bool reuseAllowed = false,
                  bool resetPerRect = true, bool filterMode = false);
  XrleTileEncoder(const XrleTileEncoder&) = delete;
  XrleTileEncoder& operator=(const XrleTileEncoder&) = delete;

  // Writes every tile of r, read from pb, into os. Pixel sizes the tile
  // format does not carry write nothing.
  void encodeRect(const Rect& r, rdr::OutStream& os, const PixelBuffer& pb);
  // Empties both palettes.
  void reset();
  // The estimated size in bytes of tile r of pb (at most tileSize square)
  // in its cheapest subencoding, with both palettes emptied first. Writes
  // nothing; 0 for pixel sizes the tile format does not carry.
  int32_t estimateTile(const Rect& r, const PixelBuffer& pb);
  // Whether estimateTile(r, b) < estimateTile(r, a) - margin, for tiles of
  // at most 16 x 16: the same answer from one look at each tile's pixels
  // (runs counted without branching, colours only as far as the answer
  // needs them).
  bool tileCheaperBy(const Rect& r, const PixelBuffer& a, const PixelBuffer& b, int32_t margin);

  // The tile being written (valid inside the callbacks).
  const Rect& tile() const { return tile_; }
  const XrleTileState& state() const { return state_; }

 private:
  template <typename T>
  void analyse(int32_t n);
  template <typename T>
  void writeTile(rdr::OutStream& os, int32_t w, int32_t h);
  template <typename T>
  void writeCpixel(rdr::OutStream& os, T v) const;

  uint32_t tileSize_;
  bool reuseAllowed_;
  bool resetPerRect_;
  XrleCallback* callback_;
  PixelFormat pf_;
  TilePixelKind kind_ = TilePixelKind::kNone;
  int32_t cpixel_ = 0;
  Rect tile_;
  std::vector<uint8_t> tileBuf_;
  std::vector<uint8_t> otherBuf_;
  XrleTileState state_;
  XrlePalette palettes_[2];
};

}  // namespace rfb
