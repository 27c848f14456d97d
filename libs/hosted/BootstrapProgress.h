#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace plat {
class StringParameter;
}

namespace hosted {

class BootstrapConfig;

// _HostedDiscoveryOverride: one discovery address in place of all others.
plat::StringParameter& hostedDiscoveryOverrideParam();

// Which bootstrap and discovery URIs are still to be tried. Each
// configuration adds its URIs as a generation, in an order drawn from the
// principal name alone, so every run of one client walks the servers alike
// while different clients spread over them. A URI taken once never returns.
class BootstrapProgress {
 public:
  struct Entry {
    std::string uri;
    uint32_t index;
    uint32_t generation;
  };

  explicit BootstrapProgress(const char* principalName);

  void addConfig(const BootstrapConfig& config);
  // The last entry, or the preferred URI when it belongs to the newest
  // generation. The list must not be empty.
  std::string nextBootstrap(const char* preferred);
  std::string nextDiscovery();
  // Drops the remaining URIs of the current bootstrap server.
  void blacklistCurrent();
  // Drops the other servers' copies of the configuration just fetched.
  void discardSucceeded();
  bool addDiscoveryUri(const std::string& uri);
  bool addBootstrapUri(const std::string& uri, uint32_t index, uint32_t generation);

  static uint64_t fnv1a64(const char* text);

  const std::vector<Entry>& bootstrapToTry() const { return bootstrapToTry_; }
  const std::vector<std::string>& discoveryToTry() const { return discoveryToTry_; }
  uint32_t maxBackoffSecs() const { return maxBackoffSecs_; }
  uint32_t generation() const { return generation_; }
  const std::string& currentBootstrap() const { return currentBootstrap_; }

 private:
  uint64_t seed_;
  std::string currentBootstrap_;
  std::string currentDiscovery_;
  uint32_t currentIndex_ = 0xFFFFFFFF;
  std::vector<Entry> bootstrapToTry_;
  std::vector<std::string> discoveryToTry_;
  std::set<std::string> usedBootstrap_;
  std::set<std::string> usedDiscovery_;
  uint32_t maxBackoffSecs_ = 0xFFFFFFFF;
  uint32_t generation_ = 0;
};

}  // namespace hosted
