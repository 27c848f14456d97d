#include "print/IniParser.h"

#include <cstring>
#include <string>

#include "plat/Exception.h"
#include "rdr/InStream.h"

namespace print {

IniParser::Callback::~Callback() = default;

namespace {

// One line up to LF, CRs dropped, cut to the limit at a character's start:
// an over-long value (a document's name) is shortened, not the job refused.
// False at the end of the data.
bool readCutLine(rdr::InStream& in, std::string& line, size_t limit) {
  line.clear();
  bool any = false;
  try {
    for (;;) {
      const uint8_t c = in.readU8();
      any = true;
      if (c == '\n') break;
      if (c != '\r' && line.size() <= limit) line += char(c);
    }
  } catch (const rdr::EndOfStream&) {
    if (!any) return false;
  }
  if (line.size() > limit) {
    size_t cut = limit;
    while (cut > 0 && (uint8_t(line[cut]) & 0xC0) == 0x80) cut--;
    line.resize(cut);
  }
  return true;
}

}  // namespace

void IniParser::parse(rdr::InStream& in, Callback& callback) {
  std::string line;
  uint32_t sections = 0;
  uint32_t pairs = 0;
  while (readCutLine(in, line, kMaxLine)) {
    // Text stops at a NUL, as the callback reads it.
    char* text = line.data();
    if (!*text || *text == ';') continue;
    if (*text == '[') {
      char* close = std::strchr(text + 1, ']');
      if (!close) throw plat::Exception("bad Section");
      if (++sections > kMaxSections) throw plat::Exception("too many sections");
      *close = 0;
      callback.newSection(text + 1);
      continue;
    }
    char* eq = std::strchr(text, '=');
    if (!eq) throw plat::Exception("bad Name/Value pair");
    if (++pairs > kMaxPairs) throw plat::Exception("too many Name/Value pairs");
    *eq = 0;
    callback.parameter(text, eq + 1);
  }
}

}  // namespace print
