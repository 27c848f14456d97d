#pragma once

#include "loc/Catalogue.h"

namespace sso {

// The texts of the single-sign-on module ("sso_") in five languages, added
// to the translation store once per process. The viewer shows only the
// parameter's description; the others serve the server side.
void registerCatalogue();
const loc::Catalogue& catalogue();

// One per source file that uses the module's texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerCatalogue(); }
};

}  // namespace sso
