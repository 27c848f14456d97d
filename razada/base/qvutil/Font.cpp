#include "qvutil/Font.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "plat/DisplayParams.h"
#include "plat/Exception.h"
#include "plat/Resources.h"
#include "plat/Utf8.h"
#include "rdr/InStream.h"
#include "rdr/MemInStream.h"
#include "rdr/ZlibInStream.h"
#include "rfb/FullFramePixelBuffer.h"

namespace qvutil {

namespace {

constexpr uint32_t kFontMagic = 0x7CCF0C72;
constexpr uint32_t kMaxBlocks = 1024;
constexpr uint32_t kMaxBitmapBytes = 4194304;
constexpr uint32_t kEllipsis = 0x2026;

// The character at p (advancing p), or 0 at the end of the text or a NUL;
// a malformed sequence gives a value that no font has.
uint32_t nextChar(const char*& p, const char* end) {
  if (p >= end) return 0;
  uint8_t lead = static_cast<uint8_t>(*p);
  if (lead == 0) return 0;
  p++;
  if (lead < 0x80) return lead;
  int32_t c = plat::utf8Decode(lead, p, static_cast<size_t>(end - p) + 1);
  return c < 0 ? 0xFFFFFFFF : static_cast<uint32_t>(c);
}

const char* textEnd(const char* text, const char* end) { return end ? end : text + strlen(text); }

int alignOffset(int space, int size, int align) { return (space - size) * align / 2; }

}  // namespace

Font::~Font() = default;

void Font::drawText(rfb::FullFramePixelBuffer& pb, const char* text, plat::Point pos,
                    uint32_t pixel, const char* end) {
  if (!text) return;
  end = textEnd(text, end);
  const char* p = text;
  while (uint32_t c = nextChar(p, end)) {
    drawChar(pb, c, pos, pixel);
    pos.x += charWidth(c);
  }
}

int Font::textWidth(const char* text, const char* end) {
  if (!text) return 0;
  end = textEnd(text, end);
  int w = 0;
  const char* p = text;
  while (uint32_t c = nextChar(p, end)) w += charWidth(c);
  return w;
}

const char* Font::fitText(const char* text, int width, const char* end) {
  if (!text) return text;
  end = textEnd(text, end);
  const char* p = text;
  for (;;) {
    const char* at = p;
    uint32_t c = nextChar(p, end);
    if (!c) return at;
    width -= charWidth(c);
    if (width < 0) return at;
  }
}

const char* Font::hitTest(int x, const char* text, const char* end) {
  if (!text) return text;
  end = textEnd(text, end);
  const char* p = text;
  for (;;) {
    const char* at = p;
    uint32_t c = nextChar(p, end);
    if (!c) return at;
    int w = charWidth(c);
    if (x < w) return x <= w / 2 ? at : p;
    x -= w;
  }
}

int Font::breakLines(const char* text, int maxWidth, std::vector<Line>& lines) {
  lines.clear();
  if (!text) return 0;
  const char* end = textEnd(text, nullptr);
  bool limited = maxWidth >= 1;
  int widest = 0;
  auto addLine = [&](const char* from, const char* to, int width) {
    lines.push_back(Line{std::string(from, static_cast<size_t>(to - from)), width});
    if (width > widest) widest = width;
  };
  const char* lineStart = text;
  const char* breakAt = nullptr;
  int breakX = 0;
  int x = 0;
  bool prevBlank = false;
  const char* p = text;
  for (;;) {
    const char* at = p;
    uint32_t c = nextChar(p, end);
    if (!c) break;
    int w = c == '\n' ? 0 : charWidth(c);
    if (limited && x + w > maxWidth && breakAt) {
      addLine(lineStart, breakAt, breakX);
      lineStart = breakAt;
      x -= breakX;
      breakAt = nullptr;
    }
    if (c == '\n') {
      addLine(lineStart, at, x);
      lineStart = p;
      x = 0;
      breakAt = nullptr;
      prevBlank = false;
      continue;
    }
    bool blank = c == ' ' || c == '\t' || c == '\r';
    if (prevBlank && !blank) {
      breakAt = at;
      breakX = x;
    }
    prevBlank = blank;
    x += w;
  }
  addLine(lineStart, p, x);
  return widest;
}

rfb::Rect Font::drawTextInRect(rfb::FullFramePixelBuffer& pb, const char* text,
                               const rfb::Rect& rect, uint32_t pixel, int hAlign, int vAlign) {
  std::vector<Line> lines;
  int widest = breakLines(text, rect.width(), lines);
  int height = static_cast<int>(lines.size()) * lineHeight;
  plat::Point tl(rect.tl.x + alignOffset(rect.width(), widest, hAlign),
                 rect.tl.y + alignOffset(rect.height(), height, vAlign));
  int y = tl.y;
  for (const Line& l : lines) {
    drawText(pb, l.text.c_str(), plat::Point(tl.x + alignOffset(widest, l.width, hAlign), y), pixel,
             l.text.c_str() + l.text.size());
    y += lineHeight;
  }
  return rfb::Rect(tl, plat::Point(tl.x + widest, tl.y + height));
}

void Font::drawTextEllipsis(rfb::FullFramePixelBuffer& pb, const char* text, const rfb::Rect& rect,
                            uint32_t pixel, int hAlign, int vAlign, const char* end) {
  if (!text) return;
  end = textEnd(text, end);
  int w = textWidth(text, end);
  std::string shortened;
  if (w > rect.width()) {
    const char* fit = fitText(text, rect.width() - charWidth(kEllipsis), end);
    shortened.assign(text, static_cast<size_t>(fit - text));
    shortened += "\xE2\x80\xA6";
    text = shortened.c_str();
    end = text + shortened.size();
    w = textWidth(text, end);
  }
  plat::Point pos(rect.tl.x + alignOffset(rect.width(), w, hAlign),
                  rect.tl.y + alignOffset(rect.height(), lineHeight, vAlign));
  drawText(pb, text, pos, pixel, end);
}

FontTolmarBm::FontTolmarBm(rdr::InStream& in) {
  if (in.readU32() != kFontMagic) throw plat::Exception("Bad font data");
  uint16_t asc = in.readU16();
  uint16_t desc = in.readU16();
  ascent = asc;
  lineHeight = asc + desc;
  uint32_t n = in.readU16();
  if (n >= kMaxBlocks) throw plat::Exception("Bad font data");
  blocks_.reserve(n + 2);
  blocks_.push_back(0);
  for (uint32_t i = 0; i < n; i++) blocks_.push_back(in.readU32());
  blocks_.push_back(0xFFFFFFFF);
  glyphs_.resize((n + 1) * 128);
  uint64_t largest = 0;
  for (Glyph& g : glyphs_) {
    g.offset = in.readU32();
    g.advance = in.readU16();
    g.xOff = in.readS8();
    g.yOff = in.readS8();
    g.width = in.readU8();
    g.height = in.readU8();
    uint64_t endAt = uint64_t(g.offset) + uint64_t((g.width + 7) / 8) * g.height;
    if (endAt > largest) largest = endAt;
  }
  if (largest > kMaxBitmapBytes) throw plat::Exception("Bad font data");
  bitmaps_.assign(0, nullptr, static_cast<int32_t>(largest));
  if (largest) in.copyBytes(bitmaps_.data(), static_cast<int32_t>(largest));
}

FontTolmarBm::~FontTolmarBm() = default;

const FontTolmarBm::Glyph& FontTolmarBm::glyph(uint32_t ch) const {
  if (ch < 128) return glyphs_[ch];
  uint32_t base = ch & ~0x7Fu;
  for (size_t j = 1; j + 1 < blocks_.size(); j++)
    if (blocks_[j] == base) return glyphs_[j * 128 + (ch & 0x7F)];
  return glyphs_[0];
}

void FontTolmarBm::drawChar(rfb::FullFramePixelBuffer& pb, uint32_t ch, plat::Point pos,
                            uint32_t pixel) {
  const Glyph& g = glyph(ch);
  if (!g.width || !g.height) return;
  int32_t x = pos.x + g.xOff, y = pos.y + g.yOff;
  pb.fillMaskedRect(rfb::Rect(x, y, x + g.width, y + g.height), pixel, bitmaps_.data() + g.offset,
                    (g.width + 7) / 8, 0);
}

int FontTolmarBm::charWidth(uint32_t ch) { return glyph(ch).advance; }

std::unique_ptr<Font> loadFont(const char* name) {
  std::string res = std::string(name) + ".gz";
  try {
    plat::Resources::Entry e = plat::Resources::get(res.c_str());
    if (!e.data) throw plat::Exception("resource not found");
    rdr::MemInStream mem(e.data, static_cast<int32_t>(e.size));
    rdr::ZlibInStream zin(0, true);
    // Read straight through: nothing is ever re-read, so the window can slide.
    zin.setRewindable(false);
    zin.setUnderlying(&mem);
    return std::make_unique<FontTolmarBm>(zin);
  } catch (plat::Exception& ex) {
    throw plat::Exception(1, "Failed to read font %s: %s", name, ex.msg());
  }
}

plat::SharedPtr<Font> getFont(const char* name) {
  static std::map<std::string, plat::SharedPtr<Font>> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  plat::SharedPtr<Font> f(loadFont(name).release());
  cache.emplace(name, f);
  return f;
}

namespace {

// The largest font the size allows; a failure of a larger one falls back to
// the next smaller, and the last fallback's failure goes to the caller.
plat::SharedPtr<Font> chooseFont(int size, const char* big, const char* mid, const char* small) {
  long v = static_cast<long>(size) * static_cast<int>(plat::ppmm);
  bool tryMid = v >= 484;
  if (v >= 960) {
    try {
      return getFont(big);
    } catch (plat::Exception&) {
      tryMid = true;
    }
  }
  if (tryMid) {
    try {
      return getFont(mid);
    } catch (plat::Exception&) {
    }
  }
  return getFont(small);
}

}  // namespace

plat::SharedPtr<Font> regularFont(int size) {
  return chooseFont(size, "helv21", "helv16", "helv15");
}

plat::SharedPtr<Font> boldFont(int size) {
  try {
    return chooseFont(size, "helvB21", "helvB16", "helvB15");
  } catch (plat::Exception&) {
    return getFont("helv15");
  }
}

plat::SharedPtr<Font> fontFor(const FontDesc& desc) {
  return desc.weight >= 550 ? boldFont(desc.size) : regularFont(desc.size);
}

}  // namespace qvutil
