#pragma once

#include "loc/Catalogue.h"

namespace muimisc {

// The composite controls' texts in five languages.
const loc::Catalogue& catalogue();

// Adds the "muimisc_" texts; only the first call does anything.
void registerMessages();

}  // namespace muimisc
