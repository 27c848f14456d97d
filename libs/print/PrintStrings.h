#pragma once

#include "loc/Catalogue.h"

namespace print {

// The texts of the print module in five languages.
void registerStrings();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace print
