/*
 * Converts a pixel buffer to separate Y, Cb and Cr planes, with one Y per pixel and one Cb and Cr
 * per block. convert() first fills what the source does not cover, then sends the covered whole
 * blocks down one of two paths. convertPixels decodes pixels through their format and lets
 * writeBlock sum table entries; convertDirect32 handles byte-aligned 32-bit colour with plain,
 * AVX2 or VNNI loops. The paths share the same coefficients and rounding, so a change to the
 * arithmetic must be made in the tables and in each loop.
 */
#include "rfb/ColorConverter.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "rfb/PixelBuffer.h"
#include "rfb/PixelCopy.h"
#include "rfb/PixelIo.h"

namespace rfb {

namespace {

// Width and height in pixels of the block that shares one chroma sample, by kind. The products 4,
// 2, 8 and 1 are powers of two, which the shift in convertDirect32 depends on.
constexpr uint32_t kBlocks[4][2] = {{2, 2}, {2, 1}, {4, 2}, {1, 1}};

// Eight sections of 256 products in 16.16 fixed point, built on first use. The first three make Y,
// and the rest serve Cb and Cr. The last section is shared: it is blue's part of Cb and red's part
// of Cr.
const std::array<int32_t, 2048>& forward() {
  static const std::array<int32_t, 2048> t = [] {
    std::array<int32_t, 2048> a{};
    for (int32_t i = 0; i < 256; i++) {
      // The rounding half sits in this section alone, so it enters a Y sum once. The three Y
      // factors add up to 65536, so white gives exactly 255.
      a[size_t(i)] = 19595 * i + 32768;
      a[size_t(256 + i)] = 38470 * i;
      a[size_t(512 + i)] = 7471 * i;
      a[size_t(768 + i)] = -11058 * i;
      a[size_t(1024 + i)] = -21710 * i;
      a[size_t(1280 + i)] = -27439 * i;
      a[size_t(1536 + i)] = -5329 * i;
      // The bias is 128 * 65536 + 32767. One less than a full half keeps the largest sum at
      // 16777215, which shifts down to 255 and not 256; the smallest sum is 65535, which gives 0.
      // So no chroma sum is negative or needs clamping.
      a[size_t(1792 + i)] = 32768 * i + 8421375;
    }
    return a;
  }();
  return t;
}

}  // namespace

const int32_t* ColorConverter::table() { return forward().data(); }

// Four sections for the way back to RGB, indexed by a chroma byte. The first two are finished
// offsets for red and blue; the last two are green's parts, still in 16.16, and must be added
// together before the shift. The rounding half is in just one of them. For example entry 255 of
// the first section is (127 * 91881 + 32768) >> 16 = 178.
const int32_t* ColorConverter::inverseTable() {
  static const std::array<int32_t, 1024> t = [] {
    std::array<int32_t, 1024> a{};
    for (int32_t i = 0; i < 256; i++) {
      int32_t d = i - 128;
      a[size_t(i)] = (d * 91881 + 32768) >> 16;
      a[size_t(256 + i)] = (d * 116130 + 32768) >> 16;
      a[size_t(512 + i)] = d * -46802;
      a[size_t(768 + i)] = d * -22553 + 32768;
    }
    return a;
  }();
  return t.data();
}

ColorConverter::ColorConverter(int kind) {
  // An unknown kind falls back to the first, 2x2 blocks, so the table is not read out of bounds.
  if (kind < 0 || kind > 3) kind = 0;
  blockW_ = kBlocks[kind][0];
  blockH_ = kBlocks[kind][1];
  forward();
  // Room for one block, so filling it for block after block does not allocate.
  colours_.reserve(blockW_ * blockH_);
}

ColorConverter::~ColorConverter() = default;

// Rounds down to whole blocks and takes negative sizes as 0: with 2x2 blocks, 1365x767 becomes
// 1364x766.
plat::Point ColorConverter::alignSize(plat::Point size) const {
  int32_t w = size.x < 0 ? 0 : size.x, h = size.y < 0 ? 0 : size.y;
  return plat::Point(int32_t(uint32_t(w) / blockW_ * blockW_),
                     int32_t(uint32_t(h) / blockH_ * blockH_));
}

// The planes given to convert() must fit the size returned here, which can be smaller than the one
// asked for.
plat::Point ColorConverter::setSize(plat::Point size) {
  plat::Point a = alignSize(size);
  width_ = uint32_t(a.x);
  height_ = uint32_t(a.y);
  return a;
}

// Expects colours_ to hold one block row by row, with channels from 0 to 255, since they index the
// table directly. x and y are the block's top left pixel and must be multiples of the block size.
void ColorConverter::writeBlock(const Planes& planes, uint32_t x, uint32_t y) {
  const int32_t* t = table();
  int32_t cb = 0, cr = 0;
  size_t k = 0;
  for (uint32_t py = y; py < y + blockH_; py++) {
    uint8_t* yRow = planes.y + ptrdiff_t(py) * planes.yStride;
    for (uint32_t px = x; px < x + blockW_; px++, k++) {
      const Rgb& c = colours_[k];
      yRow[px] = uint8_t((t[c.r] + t[256 + c.g] + t[512 + c.b]) >> 16);
      // Each pixel's chroma is shifted down before it is added. Summing first and shifting once
      // would round differently from the direct loops.
      cb += (t[768 + c.r] + t[1024 + c.g] + t[1792 + c.b]) >> 16;
      cr += (t[1792 + c.r] + t[1280 + c.g] + t[1536 + c.b]) >> 16;
    }
  }
  int32_t n = int32_t(blockW_ * blockH_);
  // The average drops its fraction: 128, 128, 129 and 129 sum to 514 and give 128.
  planes.cb[ptrdiff_t(y / blockH_) * planes.cbStride + x / blockW_] = uint8_t(cb / n);
  planes.cr[ptrdiff_t(y / blockH_) * planes.crStride + x / blockW_] = uint8_t(cr / n);
}

namespace {

// The source's pixels over the covered blocks, from its top left.
const uint8_t* coveredPixels(const PixelBuffer& source, plat::Point covered, int32_t* stride) {
  // The source's rectangle need not start at 0,0, so the covered size is laid out from its own
  // corner.
  const Rect& sr = source.getRect();
  return source.getPixelsR(Rect(sr.tl, plat::Point(sr.tl.x + covered.x, sr.tl.y + covered.y)),
                           stride);
}

}  // namespace

// The general path for palettes and for true colour that convertDirect32 does not take. It decodes
// one pixel at a time into colours_, block by block, in the row order writeBlock reads.
template <int B>
void ColorConverter::convertPixels(const PixelBuffer& source, const Planes& planes,
                                   plat::Point covered) {
  int32_t stride = 0;
  const uint8_t* base = coveredPixels(source, covered, &stride);
  const PixelFormat& pf = source.getPf();
  const ColourMap* cm = source.getColourMap();
  for (uint32_t y = 0; y < uint32_t(covered.y); y += blockH_) {
    for (uint32_t x = 0; x < uint32_t(covered.x); x += blockW_) {
      colours_.clear();
      for (uint32_t py = y; py < y + blockH_; py++) {
        // The stride counts pixels, so the whole offset is multiplied by the pixel size.
        const uint8_t* row = base + (ptrdiff_t(py) * stride + x) * B;
        for (uint32_t px = 0; px < blockW_; px++) {
          Rgb c;
          pf.rgbFromPixel(pixelio::load<B>(row + px * B), &c, cm);
          // A palette may hold anything; the table has 256 entries a section.
          c.r = std::clamp(c.r, 0, 255);
          c.g = std::clamp(c.g, 0, 255);
          c.b = std::clamp(c.b, 0, 255);
          colours_.push_back(c);
        }
      }
      writeBlock(planes, x, y);
    }
  }
}

namespace {

// One row of 32-bit pixels with 8-bit channels: Y written, each pixel's Cb
// and Cr (each already rounded as the table sums round them) stored or
// added into the chroma rows. Plain arithmetic, the tables' own
// coefficients, so the compiler vectorises it.
template <bool First>
inline __attribute__((always_inline)) void direct32Row(const uint8_t* src, uint8_t* yRow,
                                                       uint16_t* cbAcc, uint16_t* crAcc,
                                                       uint32_t from, uint32_t w, unsigned rs,
                                                       unsigned gs, unsigned bs) {
  // Starting at a given column lets Avx2Row use this loop for the pixels left after its last full
  // group.
  for (uint32_t i = from; i < w; i++) {
    uint32_t p;
    std::memcpy(&p, src + size_t(i) * 4, 4);
    const int32_t r = int32_t((p >> rs) & 255), g = int32_t((p >> gs) & 255),
                  b = int32_t((p >> bs) & 255);
    yRow[i] = uint8_t((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
    const auto cb = uint16_t((-11058 * r - 21710 * g + 32768 * b + 8421375) >> 16);
    const auto cr = uint16_t((32768 * r - 27439 * g - 5329 * b + 8421375) >> 16);
    // The first row of a block overwrites the sums of the block row before, so the buffers need no
    // clearing. Blocks are at most two rows high, so a column sum is at most 510 and fits 16 bits.
    if (First) {
      cbAcc[i] = cb;
      crAcc[i] = cr;
    } else {
      cbAcc[i] = uint16_t(cbAcc[i] + cb);
      crAcc[i] = uint16_t(crAcc[i] + cr);
    }
  }
}

// Block sums of the chroma rows; the sums are never negative, so the
// division by the block's power-of-two size is a shift.
template <uint32_t BW>
inline __attribute__((always_inline)) void direct32Chroma(const uint16_t* cbAcc,
                                                          const uint16_t* crAcc, uint8_t* cbRow,
                                                          uint8_t* crRow, uint32_t blocks,
                                                          unsigned shift) {
  // Adds the columns of each block and divides by its pixel count: a 4x2 block sums 8 values, up
  // to 2040, and shifts by 3. The width is a template argument so that the inner loop has a fixed
  // length.
  for (uint32_t i = 0; i < blocks; i++) {
    uint32_t cb = 0, cr = 0;
    for (uint32_t k = 0; k < BW; k++) {
      cb += cbAcc[i * BW + k];
      cr += crAcc[i * BW + k];
    }
    cbRow[i] = uint8_t(cb >> shift);
    crRow[i] = uint8_t(cr >> shift);
  }
}

// What the direct loops need for one picture. w and h are whole multiples of the block size, and
// the shifts give each channel's place in a pixel loaded as a 32-bit value. cbAcc and crAcc have
// room for w entries each and carry column sums from one row of a block to the next.
struct Direct32Job {
  const uint8_t* base;
  int32_t stride;  // pixels
  const ColorConverter::Planes* planes;
  uint32_t w, h, blockW, blockH;
  unsigned rs, gs, bs, shift;
  uint16_t* cbAcc;
  uint16_t* crAcc;
};

// Walks the picture by rows of blocks: each pixel row writes its Y and adds to the chroma sums,
// then the sums become one chroma row. The row loop is a type and not a function pointer, so it
// can be inlined.
template <class Row>
inline __attribute__((always_inline)) void direct32Rows(const Direct32Job& j) {
  const ColorConverter::Planes& pl = *j.planes;
  const uint32_t blocks = j.w / j.blockW;
  for (uint32_t y = 0; y < j.h; y += j.blockH) {
    for (uint32_t py = y; py < y + j.blockH; py++) {
      const uint8_t* src = j.base + ptrdiff_t(py) * j.stride * 4;
      uint8_t* yRow = pl.y + ptrdiff_t(py) * pl.yStride;
      if (py == y)
        Row::template run<true>(src, yRow, j.cbAcc, j.crAcc, j.w, j.rs, j.gs, j.bs);
      else
        Row::template run<false>(src, yRow, j.cbAcc, j.crAcc, j.w, j.rs, j.gs, j.bs);
    }
    uint8_t* cbRow = pl.cb + ptrdiff_t(y / j.blockH) * pl.cbStride;
    uint8_t* crRow = pl.cr + ptrdiff_t(y / j.blockH) * pl.crStride;
    // Turns the run-time block width into the template argument; the default stands for width 4.
    switch (j.blockW) {
      case 1:
        direct32Chroma<1>(j.cbAcc, j.crAcc, cbRow, crRow, blocks, j.shift);
        break;
      case 2:
        direct32Chroma<2>(j.cbAcc, j.crAcc, cbRow, crRow, blocks, j.shift);
        break;
      default:
        direct32Chroma<4>(j.cbAcc, j.crAcc, cbRow, crRow, blocks, j.shift);
        break;
    }
  }
}

struct PlainRow {
  template <bool First>
  static void run(const uint8_t* src, uint8_t* yRow, uint16_t* cbAcc, uint16_t* crAcc, uint32_t w,
                  unsigned rs, unsigned gs, unsigned bs) {
    direct32Row<First>(src, yRow, cbAcc, crAcc, 0, w, rs, gs, bs);
  }
};

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels at a time with 16-bit multiply-adds: the coefficients
// that do not fit in 16 bits are split (38470 g as 19235 of 2g, 32768 as
// a shift), so the sums are exactly the plain ones.
struct Avx2Row {
  template <bool First>
  __attribute__((target("avx2"))) static void run(const uint8_t* src, uint8_t* yRow,
                                                  uint16_t* cbAcc, uint16_t* crAcc, uint32_t w,
                                                  unsigned rs, unsigned gs, unsigned bs) {
    const __m128i rsv = _mm_cvtsi32_si128(int(rs)), gsv = _mm_cvtsi32_si128(int(gs)),
                  bsv = _mm_cvtsi32_si128(int(bs));
    const __m256i byte = _mm256_set1_epi32(255);
    // Green is shifted by 17 and not 16 below, so the upper half of each pair holds 2g, at most
    // 510. Then 19235 * 2g equals 38470 * g, whose own factor is too large for a signed 16-bit
    // number.
    const __m256i yRg = _mm256_set1_epi32(19595 | 19235 << 16);
    // The upper half brings in the rounding: the constant 2 times 16384 is 32768, so no separate
    // addition is needed.
    const __m256i yB = _mm256_set1_epi32(7471 | 16384 << 16);
    const __m256i two = _mm256_set1_epi32(2 << 16);
    // The casts to uint16_t keep the sign bits of the lower factor from spilling into the upper
    // one.
    const __m256i cbRg =
        _mm256_set1_epi32(int32_t(uint32_t(uint16_t(-11058)) | uint32_t(uint16_t(-21710)) << 16));
    const __m256i crGb =
        _mm256_set1_epi32(int32_t(uint32_t(uint16_t(-27439)) | uint32_t(uint16_t(-5329)) << 16));
    const __m256i bias = _mm256_set1_epi32(8421375);
    uint32_t i = 0;
    for (; i + 16 <= w; i += 16) {
      __m256i ys[2], cbs[2], crs[2];
      for (int h = 0; h < 2; h++) {
        const __m256i p =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + (size_t(i) + 8 * h) * 4));
        const __m256i r = _mm256_and_si256(_mm256_srl_epi32(p, rsv), byte);
        const __m256i g = _mm256_and_si256(_mm256_srl_epi32(p, gsv), byte);
        const __m256i b = _mm256_and_si256(_mm256_srl_epi32(p, bsv), byte);
        const __m256i y =
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_or_si256(r, _mm256_slli_epi32(g, 17)), yRg),
                             _mm256_madd_epi16(_mm256_or_si256(b, two), yB));
        // A logical shift will do, because the sums are not negative.
        ys[h] = _mm256_srli_epi32(y, 16);
        const __m256i cb =
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_or_si256(r, _mm256_slli_epi32(g, 16)), cbRg),
                             _mm256_add_epi32(_mm256_slli_epi32(b, 15), bias));
        cbs[h] = _mm256_srli_epi32(cb, 16);
        const __m256i cr =
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_or_si256(g, _mm256_slli_epi32(b, 16)), crGb),
                             _mm256_add_epi32(_mm256_slli_epi32(r, 15), bias));
        crs[h] = _mm256_srli_epi32(cr, 16);
      }
      // Packing works per 128-bit lane: put the quarters back in order.
      const __m256i y16 = _mm256_permute4x64_epi64(_mm256_packus_epi32(ys[0], ys[1]), 0xD8);
      // The row is packed with itself, so quarters 0 and 2 hold the sixteen bytes. The selector
      // 0x08 brings them together in the lower half, which is what gets stored.
      const __m256i y8 = _mm256_permute4x64_epi64(_mm256_packus_epi16(y16, y16), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(yRow + i), _mm256_castsi256_si128(y8));
      __m256i cb16 = _mm256_permute4x64_epi64(_mm256_packus_epi32(cbs[0], cbs[1]), 0xD8);
      __m256i cr16 = _mm256_permute4x64_epi64(_mm256_packus_epi32(crs[0], crs[1]), 0xD8);
      auto* cbp = reinterpret_cast<__m256i*>(cbAcc + i);
      auto* crp = reinterpret_cast<__m256i*>(crAcc + i);
      // Same rule as in the plain row: the first row stores and a later one adds to what is there.
      if (!First) {
        cb16 = _mm256_add_epi16(cb16, _mm256_loadu_si256(cbp));
        cr16 = _mm256_add_epi16(cr16, _mm256_loadu_si256(crp));
      }
      _mm256_storeu_si256(cbp, cb16);
      _mm256_storeu_si256(crp, cr16);
    }
    // Finishes the last 0 to 15 pixels with the same arithmetic.
    direct32Row<First>(src, yRow, cbAcc, crAcc, i, w, rs, gs, bs);
  }
};

// Has the same target as Avx2Row::run, which allows the row loop to be inlined here.
__attribute__((target("avx2"))) void direct32Avx2(const Direct32Job& j) {
  direct32Rows<Avx2Row>(j);
}

// 2x2 blocks (4:2:0, the recorder's), two rows at a time: each pixel's Y,
// Cb and Cr as the tables make them, the block's four chroma values summed
// and shifted in registers. Channel bytes are gathered into 16-bit pairs
// with byte shuffles, so each sum is one or two dot products of 16-bit
// pairs: 38470 g is 19235 g twice, and the 32768 of b in Cb (r in Cr) is a
// shift. VNNI has the multiply-add-accumulate in one instruction (and
// AVX-512VL's extra registers keep the constants in place); AVX2 adds a
// multiply-add to the sum. One body serves both, stamped out per
// instruction set below.
#define QTM_VNNI_TARGET "avx2,avx512f,avx512vl,avx512bw,avx512vnni"

// A shuffle that puts the bytes lo and hi of each pixel (-1: none) into its
// two 16-bit halves.
struct Blocks22Mask {
  // Aligned for the aligned 32-byte loads in the kernel below.
  alignas(32) int8_t m[32];
  Blocks22Mask(int lo, int hi) {
    for (int px = 0; px < 8; px++) {
      // The shuffle works within 128-bit lanes, so byte numbers start again at pixel 4: pixel 5
      // has base 4 and not 20.
      const int base = (px & 3) * 4;
      // An index with its top bit set, such as -128, makes the shuffle write a zero byte. With lo
      // 2 and hi 1, pixel 0 gets 2, -128, 1, -128: two channel values, each widened to 16 bits.
      m[px * 4 + 0] = lo < 0 ? int8_t(-128) : int8_t(base + lo);
      m[px * 4 + 1] = -128;
      m[px * 4 + 2] = hi < 0 ? int8_t(-128) : int8_t(base + hi);
      m[px * 4 + 3] = -128;
    }
  }
};

// Y of eight pixels at SRC, and their Cb and Cr before the block sum.
#define QTM_BLOCKS22_PIXELS(DOT, SRC, Y, CB, CR)                                                \
  do {                                                                                          \
    const __m256i p_ = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(SRC));               \
    const __m256i rg_ = _mm256_shuffle_epi8(p_, rgMask), gb_ = _mm256_shuffle_epi8(p_, gbMask); \
    Y = _mm256_srli_epi32(DOT(DOT(yBias, rg_, yRg), gb_, yGb), 16);                             \
    const __m256i b15_ = _mm256_srli_epi32(_mm256_shuffle_epi8(p_, bHighMask), 1);              \
    const __m256i r15_ = _mm256_srli_epi32(_mm256_shuffle_epi8(p_, rHighMask), 1);              \
    CB = _mm256_srli_epi32(DOT(_mm256_add_epi32(b15_, bias), rg_, cbRg), 16);                   \
    CR = _mm256_srli_epi32(DOT(_mm256_add_epi32(r15_, bias), gb_, crGb), 16);                   \
  } while (0)

// Handles 16 columns of two rows per step and the remaining blocks one at a time through the
// tables; a width of 18 takes one step and one block. The masks with -1 put a channel in the upper
// half, so shifting right by 1 leaves it times 32768. hadd yields blocks 0, 1, 4, 5 in one lane
// and 2, 3, 6, 7 in the other, which blockOrder sorts. Chroma sums stay in registers, so cbAcc and
// crAcc are not used.
#define QTM_BLOCKS22_KERNEL(NAME, TARGET, DOT)                                                     \
  __attribute__((target(TARGET))) void NAME(const Direct32Job& j) {                                \
    const ColorConverter::Planes& pl = *j.planes;                                                  \
    const int ri = int(j.rs / 8), gi = int(j.gs / 8), bi = int(j.bs / 8);                          \
    const Blocks22Mask rgm(ri, gi), gbm(gi, bi), rhm(-1, ri), bhm(-1, bi);                         \
    const __m256i rgMask = _mm256_load_si256(reinterpret_cast<const __m256i*>(rgm.m));             \
    const __m256i gbMask = _mm256_load_si256(reinterpret_cast<const __m256i*>(gbm.m));             \
    const __m256i rHighMask = _mm256_load_si256(reinterpret_cast<const __m256i*>(rhm.m));          \
    const __m256i bHighMask = _mm256_load_si256(reinterpret_cast<const __m256i*>(bhm.m));          \
    const __m256i yRg = _mm256_set1_epi32(19595 | 19235 << 16);                                    \
    const __m256i yGb = _mm256_set1_epi32(19235 | 7471 << 16);                                     \
    const __m256i yBias = _mm256_set1_epi32(32768);                                                \
    const __m256i cbRg =                                                                           \
        _mm256_set1_epi32(int32_t(uint32_t(uint16_t(-11058)) | uint32_t(uint16_t(-21710)) << 16)); \
    const __m256i crGb =                                                                           \
        _mm256_set1_epi32(int32_t(uint32_t(uint16_t(-27439)) | uint32_t(uint16_t(-5329)) << 16));  \
    const __m256i bias = _mm256_set1_epi32(8421375);                                               \
    /* Packing works per 128-bit lane; these put the pieces back in order. */                      \
    const __m256i yOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);                              \
    const __m256i blockOrder = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);                          \
    const __m256i planeOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 3, 6, 7);                          \
    const int32_t* t = ColorConverter::table();                                                    \
    for (uint32_t y = 0; y + 2 <= j.h; y += 2) {                                                   \
      const uint8_t* src0 = j.base + ptrdiff_t(y) * j.stride * 4;                                  \
      const uint8_t* src1 = src0 + ptrdiff_t(j.stride) * 4;                                        \
      uint8_t* y0 = pl.y + ptrdiff_t(y) * pl.yStride;                                              \
      uint8_t* y1 = y0 + pl.yStride;                                                               \
      uint8_t* cbRow = pl.cb + ptrdiff_t(y / 2) * pl.cbStride;                                     \
      uint8_t* crRow = pl.cr + ptrdiff_t(y / 2) * pl.crStride;                                     \
      uint32_t x = 0;                                                                              \
      for (; x + 16 <= j.w; x += 16) {                                                             \
        __m256i ya0, cba0, cra0, yb0, cbb0, crb0, ya1, cba1, cra1, yb1, cbb1, crb1;                \
        QTM_BLOCKS22_PIXELS(DOT, src0 + size_t(x) * 4, ya0, cba0, cra0);                           \
        QTM_BLOCKS22_PIXELS(DOT, src0 + size_t(x + 8) * 4, yb0, cbb0, crb0);                       \
        QTM_BLOCKS22_PIXELS(DOT, src1 + size_t(x) * 4, ya1, cba1, cra1);                           \
        QTM_BLOCKS22_PIXELS(DOT, src1 + size_t(x + 8) * 4, yb1, cbb1, crb1);                       \
        const __m256i y8 = _mm256_permutevar8x32_epi32(                                            \
            _mm256_packus_epi16(_mm256_packus_epi32(ya0, yb0), _mm256_packus_epi32(ya1, yb1)),     \
            yOrder);                                                                               \
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), _mm256_castsi256_si128(y8));          \
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), _mm256_extracti128_si256(y8, 1));     \
        /* Column pairs of both rows: the eight blocks' sums, in order. */                         \
        const __m256i cb = _mm256_srli_epi32(                                                      \
            _mm256_permutevar8x32_epi32(                                                           \
                _mm256_hadd_epi32(_mm256_add_epi32(cba0, cba1), _mm256_add_epi32(cbb0, cbb1)),     \
                blockOrder),                                                                       \
            2);                                                                                    \
        const __m256i cr = _mm256_srli_epi32(                                                      \
            _mm256_permutevar8x32_epi32(                                                           \
                _mm256_hadd_epi32(_mm256_add_epi32(cra0, cra1), _mm256_add_epi32(crb0, crb1)),     \
                blockOrder),                                                                       \
            2);                                                                                    \
        const __m256i c8 = _mm256_permutevar8x32_epi32(                                            \
            _mm256_packus_epi16(_mm256_packus_epi32(cb, cr), _mm256_setzero_si256()), planeOrder); \
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cbRow + x / 2), _mm256_castsi256_si128(c8));   \
        _mm_storel_epi64(reinterpret_cast<__m128i*>(crRow + x / 2),                                \
                         _mm_srli_si128(_mm256_castsi256_si128(c8), 8));                           \
      }                                                                                            \
      for (; x + 2 <= j.w; x += 2) {                                                               \
        int32_t cb = 0, cr = 0;                                                                    \
        for (int n = 0; n < 4; n++) {                                                              \
          const uint8_t* sp = (n < 2 ? src0 : src1) + size_t(x + uint32_t(n & 1)) * 4;             \
          uint32_t p;                                                                              \
          std::memcpy(&p, sp, 4);                                                                  \
          const uint32_t r = (p >> j.rs) & 255, g = (p >> j.gs) & 255, b = (p >> j.bs) & 255;      \
          (n < 2 ? y0 : y1)[x + uint32_t(n & 1)] =                                                 \
              uint8_t((t[r] + t[256 + g] + t[512 + b]) >> 16);                                     \
          cb += (t[768 + r] + t[1024 + g] + t[1792 + b]) >> 16;                                    \
          cr += (t[1792 + r] + t[1280 + g] + t[1536 + b]) >> 16;                                   \
        }                                                                                          \
        cbRow[x / 2] = uint8_t(cb / 4);                                                            \
        crRow[x / 2] = uint8_t(cr / 4);                                                            \
      }                                                                                            \
    }                                                                                              \
  }

// Multiplies signed 16-bit pairs and adds both products to the 32-bit sum without saturation.
#define QTM_DOT_VNNI(ACC, A, B) _mm256_dpwssd_epi32(ACC, A, B)
// The same result in two instructions, so both kernels give identical planes.
#define QTM_DOT_AVX2(ACC, A, B) _mm256_add_epi32(ACC, _mm256_madd_epi16(A, B))
// Both kernels are compiled regardless of the build's own instruction set; convertDirect32 must
// check the processor before it calls one.
QTM_BLOCKS22_KERNEL(direct32VnniBlocks22, QTM_VNNI_TARGET, QTM_DOT_VNNI)
QTM_BLOCKS22_KERNEL(direct32Avx2Blocks22, "avx2", QTM_DOT_AVX2)
#endif

void direct32Plain(const Direct32Job& j) { direct32Rows<PlainRow>(j); }

}  // namespace

namespace {

// Shared by the converters of the whole process and read on each 2x2 conversion that gets as far
// as the vector code.
bool gVnniAllowed = true;

}  // namespace

// Turning this off leaves the AVX2 kernel in use. Turning it on has no effect on a processor
// without the instructions.
void ColorConverter::allowVnni(bool allowed) { gVnniAllowed = allowed; }

// 32-bit true colour with 8-bit channels on byte boundaries (what servers
// send and capture): the same sums as writeBlock, a row at a time.
void ColorConverter::convertDirect32(const PixelBuffer& source, const Planes& planes,
                                     plat::Point covered) {
  // Relies on the checks made in convert(): 8-bit channels at shifts 0, 8, 16 or 24. The byte
  // shuffles derive their indexes from the shifts divided by 8 and would pick wrong bytes for
  // others.
  Direct32Job j{};
  j.base = coveredPixels(source, covered, &j.stride);
  const PixelFormat& pf = source.getPf();
  // With byte-aligned channels a byte swap only moves each channel's byte.
  const bool swap = pf.swapped();
  // Swapping the four bytes moves a channel from shift s to 24 - s, so red at 16 is found at 8.
  j.rs = swap ? 24 - pf.redShift : pf.redShift;
  j.gs = swap ? 24 - pf.greenShift : pf.greenShift;
  j.bs = swap ? 24 - pf.blueShift : pf.blueShift;
  j.planes = &planes;
  j.w = uint32_t(covered.x);
  j.h = uint32_t(covered.y);
  j.blockW = blockW_;
  j.blockH = blockH_;
  // The exponent of the block's pixel count: 4 pixels give a shift of 2, 8 pixels give 3.
  j.shift = unsigned(__builtin_ctz(blockW_ * blockH_));
  // One buffer for both chroma rows, Cb in the first half and Cr in the second. The pointers are
  // taken after the resize, which may move it.
  chroma_.resize(size_t(j.w) * 2);
  j.cbAcc = chroma_.data();
  j.crAcc = chroma_.data() + j.w;
#if defined(__x86_64__) || defined(__i386__)
  // The processor is asked once, on the first call, and the answer is kept.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool vnni = __builtin_cpu_supports("avx512vnni") &&
                           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
  if (avx2 && pixelPaths() == PixelPaths::kVector) {
    // Other block shapes use the row-wise AVX2 loop, which does not depend on the block height.
    if (blockW_ == 2 && blockH_ == 2) {
      if (vnni && gVnniAllowed)
        direct32VnniBlocks22(j);
      else
        direct32Avx2Blocks22(j);
      return;
    }
    direct32Avx2(j);
    return;
  }
#endif
  // Reached on other processors, without AVX2, or when the pixel paths are not set to vector.
  direct32Plain(j);
}

// Writes each plane over the size fixed by setSize(), whatever the source measures. The covered
// part is left out of the fill, since the conversion overwrites it in full.
void ColorConverter::convert(const PixelBuffer& source, const Planes& planes) {
  int bpp = source.getPf().bpp;
  // An unsupported pixel size leaves the planes as they were, without even the black fill.
  if (!pixelio::supported(bpp)) return;
  // Only whole blocks inside both the frame and the source are read.
  plat::Point covered = alignSize(plat::Point(std::min(int32_t(width_), source.width()),
                                              std::min(int32_t(height_), source.height())));
  // What the source does not cover is black.
  for (uint32_t y = 0; y < height_; y++) {
    // A row the source reaches is filled from the covered width to its right edge, and a row below
    // the source from column 0. With a frame 8 wide and 6 covered, that is 2 bytes or 8.
    uint32_t from = y < uint32_t(covered.y) ? uint32_t(covered.x) : 0;
    std::memset(planes.y + ptrdiff_t(y) * planes.yStride + from, 0, width_ - from);
  }
  for (uint32_t by = 0; by < height_ / blockH_; by++) {
    // The same split counted in blocks; the covered size is a multiple of the block size, so the
    // divisions are exact.
    uint32_t from = by < uint32_t(covered.y) / blockH_ ? uint32_t(covered.x) / blockW_ : 0;
    uint32_t n = width_ / blockW_ - from;
    // 128 is the neutral chroma value, which together with Y = 0 makes black; 0 here would give a
    // strong tint.
    std::memset(planes.cb + ptrdiff_t(by) * planes.cbStride + from, 128, n);
    std::memset(planes.cr + ptrdiff_t(by) * planes.crStride + from, 128, n);
  }
  // Stops before an empty rectangle is asked of the source, which also covers a frame size that
  // was rounded down to 0.
  if (covered.x == 0 || covered.y == 0) return;
  switch (bpp) {
    case 8:
      convertPixels<1>(source, planes, covered);
      break;
    case 16:
      convertPixels<2>(source, planes, covered);
      break;
    case 24:
      convertPixels<3>(source, planes, covered);
      break;
    default: {
      const PixelFormat& pf = source.getPf();
      // The conditions under which a channel is exactly one byte of the pixel. Palettes and
      // formats with wider or unaligned channels take the table path, which decodes through the
      // format.
      if (pf.trueColour && pf.redMax == 255 && pf.greenMax == 255 && pf.blueMax == 255 &&
          pf.redShift % 8 == 0 && pf.greenShift % 8 == 0 && pf.blueShift % 8 == 0 &&
          pf.redShift < 32 && pf.greenShift < 32 && pf.blueShift < 32)
        convertDirect32(source, planes, covered);
      else
        convertPixels<4>(source, planes, covered);
      break;
    }
  }
}

}  // namespace rfb
