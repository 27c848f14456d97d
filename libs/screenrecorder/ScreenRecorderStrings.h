#pragma once

#include "loc/Catalogue.h"

namespace screenrecorder {

// The texts of the session recorder in five languages.
void registerStrings();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace screenrecorder
