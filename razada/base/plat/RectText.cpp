#include "plat/RectText.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "plat/NumParse.h"

namespace plat {

namespace {

// The whole text as a decimal number over the full range.
int32_t number(const std::string& text) { return toInt(text.c_str(), 10, nullptr); }

// Splits text at the first occurrence of sep; false when there is none.
bool splitAt(const std::string& text, const char* sep, std::string& before, std::string& after) {
  size_t at = text.find(sep);
  if (at == std::string::npos) return false;
  before = text.substr(0, at);
  after = text.substr(at + std::strlen(sep));
  return true;
}

bool fits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

void parsePoint(Point& out, const char* text) {
  if (!text) throw BadNum("Failed to parse integer");
  std::string s(text);
  size_t sep = s.find_first_of("x,");
  if (sep == std::string::npos) throw BadNum("Failed to parse integer");
  Point p(number(s.substr(0, sep)), number(s.substr(sep + 1)));
  out = p;
}

bool tryParsePoint(Point& out, const char* text) {
  try {
    parsePoint(out, text);
    return true;
  } catch (Exception&) {
    return false;
  }
}

bool parseRect(rfb::Rect& out, const char* text) {
  if (!text) return false;
  try {
    std::string s(text);
    size_t sep = s.find_first_of("x,");
    std::string a, b, c, d;
    if (sep != std::string::npos && s[sep] == ',') {
      std::string first, second;
      if (!splitAt(s, " to ", first, second)) return false;
      if (!splitAt(first, ",", a, b) || !splitAt(second, ",", c, d)) return false;
      out = rfb::Rect(number(a), number(b), number(c), number(d));
      return true;
    }
    std::string size, pos;
    if (!splitAt(s, " at ", size, pos)) return false;
    if (!splitAt(size, "x", a, b) || !splitAt(pos, ",", c, d)) return false;
    int64_t w = number(a), h = number(b), x = number(c), y = number(d);
    if (!fits(x + w) || !fits(y + h)) return false;
    out = rfb::Rect(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + w),
                    static_cast<int32_t>(y + h));
    return true;
  } catch (Exception&) {
    return false;
  }
}

}  // namespace plat
