#pragma once

#include "loc/Catalogue.h"

namespace plat {

// The platform base's texts in five languages.
void registerStrings();
const loc::Catalogue& catalogue();

// One per source file that uses the platform's texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace plat
