#pragma once

#include "loc/Catalogue.h"

namespace vwr {

// The viewer session's texts (every identifier beginning "vwr_") in five
// languages, added to the translation store once per process.
void registerMessages();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterMessages {
  RegisterMessages() { registerMessages(); }
};

}  // namespace vwr
