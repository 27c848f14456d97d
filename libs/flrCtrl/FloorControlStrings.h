#pragma once

#include "loc/Catalogue.h"

namespace flrCtrl {

// The "flrCtrl" texts in five languages, registered once per process.
void registerStrings();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace flrCtrl
