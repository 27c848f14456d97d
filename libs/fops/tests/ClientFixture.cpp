#include "ClientFixture.h"

namespace fopstest {

fops::DirEntry toDirEntry(const WireEntry& w) {
  fops::DirEntry e;
  if (w.name) e.name = plat::String(w.name->c_str());
  e.size = w.size;
  e.created = w.created;
  e.accessed = w.accessed;
  e.modified = w.modified;
  e.flags = w.flags;
  for (const auto& [name, data] : w.attrs)
    e.osAttrs.emplace_back(name.c_str(), data.data(), data.size());
  return e;
}

}  // namespace fopstest
