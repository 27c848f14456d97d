/*
 * Cuts a rectangle into tiles, picks for each the coding with the smallest estimated size and
 * writes it to the stream. The tile's pixels are copied into a buffer, analyse counts colours and
 * runs and leaves its choice in state_, and writeTile writes from that state, so the two run in
 * this order on the same buffer. The two palettes change places when a tile sends a new one, which
 * lets a later tile reuse it. A second path only answers which of two small tiles is cheaper; its
 * counts and tileCost must agree with analyse, so a changed cost rule belongs in both.
 */
#include "rfbenc/XrleTileEncoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "plat/Assert.h"
#include "rdr/OutStream.h"
#include "rfb/PixelBuffer.h"
#include "rfb/PixelCopy.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace rfb {

XrleCallback::~XrleCallback() = default;

void XrlePalette::clear() {
  // 255 marks a free slot; it cannot be mistaken for an index, since the largest index is 126. The
  // old entries may stay, because they are reached only through the hash.
  std::memset(hash, 255, sizeof(hash));
  size = 0;
}

uint8_t XrlePalette::lookup(uint32_t v) const {
  PLAT_ASSERT(size <= MAX_SIZE);
  // The probe needs no wrap or bound: hashOf answers at most 1023, and 127 entries piled up from
  // there end at slot 1149, still inside the 1152 slots, so a free slot always follows.
  for (uint32_t slot = hashOf(v);; slot++) {
    uint8_t index = hash[slot];
    // The test for 255 has to come first, as entries has no element 255.
    if (index == 255 || entries[index] == v) return index;
  }
}

// Does not look for v first, so a colour added twice would take two indexes; analyse calls lookup
// before it and stops adding at 127 colours.
uint8_t XrlePalette::add(uint32_t v) {
  PLAT_ASSERT(size <= MAX_SIZE);
  uint32_t slot = hashOf(v);
  while (hash[slot] != 255) slot++;
  uint8_t index = static_cast<uint8_t>(size);
  entries[size++] = v;
  hash[slot] = index;
  return index;
}

namespace {

// Bits per packed index for a palette of p colours (p of 17 or more: 8).
int indexWidth(int32_t p) {
  if (p <= 1) return 0;
  if (p == 2) return 1;
  if (p <= 4) return 2;
  if (p <= 16) return 4;
  return 8;
}

// Appends a run of an index as the tile format codes it.
template <typename Put>
void codeRun(Put&& put, uint8_t index, int32_t length) {
  // Index bytes stay below 128, so the top bit is free to say that a length follows. No run takes
  // more bytes than it has pixels, which is why a buffer of one byte per pixel holds a whole tile.
  if (length == 1) {
    put(index);
  } else if (length == 2) {
    put(index);
    put(index);
  } else {
    put(static_cast<uint8_t>(index | 0x80));
    int32_t rest = length - 1;
    // The length less one is written as bytes of 255 and a last byte below 255 that ends it. A run
    // of 300 gives 255, 44; a run of 256 gives 255, 0, where the 0 is needed as the end.
    for (; rest >= 255; rest -= 255) put(255);
    put(static_cast<uint8_t>(rest));
  }
}

}  // namespace

// The callback is kept as a plain pointer, is not owned and must outlive the encoder's use of it.
XrleTileEncoder::XrleTileEncoder(XrleCallback* callback, uint32_t tileSize, bool reuseAllowed,
                                 bool resetPerRect, bool filterMode)
    : tileSize_(tileSize),
      reuseAllowed_(reuseAllowed),
      resetPerRect_(resetPerRect),
      callback_(callback) {
  PLAT_ASSERT(tileSize >= 1 && tileSize <= 256);
  state_.reuseAllowed = reuseAllowed;
  state_.filterMode = filterMode;
  // These point into this object's own palettes_ and are swapped by writeTile, so either array
  // element can be the previous palette later on.
  state_.previousPalette = &palettes_[0];
  state_.currentPalette = &palettes_[1];
  state_.paletteRuns.resize(size_t(tileSize) * tileSize);
}

void XrleTileEncoder::reset() {
  palettes_[0].clear();
  palettes_[1].clear();
}

void XrleTileEncoder::encodeRect(const Rect& r, rdr::OutStream& os, const PixelBuffer& pb) {
  // With emptied palettes the first tile finds nothing to reuse, so the rectangle can be decoded
  // without the ones before it. Otherwise the previous palette carries over from one rectangle to
  // the next.
  if (resetPerRect_) {
    state_.reuseAllowed = reuseAllowed_;
    state_.reusePalette = false;
    reset();
  }
  pf_ = pb.getPf();
  kind_ = tilePixelKind(pf_);
  if (kind_ == TilePixelKind::kNone) return;
  cpixel_ = cpixelBytes(kind_);
  int bpp = tileBytesPerPixel(kind_);
  // The one pixel beyond a full tile is room for the end marker that analyse writes after the last
  // pixel.
  tileBuf_.resize((size_t(tileSize_) * tileSize_ + 1) * size_t(bpp));

  int32_t ts = static_cast<int32_t>(tileSize_);
  for (int32_t y = r.tl.y; y < r.br.y; y += ts) {
    int32_t bottom = std::min(r.br.y, y + ts);
    callback_->beginRow();
    for (int32_t x = r.tl.x; x < r.br.x; x += ts) {
      int32_t right = std::min(r.br.x, x + ts);
      tile_ = Rect(x, y, right, bottom);
      pb.getImage(tileBuf_.data(), tile_, 0);
      // Set again for each tile, because in filter mode the last tile may have left it pointing at
      // a scratch buffer.
      state_.pixels = tileBuf_.data();
      callback_->beginTile();
      int32_t w = right - x, h = bottom - y;
      switch (bpp) {
        case 1:
          analyse<uint8_t>(w * h);
          break;
        case 2:
          analyse<uint16_t>(w * h);
          break;
        default:
          if (state_.filterMode) {
            ChannelPositions pos = channelPositions(pf_, kind_);
            // Kinds other than k32 do not send the spare byte, so it is cleared before the filter
            // sees it; stray values there would otherwise be part of its input.
            if (pos.spare >= 0 && kind_ != TilePixelKind::k32)
              for (int32_t i = 0; i < w * h; i++) state_.pixels[i * 4 + pos.spare] = 0;
          }
          analyse<uint32_t>(w * h);
          break;
      }
      // The callback can already read the choice and its cost through state(). A refused tile
      // leaves the previous palette as it was, since the swap happens in writeTile, and endTile is
      // still called.
      if (callback_->shouldWriteTile()) {
        switch (bpp) {
          case 1:
            writeTile<uint8_t>(os, w, h);
            break;
          case 2:
            writeTile<uint16_t>(os, w, h);
            break;
          default:
            writeTile<uint32_t>(os, w, h);
            break;
        }
      }
      callback_->endTile();
    }
    callback_->endRow();
  }
}

int32_t XrleTileEncoder::estimateTile(const Rect& r, const PixelBuffer& pb) {
  PLAT_ASSERT(r.width() >= 0 && r.height() >= 0 && uint32_t(r.width()) <= tileSize_ &&
              uint32_t(r.height()) <= tileSize_);
  if (r.isEmpty()) return 0;
  // This also drops the palette a following encodeRect could have reused when palettes are not
  // reset per rectangle.
  reset();
  state_.reuseAllowed = reuseAllowed_;
  pf_ = pb.getPf();
  kind_ = tilePixelKind(pf_);
  if (kind_ == TilePixelKind::kNone) return 0;
  cpixel_ = cpixelBytes(kind_);
  int bpp = tileBytesPerPixel(kind_);
  tileBuf_.resize((size_t(tileSize_) * tileSize_ + 1) * size_t(bpp));
  tile_ = r;
  pb.getImage(tileBuf_.data(), r, 0);
  state_.pixels = tileBuf_.data();
  int32_t n = r.width() * r.height();
  switch (bpp) {
    case 1:
      analyse<uint8_t>(n);
      break;
    case 2:
      analyse<uint16_t>(n);
      break;
    default:
      analyse<uint32_t>(n);
      break;
  }
  return state_.cost;
}

namespace {

// What analyse would answer as the cost of a tile of n pixels from its
// counts, with no palette to reuse: p colours (past a full palette, one
// more for every run after it), runs of two or more and single pixels.
int32_t tileCost(int32_t n, int32_t cpixel, int32_t p, int32_t runCount, int32_t singles) {
  // The order and the limits follow analyse. Example: 256 pixels of 3 bytes, 2 colours, 20 runs
  // and 10 singles cost 768 raw, 30 * 4 = 120 as plain runs, 10 + 40 + 6 = 56 as palette runs and
  // 32 + 6 = 38 packed, so 38 is the answer.
  if (p == 1) return cpixel;
  int32_t best = n * cpixel;
  const int32_t plainRunCost = (runCount + singles) * (cpixel + 1);
  if (plainRunCost < best) best = plainRunCost;
  if (p > XrlePalette::MAX_SIZE) return best;
  const int32_t paletteCost = p * cpixel;
  const int32_t paletteRunCost = singles + 2 * runCount + paletteCost;
  if (paletteRunCost < best) best = paletteRunCost;
  if (p <= 16) {
    const int32_t packedCost = n * indexWidth(p) / 8 + paletteCost;
    if (packedCost < best) return packedCost;
  }
  return best;
}

// A tile's runs as analyse counts them, its rows taken one after another:
// the value starting each run, in order, with how many runs are single
// pixels. No branch on the pixels.
template <typename T>
int32_t runStarts(const uint8_t* rows, int32_t stride, int32_t w, int32_t h, T* starts,
                  int32_t* singles) {
  T last;
  std::memcpy(&last, rows, sizeof last);
  starts[0] = last;
  int32_t k = 1, single = 0;
  // The first pixel always begins a run. When two neighbouring pixels both begin one, the run of
  // the first is a single pixel. For A A B C C the starts are A, B, C and only B is counted as
  // single.
  uint32_t before = 1;  // a run began at the pixel before
  // The stride counts pixels, not bytes. last is kept across row ends, because a run may go on
  // into the next row.
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* row = rows + ptrdiff_t(y) * stride * ptrdiff_t(sizeof(T));
    for (int32_t x = y == 0 ? 1 : 0; x < w; x++) {
      T v;
      std::memcpy(&v, row + size_t(x) * sizeof(T), sizeof v);
      const uint32_t begins = v != last;
      // Stored whether or not a run begins; k moves on only for a real start, so other values are
      // overwritten by the next store.
      starts[k] = v;
      k += int32_t(begins);
      single += int32_t(before & begins);
      before = begins;
      last = v;
    }
  }
  *singles = single + int32_t(before);
  return k;
}

#if defined(__x86_64__)
// runStarts for 32-bit pixels in rows of whole groups of eight: each
// group's run starts (pixels unlike the one before) gathered to the front
// by a permutation from a table of the 256 masks and stored together, the
// single-pixel runs counted from the masks. It writes up to seven entries
// past the last start.
struct Gather8 {
  alignas(32) int32_t lanes[256][8];
  Gather8() {
    for (int m = 0; m < 256; m++) {
      // Lists the set bits of m from low to high and fills up with lane 0. For m = 37 (bits 0, 2
      // and 5) the row is 0, 2, 5, 0, 0, 0, 0, 0.
      int j = 0;
      for (int i = 0; i < 8; i++)
        if (m & (1 << i)) lanes[m][j++] = i;
      for (; j < 8; j++) lanes[m][j] = 0;
    }
  }
};

__attribute__((target("avx2,popcnt"))) int32_t runStarts32Avx2(const uint8_t* rows, int32_t stride,
                                                               int32_t w, int32_t h,
                                                               uint32_t* starts, int32_t* singles) {
  static const Gather8 gather;
  const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  uint32_t first;
  std::memcpy(&first, rows, sizeof first);
  // A pixel before the first that differs from it, whose run counts as no run.
  uint32_t last = ~first, before = 0;
  int32_t k = 0, single = 0;
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* row = rows + ptrdiff_t(y) * stride * 4;
    for (int32_t x = 0; x < w; x += 8) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + size_t(x) * 4));
      // Lane i of prev holds the pixel before lane i of v: the rotation moves each pixel up one
      // lane, and lane 0 takes the last pixel of the group before.
      const __m256i prev = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, rotate),
                                              _mm256_set1_epi32(int32_t(last)), 1);
      const uint32_t m =
          ~uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, prev)))) & 0xff;
      const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(gather.lanes[m]));
      // All eight lanes are stored, but k grows only by the number of starts, so the next group
      // overwrites the filler.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(starts + k),
                          _mm256_permutevar8x32_epi32(v, order));
      k += __builtin_popcount(m);
      // A bit survives where this pixel and the one before it both begin a run, which makes the
      // earlier one a single. With m = 6 and before = 0, m << 1 is 12 and one bit is left. before
      // carries bit 7 into the next group.
      single += __builtin_popcount(m & ((m << 1 | before) & 0xff));
      before = m >> 7;
      last = uint32_t(_mm256_extract_epi32(v, 7));
    }
  }
  *singles = single + int32_t(before);
  return k;
}
#endif

// The palette size analyse reaches over run starts, taken in order: the
// distinct colours, or past a full palette one more for every later run.
// Tiles whose values all lie below 4096 mark colours in a bitmap, others
// put them into a hash set that is emptied by moving to the next generation.
template <typename T>
class PaletteCount {
 public:
  void start(bool small) {
    small_ = small;
    if (small) {
      // Only the set that will be used is prepared. When the generation wraps to 0 the stamps are
      // cleared, as old ones could otherwise match a new generation.
      std::memset(bits_, 0, sizeof bits_);
    } else if (++generation_ == 0) {
      std::memset(stamps_, 0, sizeof stamps_);
      generation_ = 1;
    }
    size_ = 0;
    next_ = 0;
  }
  // Takes the next starts up to `upTo`; false once the size is settled.
  bool take(const T* starts, int32_t k, int32_t upTo) {
    for (; next_ < upTo; next_++) {
      // With 127 colours analyse stops looking colours up and adds one for each run, known colour
      // or not. If the palette is full with 70 of 200 runs left, the size becomes 197 at once.
      if (size_ > XrlePalette::MAX_SIZE - 1) {
        size_ += k - next_;
        next_ = k;
        return false;
      }
      if (small_)
        size_ += mark(uint32_t(starts[next_]));
      else
        size_ += insert(starts[next_]);
    }
    return next_ < k;
  }
  int32_t size() const { return size_; }

 private:
  // Eight times the palette: nearly every colour finds its slot at once.
  static constexpr uint32_t kSlots = 1024;
  static constexpr uint32_t kSmall = 4096;
  // The shift leaves the top ten bits, 0 to 1023, so it has to change together with kSlots.
  static uint32_t hash(T v) { return (uint32_t(v) * 2654435761u) >> 22; }

  int32_t mark(uint32_t v) {
    uint64_t& word = bits_[v / 64];
    const uint64_t bit = uint64_t(1) << (v % 64);
    const int32_t fresh = (word & bit) == 0;
    word |= bit;
    return fresh;
  }
  int32_t insert(T v) {
    // At most 127 of the 1024 slots are in use, so the probe always meets a free one. The mask
    // wraps the slot and needs kSlots to be a power of two.
    for (uint32_t slot = hash(v);; slot = (slot + 1) & (kSlots - 1)) {
      if (stamps_[slot] != generation_) {
        stamps_[slot] = generation_;
        values_[slot] = v;
        return 1;
      }
      if (values_[slot] == v) return 0;
    }
  }

  uint64_t bits_[kSmall / 64] = {};
  uint32_t stamps_[kSlots] = {};
  T values_[kSlots] = {};
  uint32_t generation_ = 0;
  bool small_ = false;
  int32_t size_ = 0;
  int32_t next_ = 0;
};

// One tile's counts and, from them, analyse's cost.
template <typename T>
struct TileCounts {
  // A tile's pixels, and room for runStarts32Avx2's last group.
  T starts[256 + 8];
  PaletteCount<T> palette;
  int32_t n = 0;
  int32_t k = 0;
  int32_t singles = 0;

  void count(const uint8_t* rows, int32_t stride, int32_t w, int32_t h) {
    n = w * h;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    if constexpr (sizeof(T) == 4) {
      // The vector version reads whole groups of eight, so other widths take the plain loop. Both
      // give the same starts and counts.
      if (avx2 && w % 8 == 0 && pixelPaths() == PixelPaths::kVector) {
        k = runStarts32Avx2(rows, stride, w, h, starts, &singles);
        startPalette();
        return;
      }
    }
#endif
    k = runStarts(rows, stride, w, h, starts, &singles);
    startPalette();
  }
  // Small values count in a bitmap, others in a hash set.
  void startPalette() {
    uint32_t all = 0;
    // The OR of the values is below 4096 exactly when each value is, since 4096 is a power of two.
    // The limit has to match kSmall, or mark would index past the bitmap.
    for (int32_t i = 0; i < k; i++) all |= uint32_t(starts[i]);
    palette.start(all < 4096);
  }
  // The runs are counted in full, but the palette size only as far as take has come; before that
  // ends, the result is a lower bound of the cost.
  int32_t cost(int32_t cpixel) const {
    return tileCost(n, cpixel, palette.size(), k - singles, singles);
  }
};

// Whether tile b costs less than tile a by more than margin. b's cost is
// needed whole; a's grows with its palette and stays at most its cost
// without one, so its colours are counted only as far as the answer needs.
template <typename A, typename B>
bool cheaperBy(const uint8_t* a, int32_t strideA, const uint8_t* b, int32_t strideB, int32_t w,
               int32_t h, int32_t cpixelA, int32_t cpixelB, int32_t margin) {
  // Per thread: a few kilobytes each, kept from tile to tile.
  thread_local TileCounts<A> ta;
  thread_local TileCounts<B> tb;
  tb.count(b, strideB, w, h);
  tb.palette.take(tb.starts, tb.k, tb.k);
  const int32_t costB = tb.cost(cpixelB);
  ta.count(a, strideA, w, h);
  const int32_t n = w * h;
  // a never costs more than raw pixels or plain runs. With 256 pixels of 4 bytes in 50 runs that
  // is min(1024, 250) = 250, so at a margin of 10 a b of 240 or more is turned down without
  // counting a's colours.
  if (costB >= std::min(n * cpixelA, ta.k * (cpixelA + 1)) - margin) return false;
  for (int32_t upTo = std::min(ta.k, 16); ta.palette.take(ta.starts, ta.k, upTo);
       upTo = std::min(ta.k, upTo + 16)) {
    // More colours can only raise a's cost, so a yes from a partial count is final. A no is not,
    // and another 16 starts are taken.
    if (costB < ta.cost(cpixelA) - margin) return true;
  }
  return costB < ta.cost(cpixelA) - margin;
}

}  // namespace

bool XrleTileEncoder::tileCheaperBy(const Rect& r, const PixelBuffer& a, const PixelBuffer& b,
                                    int32_t margin) {
  PLAT_ASSERT(r.width() >= 0 && r.height() >= 0 && uint32_t(r.width()) <= tileSize_ &&
              uint32_t(r.height()) <= tileSize_ && tileSize_ <= 16);
  const TilePixelKind kindA = tilePixelKind(a.getPf()), kindB = tilePixelKind(b.getPf());
  const int bppA = tileBytesPerPixel(kindA), bppB = tileBytesPerPixel(kindB);
  // Empty tiles and pixel sizes not carried cost 0 in estimateTile. Going through it replaces
  // state_ and empties the palettes, which the direct path below leaves alone.
  if (r.isEmpty() || bppA == 0 || bppB == 0)
    return estimateTile(r, b) < estimateTile(r, a) - margin;
  // a is read where it lies; b (a view that converts) into a buffer.
  int32_t strideA = 0;
  const uint8_t* pa = a.getPixelsR(r, &strideA);
  otherBuf_.resize(size_t(r.width()) * size_t(r.height()) * 4);
  b.getImage(otherBuf_.data(), r, 0);
  const uint8_t* pb = otherBuf_.data();
  const int32_t w = r.width(), h = r.height();
  const int32_t ca = cpixelBytes(kindA), cb = cpixelBytes(kindB);
  // The tag's value is not used; it only carries a's pixel type, so that the two switches together
  // reach each pairing of pixel sizes.
  auto byB = [&](auto aTag) {
    using A = decltype(aTag);
    switch (bppB) {
      case 1:
        return cheaperBy<A, uint8_t>(pa, strideA, pb, w, w, h, ca, cb, margin);
      case 2:
        return cheaperBy<A, uint16_t>(pa, strideA, pb, w, w, h, ca, cb, margin);
      default:
        return cheaperBy<A, uint32_t>(pa, strideA, pb, w, w, h, ca, cb, margin);
    }
  };
  switch (bppA) {
    case 1:
      return byB(uint8_t());
    case 2:
      return byB(uint16_t());
    default:
      return byB(uint32_t());
  }
}

template <typename T>
void XrleTileEncoder::analyse(int32_t n) {
  XrleTileState& s = state_;
  XrlePalette& cur = *s.currentPalette;
  cur.clear();
  s.reusePalette = false;
  s.useRuns = s.usePalette = false;

  // Filtered tiles are always written raw: subencoding 0 and both flags false lead writeTile to
  // the plain pixel loop, and no palette is built or swapped.
  if (s.filterMode) {
    ChannelPositions pos = channelPositions(pf_, kind_);
    s.filter.pixels = s.pixels;
    int32_t w = tile_.width(), h = tile_.height();
    s.filterByte = rfbenc::XrleFilterTile::filter(w, h, int(sizeof(T)), s.filter, pos.red,
                                                  pos.green, pos.blue, pos.spare);
    s.pixels = s.filter.pixels;
    s.subencoding = 0;
    s.cost = n * cpixel_;
    return;
  }
  s.filterByte = 0;

  T* px = reinterpret_cast<T*>(s.pixels);
  T last;
  std::memcpy(&last, px + n - 1, sizeof(T));
  // The complement of the last pixel differs from it, so the run scan below stops at n without
  // testing for the end.
  T marker = static_cast<T>(~last);
  std::memcpy(px + n, &marker, sizeof(T));

  uint8_t* runs = s.paletteRuns.data();
  int32_t end = 0;
  auto put = [&](uint8_t b) { runs[end++] = b; };
  int32_t singles = 0, runCount = 0;
  for (int32_t i = 0; i < n;) {
    T v;
    std::memcpy(&v, px + i, sizeof(T));
    uint8_t index;
    // Past 126 entries the size is only a counter. It soon exceeds 127, which rules out palette
    // coding and stops the storing of runs.
    if (cur.size > XrlePalette::MAX_SIZE - 1) {
      cur.size++;
      index = 255;
    } else {
      index = cur.lookup(v);
      if (index == 255) index = cur.add(v);
    }
    int32_t j = i + 1;
    for (;; j++) {
      T u;
      std::memcpy(&u, px + j, sizeof(T));
      if (u != v) break;
    }
    int32_t length = j - i;
    if (length == 1)
      singles++;
    else
      runCount++;
    if (cur.size <= XrlePalette::MAX_SIZE) codeRun(put, index, length);
    i = j;
  }
  s.paletteRunsEnd = end;

  XrlePalette* used = &cur;
  XrlePalette& prev = *s.previousPalette;
  // The previous palette has to hold every colour of this tile and must not need wider indexes.
  // Three colours can reuse a palette of four, both taking 2 bits, but not one of five, which
  // takes 4.
  if (s.reuseAllowed && cur.size <= XrlePalette::MAX_SIZE && cur.size <= prev.size &&
      indexWidth(cur.size) == indexWidth(prev.size) && (cur.size != 1 || prev.size == 1)) {
    bool all = true;
    for (int32_t i = 0; i < cur.size && all; i++) all = prev.lookup(cur.entries[i]) != 255;
    if (all) {
      s.reusePalette = true;
      used = &prev;
    }
  }

  // From here the size of the palette in use counts, not the tile's own number of colours, because
  // indexes refer to that palette.
  int32_t p = used->size;
  int32_t paletteCost = s.reusePalette ? 0 : p * cpixel_;
  if (p == 1) {
    s.subencoding = s.reusePalette ? 127 : 1;
    s.usePalette = true;
    s.cost = cpixel_;
    return;
  }
  // Each candidate must be strictly cheaper, so a tie keeps the earlier choice. The costs are
  // estimates: they leave out the subencoding byte, the padding of packed rows and the extra
  // length bytes of long runs.
  int32_t best = n * cpixel_;
  s.plainRunCost = (runCount + singles) * (cpixel_ + 1);
  if (s.plainRunCost < best) {
    s.useRuns = true;
    best = s.plainRunCost;
  }
  if (p > XrlePalette::MAX_SIZE) {
    s.subencoding = s.useRuns ? 128 : 0;
    s.cost = best;
    return;
  }
  bool paletteRunsWon = false;
  int32_t paletteRunCost = singles + 2 * runCount + paletteCost;
  if (paletteRunCost < best) {
    s.useRuns = s.usePalette = true;
    best = paletteRunCost;
    paletteRunsWon = true;
  }
  if (p <= 16) {
    int32_t packedCost = n * indexWidth(p) / 8 + paletteCost;
    if (packedCost < best) {
      // Palette runs may have set this just before, and writeTile picks its branch from the two
      // flags, not from the subencoding.
      s.useRuns = false;
      s.usePalette = true;
      s.cost = packedCost;
      s.subencoding = s.reusePalette ? 127 : p;
      return;
    }
  }
  // 0 is raw and 128 plain runs. Since p is at least 2 here, new palettes with runs take 130 to
  // 255, which leaves 129 for runs with a reused palette.
  if (!paletteRunsWon)
    s.subencoding = s.useRuns ? 128 : 0;
  else
    s.subencoding = s.reusePalette ? 129 : 128 + p;
  s.cost = best;
}

template <typename T>
void XrleTileEncoder::writeCpixel(rdr::OutStream& os, T v) const {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  // Three-byte kinds drop the last or the first byte in memory order; the others go out whole.
  switch (kind_) {
    case TilePixelKind::k32First3:
      os.writeBytes(bytes, 3);
      break;
    case TilePixelKind::k32Last3:
      os.writeBytes(bytes + 1, 3);
      break;
    default:
      os.writeBytes(bytes, int32_t(sizeof(T)));
      break;
  }
}

template <typename T>
void XrleTileEncoder::writeTile(rdr::OutStream& os, int32_t w, int32_t h) {
  XrleTileState& s = state_;
  int32_t n = w * h;
  // After this the previous palette is the one in use, new or reused. Tiles without a palette do
  // not swap, so the last palette sent stays available.
  if (s.usePalette && !s.reusePalette) std::swap(s.previousPalette, s.currentPalette);
  XrlePalette& pal = *s.previousPalette;

  os.writeU8(static_cast<uint8_t>(s.subencoding));
  if (s.filterMode) os.writeU8(static_cast<uint8_t>(s.filterByte));

  const T* px = reinterpret_cast<const T*>(s.pixels);
  if (s.usePalette) {
    if (!s.reusePalette)
      for (int32_t i = 0; i < pal.size; i++) writeCpixel(os, static_cast<T>(pal.entries[i]));
    // One colour fills the tile, so no indexes follow.
    if (pal.size == 1) return;
  }

  if (!s.useRuns && !s.usePalette) {
    for (int32_t i = 0; i < n; i++) {
      T v;
      std::memcpy(&v, px + i, sizeof(T));
      writeCpixel(os, v);
    }
  } else if (!s.useRuns) {
    PLAT_ASSERT(pal.size < 17);
    int width = indexWidth(pal.size);
    // Each row starts on a new byte, first pixel in the high bits, and the rest is filled with
    // zeros. At 2 bits the indexes 1, 2, 3, 0, 1 give 0x6C and then 0x40.
    for (int32_t y = 0; y < h; y++) {
      uint32_t acc = 0;
      int bits = 0;
      for (int32_t x = 0; x < w; x++) {
        T v;
        std::memcpy(&v, px + y * w + x, sizeof(T));
        acc = (acc << width) | pal.lookup(v);
        bits += width;
        if (bits == 8) {
          os.writeU8(static_cast<uint8_t>(acc));
          acc = 0;
          bits = 0;
        }
      }
      if (bits > 0) os.writeU8(static_cast<uint8_t>(acc << (8 - bits)));
    }
  } else if (!s.usePalette) {
    for (int32_t i = 0; i < n;) {
      T v;
      std::memcpy(&v, px + i, sizeof(T));
      int32_t j = i + 1;
      for (; j < n; j++) {
        T u;
        std::memcpy(&u, px + j, sizeof(T));
        if (u != v) break;
      }
      writeCpixel(os, v);
      // The length is coded as in codeRun, but always present: a single pixel is followed by a 0.
      int32_t rest = j - i - 1;
      for (; rest >= 255; rest -= 255) os.writeU8(255);
      os.writeU8(static_cast<uint8_t>(rest));
      i = j;
    }
  } else if (!s.reusePalette) {
    // The runs stored by analyse fit here, as their indexes number the palette that was just sent.
    os.writeBytes(s.paletteRuns.data(), s.paletteRunsEnd);
  } else {
    // The stored runs number the tile's own colours, so with a reused palette the runs are found
    // again and coded with that palette's indexes.
    auto put = [&](uint8_t b) { os.writeU8(b); };
    for (int32_t i = 0; i < n;) {
      T v;
      std::memcpy(&v, px + i, sizeof(T));
      int32_t j = i + 1;
      for (; j < n; j++) {
        T u;
        std::memcpy(&u, px + j, sizeof(T));
        if (u != v) break;
      }
      codeRun(put, pal.lookup(v), j - i);
      i = j;
    }
  }
}

}  // namespace rfb
