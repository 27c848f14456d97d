#include "plat/unix/FileConfig.h"

#include <cerrno>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/FileInStream.h"
#include "rdr/FileOutStream.h"

namespace plat {

namespace {

LogSrc vlog("FileConfig");

// The file's entries; false when the file or its folder is missing.
bool readExisting(const char* path, ConfigMap& map, const ConfigHandlers* handlers) {
  try {
    rdr::FileInStream in(path);
    readConfigMap(in, map, handlers);
    return true;
  } catch (SystemException& e) {
    if (e.err() != ENOENT && e.err() != ENOTDIR) throw;
    return false;
  }
}

}  // namespace

void FileConfig::read(Configuration& configuration, const char* path, int priority) {
  vlog.verbose("Looking for %s config in %s", configuration.getName(), path);
  rdr::FileInStream in(path);
  vlog.debug("Reading %s config from %s", configuration.getName(), path);
  readConfigStream(in, configuration, priority);
}

void FileConfig::update(const Configuration& configuration, const char* path,
                        const Configuration& reference, int flags) {
  ConfigMap map;
  readExisting(path, map, &configuration.aliases());
  if (collectChangedValues(configuration, reference, map)) writeMap(path, map, flags);
}

void FileConfig::saveAll(const Configuration& configuration, const char* path, int priority,
                         int flags, const std::vector<String>& removed) {
  ConfigMap map;
  readExisting(path, map, nullptr);
  ConfigMap values;
  configuration.exportPriority(priority, values);
  bool changed = false;
  for (const String& name : removed) changed = map.erase(name) > 0 || changed;
  for (auto& [name, value] : values) {
    auto it = map.find(name);
    if (it != map.end() && it->second == value) continue;
    map[name] = value;
    changed = true;
  }
  if (changed) writeMap(path, map, flags);
}

void FileConfig::readMap(const char* path, ConfigMap& map, const ConfigHandlers* handlers) {
  rdr::FileInStream in(path);
  readConfigMap(in, map, handlers);
}

void FileConfig::writeMap(const char* path, const ConfigMap& map, int flags) {
  rdr::TransactedFileOutStream out(path, flags);
  writeConfigMap(out, map);
  out.commit();
}

void FileConfig::saveValue(const char* path, const char* name, const char* value, int flags) {
  ConfigMap map;
  readExisting(path, map, nullptr);
  String key(name);
  auto it = map.find(key);
  if (it != map.end()) {
    if (it->second == String(value)) return;
    map.erase(it);  // the new spelling of the name replaces the old one
  }
  map[key] = String(value);
  writeMap(path, map, flags);
}

void FileConfig::removeValue(const char* path, const char* name, int flags) {
  ConfigMap map;
  if (!readExisting(path, map, nullptr)) return;
  auto it = map.find(String(name));
  if (it == map.end()) return;
  map.erase(it);
  writeMap(path, map, flags);
}

}  // namespace plat
