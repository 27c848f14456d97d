// The cache forms of teams, groups and entries from arbitrary BED: the top
// map and every map one level inside it (alone or in a sequence) is read as
// each of the three.
#include <cstddef>
#include <cstdint>

#include "BedMaps.h"
#include "hosted/Bed.h"
#include "hostedremoteaccess/ServerEntry.h"
#include "hostedremoteaccess/TeamInfo.h"

namespace {

void readAll(const hosted::BedMap& map) {
  try {
    hostedremoteaccess::TeamInfo t;
    hostedremoteaccess::TeamInfo::fromBed(t, map);
    hosted::BedMap again;
    hostedremoteaccess::TeamInfo::toBed(t, again);
  } catch (const plat::Exception&) {
  }
  try {
    hostedremoteaccess::TeamGroup g;
    hostedremoteaccess::TeamGroup::fromBed(g, map);
  } catch (const plat::Exception&) {
  }
  try {
    hostedremoteaccess::ServerEntry e;
    hostedremoteaccess::ServerEntry::fromBed(e, map, "team");
    hosted::BedMap again;
    hostedremoteaccess::ServerEntry::toBed(e, again);
  } catch (const plat::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    hosted::BedReader reader(data, size);
    hosted::BedPtr value = hosted::bedDecode(reader, nullptr, true);
    const hosted::BedMap& top = value->asMap();
    hrafuzz::forEachMap(top, readAll);
  } catch (const plat::Exception&) {
  }
  return 0;
}
