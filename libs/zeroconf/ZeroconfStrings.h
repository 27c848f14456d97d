#pragma once

#include "loc/Catalogue.h"

namespace zeroconf {

// The texts of discovery on the local network in five languages.
void registerStrings();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace zeroconf
