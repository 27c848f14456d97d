#pragma once

#include "loc/Catalogue.h"

namespace score {

// The texts of the local server's connections and modes in five languages.
void registerStrings();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace score
