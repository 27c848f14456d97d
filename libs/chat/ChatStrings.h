#pragma once

#include "loc/Catalogue.h"

namespace chat {

// The texts of the chat window, its options and the chat feature in five languages.
void registerStrings();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterStrings {
  RegisterStrings() { registerStrings(); }
};

}  // namespace chat
