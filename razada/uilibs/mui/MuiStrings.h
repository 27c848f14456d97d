#pragma once

#include "loc/Catalogue.h"

namespace mui {

// The dialog toolkit's texts in five languages.
const loc::Catalogue& catalogue();

}  // namespace mui
