#pragma once

#include <pwd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace zvbench {

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A profile of count connection files named "device-N", with the page's
// preferences as given; the profile's folder. Run as root the program keeps
// its profiles in root's home.
inline std::string writeDeviceProfile(const std::string& profile, int count,
                                      const std::string& preferences) {
  const passwd* pw = getpwuid(0);
  const std::string folder =
      std::string(pw ? pw->pw_dir : "/root") + "/.tolmar/profiles/" + profile;
  std::filesystem::create_directories(folder + "/ViewerStore");
  std::filesystem::create_directories(folder + "/config.d");
  for (int i = 0; i < count; i++) {
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012x", i + 1);
    writeFile(folder + "/ViewerStore/" + uuid + ".tolmar",
              std::string("Uuid=") + uuid + "\nHost=h" + std::to_string(i) +
                  ".example\nFriendlyName=device-" + std::to_string(i) + "\n");
  }
  writeFile(folder + "/config.d/preferences.json", preferences);
  return folder;
}

}  // namespace zvbench
