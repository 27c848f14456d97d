#pragma once

#include <cstdint>
#include <vector>

#include "hostedremoteaccess/ServerEntry.h"
#include "plat/String.h"

namespace hosted {
class BedMap;
}

namespace hostedremoteaccess {

// The sort key of an entry name: upper-cased in the user's locale, with a
// trailing "(N)" written as "(%06u)" so that "Mac (2)" sorts before
// "Mac (10)" byte by byte. Null for a null name.
plat::String entrySortKey(const char* name);

// The sort keys of the first and last entry of one page, and their indexes.
struct SliceRange {
  plat::String firstKey;
  plat::String lastKey;
  uint32_t firstIndex = 0;
  uint32_t lastIndex = 0;
};

// A team's entries in the order received, with the key range of each page
// appended, so that a name can be told to lie inside what is held.
class EntrySlice {
 public:
  std::vector<ServerEntryPtr> entries;
  std::vector<SliceRange> ranges;
  // The last page of the listing has been received.
  uint8_t complete = 0;

  // Records the range of the entries appended since the last range.
  void addRange();
  // The name's key lies inside a recorded range (a null first key is below
  // every key, a null last key above), or the slice is complete.
  bool covers(const char* name) const;

  // The cache form: "servers", one map per entry. Ranges and the complete
  // flag are not kept. The BED reader's errors pass to the caller.
  static void fromBed(EntrySlice& slice, const hosted::BedMap& map, const char* teamId);
  static void toBed(const EntrySlice& slice, hosted::BedMap& map);
};

}  // namespace hostedremoteaccess
