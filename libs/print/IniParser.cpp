#include "print/IniParser.h"

#include <cstring>

#include "plat/DString.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"

namespace print {

IniParser::Callback::~Callback() = default;

void IniParser::parse(rdr::InStream& in, Callback& callback) {
  plat::DString line;
  uint32_t sections = 0;
  uint32_t pairs = 0;
  for (;;) {
    try {
      in.readLine(line, kMaxLine);
    } catch (const rdr::EndOfStream&) {
      return;
    }
    char* text = line.buf();
    if (!text || !*text || *text == ';') continue;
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
