// Renders a TrueType font at one pixel size into the program's bitmap-font
// format (gzip-compressed). Used at build time only.
//
//   FontGen <font.ttf> <pixel size> <output.gz>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kMagic = 0x7CCF0C72;
// Blocks beyond ASCII: Latin-1, Latin Extended-A, general punctuation (dashes,
// quotes, the ellipsis) and the currency signs.
constexpr uint32_t kBlocks[] = {0x80, 0x100, 0x2000, 0x2080};

struct Record {
  uint32_t offset = 0;
  uint16_t advance = 0;
  int8_t xOff = 0, yOff = 0;
  uint8_t width = 0, height = 0;
};

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "FontGen: %s\n", what);
  exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: FontGen <font.ttf> <pixel size> <output.gz>");
  int px = atoi(argv[2]);
  if (px < 4 || px > 64) fail("pixel size out of range");

  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib)) fail("cannot start FreeType");
  if (FT_New_Face(lib, argv[1], 0, &face)) fail("cannot open the font");
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px))) fail("cannot set the size");
  int ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  int descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);

  const size_t nBlocks = sizeof kBlocks / sizeof kBlocks[0];
  std::vector<Record> records((nBlocks + 1) * 128);
  std::vector<uint8_t> bitmaps;

  auto render = [&](FT_UInt glyph, Record& r) {
    if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME))
      fail("cannot render a glyph");
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    if (bm.width > 255 || bm.rows > 255) fail("glyph too large");
    r.advance = static_cast<uint16_t>((g->advance.x + 32) >> 6);
    r.xOff = static_cast<int8_t>(g->bitmap_left);
    r.yOff = static_cast<int8_t>(ascent - g->bitmap_top);
    r.width = static_cast<uint8_t>(bm.width);
    r.height = static_cast<uint8_t>(bm.rows);
    r.offset = static_cast<uint32_t>(bitmaps.size());
    size_t rowBytes = (bm.width + 7) / 8;
    for (unsigned y = 0; y < bm.rows; y++) {
      const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      bitmaps.insert(bitmaps.end(), row, row + rowBytes);
    }
  };

  for (size_t b = 0; b <= nBlocks; b++) {
    uint32_t base = b == 0 ? 0 : kBlocks[b - 1];
    for (uint32_t i = 0; i < 128; i++) {
      uint32_t c = base + i;
      // Record 0 stands for every character the font lacks: the font's own
      // missing-glyph box. Other controls stay empty.
      if (c == 0) {
        render(0, records[0]);
        continue;
      }
      if (c < 0x20 || (c >= 0x7F && c < 0xA0)) continue;
      FT_UInt glyph = FT_Get_Char_Index(face, c);
      if (glyph == 0) {
        // A block character the font lacks draws as the missing glyph.
        records[b * 128 + i] = records[0];
        continue;
      }
      render(glyph, records[b * 128 + i]);
    }
  }

  std::vector<uint8_t> out;
  put32(out, kMagic);
  put16(out, static_cast<uint32_t>(ascent));
  put16(out, static_cast<uint32_t>(descent));
  put16(out, nBlocks);
  for (uint32_t base : kBlocks) put32(out, base);
  for (const Record& r : records) {
    put32(out, r.offset);
    put16(out, r.advance);
    out.push_back(static_cast<uint8_t>(r.xOff));
    out.push_back(static_cast<uint8_t>(r.yOff));
    out.push_back(r.width);
    out.push_back(r.height);
  }
  out.insert(out.end(), bitmaps.begin(), bitmaps.end());

  // gzopen writes no name and no time, so the output depends on the input only.
  gzFile f = gzopen(argv[3], "wb9");
  if (!f) fail("cannot write the output");
  if (gzwrite(f, out.data(), static_cast<unsigned>(out.size())) != static_cast<int>(out.size()))
    fail("cannot write the output");
  if (gzclose(f) != Z_OK) fail("cannot write the output");
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return 0;
}
