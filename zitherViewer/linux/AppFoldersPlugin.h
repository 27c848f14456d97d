#pragma once

#include <memory>
#include <string>

#include "zitherWrapper/CallbackChannelImpl.h"

namespace host {

// The folders the interface may keep files in, after the XDG base
// directories: the program's own data and cache folders (made on first
// asking, private to the user), the user's documents and downloads, and the
// temporary folder. Each method answers the path, or null when the system
// has none.
class AppFoldersPlugin {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/app_folders";
  static constexpr const char* kName = "AppFoldersPlugin";
  // The sub-folder of the XDG data and cache folders.
  static constexpr const char* kFolderName = "qtmconnect";

  // Where the program's own folders go.
  struct Bases {
    std::string data, cache;
  };
  static Bases xdgBases();

  explicit AppFoldersPlugin(ztw::BinaryMessenger& messenger, Bases bases = xdgBases());
  ~AppFoldersPlugin();
  AppFoldersPlugin(const AppFoldersPlugin&) = delete;
  AppFoldersPlugin& operator=(const AppFoldersPlugin&) = delete;

 private:
  Bases bases_;
  std::unique_ptr<ztw::CallbackChannelImpl> channel_;
};

}  // namespace host
