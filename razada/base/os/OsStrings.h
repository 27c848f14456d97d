#pragma once

#include "loc/Catalogue.h"

namespace os {

// The texts of the os module in five languages, added to the translation
// store once per process.
void registerStrings();
const loc::Catalogue& catalogue();

// One per source file that uses the module's texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace os
