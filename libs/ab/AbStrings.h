#pragma once

#include "loc/Catalogue.h"

namespace ab {

// The texts of the address book in five languages.
void registerStrings();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace ab
