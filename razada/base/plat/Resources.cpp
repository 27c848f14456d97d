#include "plat/Resources.h"

#include <map>
#include <memory>
#include <vector>

#include "os/Folders.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/FilePtr.h"
#include "plat/String.h"

namespace plat {

namespace {

struct Registry {
  std::map<String, Resources::Entry> entries;
  // Blocks loaded from the resource folder, kept for the life of the process.
  std::vector<MBuf> loaded;
};

Registry& registry() {
  // Never destroyed: static destructors of other units may still ask.
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

void Resources::add(const char* name, uint32_t size, const void* data) {
  registry().entries[String(name)] = Entry{static_cast<const uint8_t*>(data), size};
}

Resources::Entry Resources::get(const char* name) {
  Registry& r = registry();
  String key(name);
  auto it = r.entries.find(key);
  if (it != r.entries.end()) return it->second;
  const char* dir = os::getResourceDir();
  if (!dir) return Entry();
  try {
    String path = joinPath(dir, name);
    FilePtr file(path.get(), FilePtr::kRead);
    MBuf buf;
    file.readAll(buf, INT32_MAX);
    r.loaded.push_back(std::move(buf));
    const MBuf& kept = r.loaded.back();
    Entry e{kept.data(), static_cast<uint32_t>(kept.size())};
    r.entries[std::move(key)] = e;
    return e;
  } catch (Exception&) {
    return Entry();
  }
}

}  // namespace plat
