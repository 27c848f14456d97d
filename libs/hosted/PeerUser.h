#pragma once

#include <set>
#include <string>

#include "plat/String.h"

namespace hosted {

class BedMap;

// Who stands behind a peer that connects through the rendezvous service,
// read from the attributes of its connect action, and the text by which
// that user is shown.
class PeerUser {
 public:
  PeerUser() = default;
  // Reads "any/attributes" of a connect action; raises the BED key error
  // when it is missing, BedBadType for a value of the wrong type and
  // "No user data" when no user-data attribute is among them.
  explicit PeerUser(const BedMap& action);

  static constexpr const char* kPassjoinCondition = "passjoin";

  bool anonymous = false;
  plat::String email;
  plat::String userName;
  plat::String displayText;
  plat::String principalDisplayName;
  std::set<std::string> conditions;
};

}  // namespace hosted
