#pragma once

#include "loc/Catalogue.h"

namespace annotation {

// The texts of the annotation feature in five languages.
void registerStrings();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace annotation
