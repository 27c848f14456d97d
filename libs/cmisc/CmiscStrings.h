#pragma once

#include "loc/Catalogue.h"

namespace cmisc {

// The texts of the session modules and their dialogs in five languages.
void registerMessages();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterMessages {
  RegisterMessages() { registerMessages(); }
};

}  // namespace cmisc
