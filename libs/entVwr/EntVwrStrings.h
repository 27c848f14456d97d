#pragma once

#include "loc/Catalogue.h"

namespace entVwr {

// The texts of the viewer application around its sessions in five languages.
void registerStrings();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace entVwr
