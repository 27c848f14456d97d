#pragma once

#include "loc/Catalogue.h"

namespace pubKey {

// The texts of public-key authentication in five languages, added to the
// translation store once per process.
void registerCatalogue();
const loc::Catalogue& catalogue();

// One per source file that uses the module's texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerCatalogue(); }
};

}  // namespace pubKey
