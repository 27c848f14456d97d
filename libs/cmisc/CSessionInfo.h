#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vwr {
class CSession;
}

namespace cmisc {

// One row of the session information: a translated label and its value; a
// row without value is hidden.
struct SessionInfoRow {
  const char* key;  // the label's message key
  std::string label;
  std::optional<std::string> value;
};

// The thirteen rows describing a session's connection, in their fixed order.
std::vector<SessionInfoRow> sessionInfo(vwr::CSession& session);

}  // namespace cmisc
