#pragma once

#include "loc/Catalogue.h"

namespace qvutil {

// The utility library's texts in five languages; only the first call adds them.
void registerMessages();
const loc::Catalogue& catalogue();

}  // namespace qvutil
