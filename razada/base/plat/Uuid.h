#pragma once

#include <compare>
#include <cstdint>
#include <set>

#include "plat/MBuf.h"
#include "plat/String.h"

namespace plat {

struct Uuid;
using UuidSet = std::set<Uuid>;

// A 16-byte identifier, bytes in written order. Text: 32 lower-case
// hexadecimal digits, or the dashed 8-4-4-4-12 form.
struct Uuid {
  uint8_t bytes[16] = {};

  // Per byte: one optional "-", then two hexadecimal digits of either case;
  // the text must end after the 16th byte. out changes only on success.
  static bool tryParse(Uuid& out, const char* text);
  // As tryParse, throwing "Invalid Uuid '%s'".
  static void parse(Uuid& out, const char* text);

  String toString(bool dashes = true) const;

  // Dashed forms in set order, joined with ",".
  static String setToText(const UuidSet& set);
  // Splits at "," (empty elements skipped); the first invalid element throws.
  static UuidSet textToSet(const char* text);
  static UuidSet stringsToSet(const StringSet& strings);

  // A random version-4 identifier.
  static void generate(Uuid& out);
  // Copies up to 16 bytes to the front and sets the version-4 bits.
  static void fromBytes(Uuid& out, const MBuf& buf);

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
  friend bool operator==(const Uuid&, const Uuid&) = default;
};

}  // namespace plat
