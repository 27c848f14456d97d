#pragma once

#include "loc/Catalogue.h"

namespace ftCommon {

// The texts both ends of a file transfer share, in five languages.
void registerStrings();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace ftCommon
