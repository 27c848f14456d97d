#include "rfb/MediaParams.h"

#include <charconv>
#include <cstdio>

#include "rfb/PixelFormat.h"

namespace rfb {

namespace {

// The whole field as a number in [lo, hi]; signs only when lo < 0.
bool number(std::string_view field, int64_t lo, int64_t hi, int64_t& out) {
  if (field.empty()) return false;
  if (field[0] == '+' || (field[0] == '-' && lo >= 0)) return false;
  const char* end = field.data() + field.size();
  auto r = std::from_chars(field.data(), end, out);
  return r.ec == std::errc() && r.ptr == end && out >= lo && out <= hi;
}

// Cuts the next ","-separated field off text; false when none is left.
bool nextField(std::string_view& text, bool& more, std::string_view& field) {
  if (!more) return false;
  size_t comma = text.find(',');
  field = text.substr(0, comma);
  more = comma != std::string_view::npos;
  text = more ? text.substr(comma + 1) : std::string_view();
  return true;
}

}  // namespace

bool parseIntList(std::string_view text, std::vector<int32_t>& out) {
  out.clear();
  if (text.empty()) return true;
  bool more = true;
  std::string_view field;
  while (nextField(text, more, field)) {
    int64_t v;
    if (!number(field, INT32_MIN, INT32_MAX, v)) return false;
    out.push_back(static_cast<int32_t>(v));
  }
  return true;
}

std::string intListText(size_t count, const int32_t* numbers) {
  std::string out;
  for (size_t i = 0; i < count; i++) {
    if (i) out += ',';
    out += std::to_string(numbers[i]);
  }
  return out;
}

bool parseSize(std::string_view text, plat::Point& size) {
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  int64_t w, h;
  if (!number(text.substr(0, comma), 0, INT32_MAX, w) ||
      !number(text.substr(comma + 1), 0, INT32_MAX, h))
    return false;
  size = plat::Point(static_cast<int32_t>(w), static_cast<int32_t>(h));
  return true;
}

bool parsePixelFormatText(std::string_view text, PixelFormat& out) {
  PixelFormat pf;
  pf.bpp = 8;
  pf.depth = 8;
  pf.bigEndian = false;
  pf.trueColour = false;
  pf.redMax = pf.greenMax = pf.blueMax = pf.alphaMax = 0;
  pf.redShift = pf.greenShift = pf.blueShift = pf.alphaShift = 0;

  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  int64_t v;
  if (!number(text.substr(0, slash), 0, 255, v)) return false;
  pf.depth = static_cast<uint8_t>(v);
  text = text.substr(slash + 1);
  bool more = true;
  std::string_view f;
  if (!nextField(text, more, f) || !number(f, 0, 255, v)) return false;
  pf.bpp = static_cast<uint8_t>(v);
  if (!nextField(text, more, f) || (f != "be" && f != "le")) return false;
  pf.bigEndian = f == "be";
  if (more && text == "pal") {
    out = pf;
    return true;
  }
  pf.trueColour = true;
  uint16_t* maxima[] = {&pf.redMax, &pf.greenMax, &pf.blueMax, &pf.alphaMax};
  uint8_t* shifts[] = {&pf.redShift, &pf.greenShift, &pf.blueShift, &pf.alphaShift};
  for (int i = 0; i < 4; i++) {
    // The alpha pair is optional, but whole when present.
    if (i == 3 && !more) break;
    if (!nextField(text, more, f) || !number(f, 0, 65535, v)) return false;
    *maxima[i] = static_cast<uint16_t>(v);
    if (!nextField(text, more, f) || !number(f, 0, 255, v)) return false;
    *shifts[i] = static_cast<uint8_t>(v);
  }
  if (more) return false;
  out = pf;
  return true;
}

std::string pixelFormatText(const PixelFormat& pf) {
  char buf[128];
  int n = snprintf(buf, sizeof buf, "%d/%d,%s", pf.depth, pf.bpp, pf.bigEndian ? "be" : "le");
  if (!pf.trueColour) {
    snprintf(buf + n, sizeof buf - n, ",pal");
    return buf;
  }
  n += snprintf(buf + n, sizeof buf - n, ",%d,%d,%d,%d,%d,%d", pf.redMax, pf.redShift, pf.greenMax,
                pf.greenShift, pf.blueMax, pf.blueShift);
  if (pf.alphaMax != 0) snprintf(buf + n, sizeof buf - n, ",%d,%d", pf.alphaMax, pf.alphaShift);
  return buf;
}

}  // namespace rfb
