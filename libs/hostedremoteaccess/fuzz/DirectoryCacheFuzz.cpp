// The directory cache from arbitrary BED: the top map as the cache's
// "listings", and it and every map one level inside it (alone or in a
// sequence) as a team state and as an entry slice, each written back.
#include <cstddef>
#include <cstdint>

#include "BedMaps.h"
#include "hosted/Bed.h"
#include "hostedremoteaccess/DirBrowserTeams.h"

namespace {

using namespace hostedremoteaccess;

void readAll(const hosted::BedMap& map) {
  try {
    std::unique_ptr<DirBrowserTeam> team = DirBrowserTeam::fromBed(map);
    hosted::BedMap again;
    team->toBed(again);
    vwr::ServerRecs records;
    team->getRecords(records, false);
  } catch (const plat::Exception&) {
  }
  try {
    EntrySlice slice;
    EntrySlice::fromBed(slice, map, "team");
    slice.addRange();
    slice.covers("Mac (2)");
    hosted::BedMap again;
    EntrySlice::toBed(slice, again);
  } catch (const plat::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    hosted::BedReader reader(data, size);
    hosted::BedPtr value = hosted::bedDecode(reader, nullptr, true);
    const hosted::BedMap& top = value->asMap();
    DirBrowserTeams teams;
    try {
      teams.loadListings(top);
    } catch (const plat::Exception&) {
    }
    ab::Scopes scopes;
    teams.getScopes(scopes, nullptr);
    teams.teamToSearch("Mac (10)");
    hosted::BedMap saved;
    teams.saveListings(saved);
    hrafuzz::forEachMap(top, readAll);
  } catch (const plat::Exception&) {
  }
  return 0;
}
