#pragma once

#include "loc/Catalogue.h"

namespace analytics {

// The texts of usage analytics in five languages.
void registerStrings();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace analytics
