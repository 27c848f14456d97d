#include "qvauth/SAuthFlows.h"

#include <cstring>

namespace qvauth {

bool SAuthFlows::containsMethod(uint32_t method) const {
  for (const Flow& flow : flows_)
    for (const Step& step : flow)
      if (step.method == method) return true;
  return false;
}

bool SAuthFlows::containsMethodName(const char* name) const {
  if (!name) return false;
  for (const Flow& flow : flows_)
    for (const Step& step : flow)
      if (step.name && std::strcmp(step.name.get(), name) == 0) return true;
  return false;
}

bool SAuthFlows::hasEmptyFlow() const {
  for (const Flow& flow : flows_)
    if (flow.empty()) return true;
  return false;
}

std::vector<plat::String> SAuthFlows::firstStepNames() const {
  std::vector<plat::String> names;
  for (const Flow& flow : flows_)
    if (!flow.empty()) names.push_back(flow.front().name);
  return names;
}

std::vector<plat::String> SAuthFlows::firstStepNames(uint32_t method) const {
  std::vector<plat::String> names;
  for (const Flow& flow : flows_)
    if (!flow.empty() && flow.front().method == method) names.push_back(flow.front().name);
  return names;
}

bool SAuthFlows::advance(uint32_t method, const char* name) {
  const char* want = name ? name : "";
  std::vector<Flow> kept;
  for (Flow& flow : flows_) {
    if (flow.empty() || flow.front().method != method) continue;
    if (std::strcmp(flow.front().name.c_str(), want) != 0) continue;
    flow.erase(flow.begin());
    kept.push_back(std::move(flow));
  }
  flows_ = std::move(kept);
  return !flows_.empty();
}

void SAuthFlows::dropContaining(const std::vector<uint32_t>& methods) {
  std::vector<Flow> kept;
  for (Flow& flow : flows_) {
    bool bad = false;
    for (const Step& step : flow)
      for (uint32_t m : methods)
        if (step.method == m) bad = true;
    if (!bad) kept.push_back(std::move(flow));
  }
  flows_ = std::move(kept);
}

}  // namespace qvauth
