#pragma once

// A label tree for token edits, like the connection options' labels
// section: levels joined by "/", compared bytewise.

#include <string>

#include "muimisc/TokenEdit.h"
#include "plat/Uuid.h"

namespace muimisctest {

// A fixed id per small number.
inline plat::Uuid uuid(int n) {
  plat::Uuid u;
  plat::Uuid::parse(u, ("00000000-0000-0000-0000-0000000000" + std::to_string(10 + n)).c_str());
  return u;
}

struct Labels : muimisc::TokenEditCallback {
  muimisc::TokenMap known;
  bool relatedAddsItself = true;
  int changes = 0;

  void tokensChanged(const muimisc::TokenIds&, const muimisc::TokenNames&) override { ++changes; }
  bool pathTokens(const std::string& name, muimisc::TokenIds& ids) override {
    bool isKnown = false;
    for (const auto& [id, n] : known) {
      if (n == name) isKnown = true;
      if (n == name || name.starts_with(n + "/")) ids.insert(id);
    }
    return !isKnown;
  }
  // The label itself (when relatedAddsItself), its descendants and ancestors.
  void relatedTokens(const plat::Uuid& id, muimisc::TokenIds& ids) override {
    const std::string& mine = known[id];
    for (const auto& [other, n] : known) {
      if (other == id ? relatedAddsItself : n.starts_with(mine + "/") || mine.starts_with(n + "/"))
        ids.insert(other);
    }
  }
};

}  // namespace muimisctest
