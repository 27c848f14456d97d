#pragma once

#include "loc/Catalogue.h"

namespace product {

// The legal and about texts in five languages.
void registerStrings();
const loc::Catalogue& catalogue();

// One per source file that uses the texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace product
