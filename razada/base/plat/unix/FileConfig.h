#pragma once

#include <vector>

#include "plat/ConfigFile.h"
#include "plat/Configuration.h"

namespace plat {

// A program's name=value settings files. Rewrites go through a transacted
// file (the flags are its flags), so a reader sees the old or the new file.
namespace FileConfig {

// Every line into the configuration at the priority; a missing file throws
// the stream's plat::SystemException.
void read(Configuration& configuration, const char* path, int priority);
// Puts every value of the configuration that differs from the reference into
// the file, rewriting it only when a line changed; a missing file is empty.
void update(const Configuration& configuration, const char* path, const Configuration& reference,
            int flags);
// Every value the configuration holds at exactly the priority into the file,
// and the removed names' lines out of it, rewriting it once and only when a
// line changed; a missing file is empty.
void saveAll(const Configuration& configuration, const char* path, int priority, int flags,
             const std::vector<String>& removed = {});
void readMap(const char* path, ConfigMap& map, const ConfigHandlers* handlers = nullptr);
void writeMap(const char* path, const ConfigMap& map, int flags);
// Sets one line (names compare without regard to case), creating the file.
void saveValue(const char* path, const char* name, const char* value, int flags);
// Removes one line; a missing file stays missing.
void removeValue(const char* path, const char* name, int flags);

}  // namespace FileConfig

}  // namespace plat
