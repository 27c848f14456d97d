#include "plat/HexDump.h"

#include <cstdio>

namespace plat {

void hexDump(const MBuf& bytes, const char* firstPrefix, const char* linePrefix) {
  hexDump(bytes.data(), bytes.size(), firstPrefix, linePrefix);
}

void hexDump(const void* data, int32_t length, const char* firstPrefix, const char* linePrefix) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Each line is put together first so that lines of several threads do not mix.
  char line[256];
  for (int32_t off = 0; off < length; off += 16) {
    int n = 0;
    const char* prefix = off == 0 ? firstPrefix : linePrefix;
    if (prefix)
      n = std::snprintf(line, sizeof line, "%.120s", prefix);
    else
      n = std::snprintf(line, sizeof line, "%04x ", static_cast<unsigned>(off));
    int count = length - off < 16 ? length - off : 16;
    for (int i = 0; i < 16; i++) {
      if (i < count)
        n += std::snprintf(line + n, sizeof line - n, "%02x ", p[off + i]);
      else
        n += std::snprintf(line + n, sizeof line - n, "   ");
      if (i % 4 == 3) line[n++] = ' ';
    }
    for (int i = 0; i < count; i++) {
      uint8_t c = p[off + i];
      line[n++] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.';
    }
    line[n++] = '\n';
    std::fwrite(line, 1, static_cast<size_t>(n), stderr);
  }
  std::fflush(stderr);
}

}  // namespace plat
