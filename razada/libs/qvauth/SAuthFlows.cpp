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

}  // namespace qvauth
