// The cache forms of teams, groups and entries from arbitrary BED: the top
// map and every map one level inside it (alone or in a sequence) is read as
// each of the three.
#include <cstddef>
#include <cstdint>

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
    readAll(top);
    for (const hosted::BedMap::Entry& e : top) {
      try {
        readAll(e.value->asMap());
        continue;
      } catch (const hosted::BedBadType&) {
      }
      try {
        const hosted::BedSeq& seq = e.value->asSeq();
        for (size_t i = 0; i < seq.size(); i++) {
          try {
            readAll(seq.at(i)->asMap());
          } catch (const hosted::BedBadType&) {
          }
        }
      } catch (const hosted::BedBadType&) {
      }
    }
  } catch (const plat::Exception&) {
  }
  return 0;
}
