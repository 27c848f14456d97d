#pragma once

#include "loc/Catalogue.h"

namespace loc {

// The texts of this library in five languages.
void registerStrings();
const Catalogue& catalogue();

// One per source file that uses the library's texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace loc
