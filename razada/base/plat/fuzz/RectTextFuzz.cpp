#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plat/RectText.h"

// Whatever parses writes back in one of the two forms and parses the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string buf(reinterpret_cast<const char*>(data), size);
  rfb::Rect r;
  if (plat::parseRect(r, buf.c_str())) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d to %d,%d", r.tl.x, r.tl.y, r.br.x, r.br.y);
    rfb::Rect back;
    if (!plat::parseRect(back, text) || !(back == r)) std::abort();
  }
  plat::Point p;
  plat::tryParsePoint(p, buf.c_str());
  return 0;
}
