#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plat/String.h"

namespace qvauth {

// The server's authentication flows: a viewer passes by completing any one
// flow, running its steps in order. A flow without steps needs no
// authentication.
class SAuthFlows {
 public:
  struct Step {
    uint32_t method = 0;
    // The verifier or source the step names, as configured; may be null.
    plat::String name;
  };
  using Flow = std::vector<Step>;

  void append(Flow flow) { flows_.push_back(std::move(flow)); }
  void clear() { flows_.clear(); }

  // Whether any step of any flow has the method number.
  bool containsMethod(uint32_t method) const;
  // Whether any step of any flow has exactly this name.
  bool containsMethodName(const char* name) const;
  bool hasEmptyFlow() const;

  // The names of the first steps, of every flow or of those that start with
  // the method, in flow order.
  std::vector<plat::String> firstStepNames() const;
  std::vector<plat::String> firstStepNames(uint32_t method) const;
  // Keeps the flows whose first step is the method with this name (null
  // and empty names are the same), without that step, and drops the rest.
  // False when no flow matched: nothing is left then.
  bool advance(uint32_t method, const char* name);
  // Drops every flow that has any of the methods in any step.
  void dropContaining(const std::vector<uint32_t>& methods);
  void erase(std::size_t i) { flows_.erase(flows_.begin() + static_cast<std::ptrdiff_t>(i)); }

  std::size_t size() const { return flows_.size(); }
  bool empty() const { return flows_.empty(); }
  const Flow& operator[](std::size_t i) const { return flows_[i]; }
  std::vector<Flow>::const_iterator begin() const { return flows_.begin(); }
  std::vector<Flow>::const_iterator end() const { return flows_.end(); }

 private:
  std::vector<Flow> flows_;
};

}  // namespace qvauth
