#pragma once

#include <cstdint>

namespace rdr {
class InStream;
}

namespace print {

// A reader of the sections-and-keys layout of a print job's description:
// "[name]" lines and "key=value" lines, nothing trimmed, names and keys
// case-sensitive; empty lines and lines starting ";" are skipped. The input
// comes from the server, so lines, sections and pairs are bounded.
class IniParser {
 public:
  static constexpr int32_t kMaxLine = 4096;
  static constexpr uint32_t kMaxSections = 256;
  static constexpr uint32_t kMaxPairs = 65536;

  // The texts live only for the call.
  class Callback {
   public:
    virtual ~Callback();
    virtual void newSection(const char* name) = 0;
    virtual void parameter(const char* key, const char* value) = 0;
  };

  // Reads the stream to its end. A section line without "]" throws
  // plat::Exception "bad Section", a pair without "=" "bad Name/Value pair";
  // a longer line, or more sections or pairs than the bounds, throw too.
  static void parse(rdr::InStream& in, Callback& callback);
};

}  // namespace print
