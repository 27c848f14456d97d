#pragma once

#include <map>

#include "plat/String.h"

namespace plat {
class Configuration;
}

namespace vwr {

// The scaling settings of a configuration: "Scaling" for the whole desktop
// and "ScalingMonitors" for single monitors. ScalingMonitors holds
// "<index>=<text>" entries joined with ","; a "\" in a text escapes the
// next character, so texts may hold "," and "=" too. Unreadable entries are
// ignored.
class ScalingParams {
 public:
  explicit ScalingParams(plat::Configuration& config) : config_(config) {}

  // The monitor's entry, else the "Scaling" text (monitor -1: "Scaling").
  plat::String getScaling(int monitor) const;
  // Sets the monitor's entry, or "Scaling" for monitor -1; false when the
  // configuration refused the value.
  bool setScaling(int monitor, const char* text, int priority);

  static std::map<int, plat::String> parseMonitors(const char* text);
  static plat::String formatMonitors(const std::map<int, plat::String>& entries);

 private:
  plat::Configuration& config_;
};

}  // namespace vwr
