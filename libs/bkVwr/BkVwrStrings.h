#pragma once

#include "loc/Catalogue.h"

namespace bkVwr {

// The texts of Beckon Assist sessions on the technician's side, in five
// languages.
void registerMessages();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterMessages {
  RegisterMessages() { registerMessages(); }
};

}  // namespace bkVwr
