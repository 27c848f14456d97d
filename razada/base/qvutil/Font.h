#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/MBuf.h"
#include "plat/Point.h"
#include "plat/SharedPtr.h"
#include "rfb/Rect.h"

namespace rdr {
class InStream;
}
namespace rfb {
class FullFramePixelBuffer;
}

namespace qvutil {

// A font for text the program draws itself into pixel buffers. Texts are
// UTF-8 and end at `end` or at a NUL; positions are the pen's, y at the top
// of the line. Alignments: 0 left/top, 1 centre, 2 right/bottom.
class Font {
 public:
  virtual ~Font();

  virtual void drawChar(rfb::FullFramePixelBuffer& pb, uint32_t ch, plat::Point pos,
                        uint32_t pixel) = 0;
  virtual void drawText(rfb::FullFramePixelBuffer& pb, const char* text, plat::Point pos,
                        uint32_t pixel, const char* end = nullptr);
  // Breaks the text into lines no wider than the rectangle (words are never
  // split) and draws the block aligned in it; returns the block.
  virtual rfb::Rect drawTextInRect(rfb::FullFramePixelBuffer& pb, const char* text,
                                   const rfb::Rect& rect, uint32_t pixel, int hAlign, int vAlign);
  // One line aligned in the rectangle, cut short with an ellipsis when too wide.
  virtual void drawTextEllipsis(rfb::FullFramePixelBuffer& pb, const char* text,
                                const rfb::Rect& rect, uint32_t pixel, int hAlign, int vAlign,
                                const char* end = nullptr);
  virtual int charWidth(uint32_t ch) = 0;
  virtual int textWidth(const char* text, const char* end = nullptr);
  // End of the longest start of the text no wider than width.
  virtual const char* fitText(const char* text, int width, const char* end = nullptr);
  // The character boundary nearest to x.
  virtual const char* hitTest(int x, const char* text, const char* end = nullptr);

  struct Line {
    std::string text;
    int width = 0;
  };
  // The lines of a text for a maximum width (below 1: no limit); returns the
  // widest line's width. A null text gives no lines.
  int breakLines(const char* text, int maxWidth, std::vector<Line>& lines);

  int lineHeight = 0;
  int ascent = 0;
};

// The built-in bitmap fonts.
class FontTolmarBm : public Font {
 public:
  // Reads a font; throws plat::Exception "Bad font data" or the stream's error.
  explicit FontTolmarBm(rdr::InStream& in);
  ~FontTolmarBm() override;

  void drawChar(rfb::FullFramePixelBuffer& pb, uint32_t ch, plat::Point pos,
                uint32_t pixel) override;
  int charWidth(uint32_t ch) override;

 private:
  struct Glyph {
    uint32_t offset;
    uint16_t advance;
    int8_t xOff, yOff;
    uint8_t width, height;
  };
  const Glyph& glyph(uint32_t ch) const;

  std::vector<uint32_t> blocks_;
  std::vector<Glyph> glyphs_;
  plat::MBuf bitmaps_;
};

// Reads the font resource "<name>.gz"; throws plat::Exception
// "Failed to read font %s: %s".
std::unique_ptr<Font> loadFont(const char* name);
// The font from the process-wide cache, loaded on first use; a failure is
// not cached. Interface thread only.
plat::SharedPtr<Font> getFont(const char* name);

// A font for a size in the interface's units, through the ppmm setting.
plat::SharedPtr<Font> regularFont(int size);
plat::SharedPtr<Font> boldFont(int size);

struct FontDesc {
  int size = 0;
  int weight = 400;
};
// Bold from weight 550 up.
plat::SharedPtr<Font> fontFor(const FontDesc& desc);

}  // namespace qvutil
