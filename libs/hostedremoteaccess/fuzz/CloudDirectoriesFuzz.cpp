// "CloudDirectories.bed" as the directory browser reads it at start-up: the
// teams read (all of them, or those before a broken one), their scopes and
// records, and the file saved from them, which must read back whole and
// save the same bytes again; then the refresh's take-over between the two.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hosted/Bed.h"
#include "hostedremoteaccess/DirBrowser.h"
#include "plat/Exception.h"

using namespace hostedremoteaccess;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DirBrowserTeams teams;
  try {
    DirBrowser::readCache(data, size, teams);
  } catch (const plat::Exception&) {
  }
  ab::Scopes scopes;
  teams.getScopes(scopes, nullptr);
  for (const auto& t : teams) {
    vwr::ServerRecs records;
    t->getRecords(records, false);
  }
  hosted::BedMap saved;
  DirBrowser::writeCache(teams, saved);
  const std::vector<uint8_t> once = hosted::bedEncode(saved);

  DirBrowserTeams again;
  DirBrowser::readCache(once.data(), once.size(), again);
  if (again.size() != teams.size()) __builtin_trap();
  hosted::BedMap resaved;
  DirBrowser::writeCache(again, resaved);
  if (hosted::bedEncode(resaved) != once) __builtin_trap();

  for (const auto& t : again) {
    if (const DirBrowserTeam* old = teams.findTeam(t->team.id.get())) {
      t->takeEntriesFrom(*old);
      t->equals(*old);
    }
  }
  return 0;
}
