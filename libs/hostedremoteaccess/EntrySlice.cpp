#include "hostedremoteaccess/EntrySlice.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hosted/Bed.h"
#include "loc/LocaleText.h"

namespace hostedremoteaccess {

namespace {

// Null sorts below every key, as a first key and as the key looked for.
int compareKeys(const char* a, const char* b) {
  if (!a || !b) return (a != nullptr) - (b != nullptr);
  return strcmp(a, b);
}

}  // namespace

plat::String entrySortKey(const char* name) {
  if (!name) return plat::String();
  plat::String upper = loc::toUpper(name);
  const char* text = upper.get();
  const char* open = strrchr(text, '(');
  if (!open) return upper;
  const char* digits = open + 1;
  const char* end = digits;
  while (*end >= '0' && *end <= '9') end++;
  if (end == digits || end[0] != ')' || end[1] != '\0') return upper;
  errno = 0;
  const unsigned long long n = strtoull(digits, nullptr, 10);
  if (errno == ERANGE || n > UINT32_MAX) return upper;
  std::string key(text, static_cast<size_t>(open - text));
  char number[16];
  snprintf(number, sizeof number, "(%06u)", static_cast<unsigned>(n));
  key += number;
  return plat::String(key.c_str());
}

void EntrySlice::addRange() {
  const size_t n = entries.size();
  if (n == 0) return;
  size_t first = 0;
  if (!ranges.empty()) {
    if (ranges.back().lastIndex >= n - 1) return;
    first = ranges.back().lastIndex + 1;
  }
  SliceRange r;
  r.firstKey = entrySortKey(entries[first]->name.get());
  r.lastKey = entrySortKey(entries[n - 1]->name.get());
  r.firstIndex = static_cast<uint32_t>(first);
  r.lastIndex = static_cast<uint32_t>(n - 1);
  ranges.push_back(std::move(r));
}

bool EntrySlice::covers(const char* name) const {
  const plat::String key = entrySortKey(name);
  for (const SliceRange& r : ranges) {
    if (compareKeys(key.get(), r.firstKey.get()) < 0) continue;
    // A null last key is open-ended.
    if (!r.lastKey.isNull() && compareKeys(key.get(), r.lastKey.get()) > 0) continue;
    return true;
  }
  return complete != 0;
}

void EntrySlice::fromBed(EntrySlice& slice, const hosted::BedMap& map, const char* teamId) {
  const hosted::BedSeq& servers = map.get("servers").asSeq();
  EntrySlice out;
  out.entries.reserve(servers.size());
  for (size_t i = 0; i < servers.size(); i++) {
    ServerEntryPtr entry(new ServerEntry);
    ServerEntry::fromBed(*entry, servers.at(i)->asMap(), teamId);
    out.entries.push_back(entry);
  }
  slice = std::move(out);
}

void EntrySlice::toBed(const EntrySlice& slice, hosted::BedMap& map) {
  plat::SharedPtr<hosted::BedSeq> servers(new hosted::BedSeq);
  for (const ServerEntryPtr& entry : slice.entries) {
    plat::SharedPtr<hosted::BedMap> m(new hosted::BedMap);
    ServerEntry::toBed(*entry, *m);
    servers->append(m);
  }
  map.set("servers", servers);
}

}  // namespace hostedremoteaccess
