#pragma once

#include <map>
#include <string>

#include "os/PersistentStore.h"

namespace fuzzsupport {

// A preference store in memory: the files a fuzz target reads and writes.
struct MemoryStore : os::PersistentStore {
  std::map<std::string, std::string> files;
  bool load(const char* key, plat::MBuf& data) override {
    auto it = files.find(key);
    if (it == files.end()) return false;
    data.assign(static_cast<int32_t>(it->second.size()),
                reinterpret_cast<const uint8_t*>(it->second.data()));
    return true;
  }
  void save(const char* key, const plat::MBuf& data) override {
    files[key] = std::string(reinterpret_cast<const char*>(data.data()), data.size());
  }
  void remove(const char* key) override {
    if (key)
      files.erase(key);
    else
      files.clear();
  }
};

}  // namespace fuzzsupport
