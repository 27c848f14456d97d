#pragma once

#include "loc/Catalogue.h"

namespace hostedremoteaccess {

// The texts of the cloud account, directory and cloud connections in five
// languages; also those of the cloud server side, registered but unused here.
void registerMessages();
const loc::Catalogue& catalogue();

// One per source file that uses these texts, at file scope.
struct RegisterMessages {
  RegisterMessages() { registerMessages(); }
};

}  // namespace hostedremoteaccess
