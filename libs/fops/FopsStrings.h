#pragma once

#include "loc/Catalogue.h"

namespace fops {

// The texts of a file-transfer session's file manager in five languages.
void registerStrings();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace fops
