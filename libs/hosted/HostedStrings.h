#pragma once

#include "loc/Catalogue.h"

namespace hosted {

// The texts that describe a cloud connection to the user, in five languages.
void registerStrings();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace hosted
