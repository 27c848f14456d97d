#pragma once

#include "loc/Catalogue.h"

namespace suiBridge {

// The status menu's texts, in five languages. The first call adds them to
// the translation store; later calls only count.
void registerCatalogue();
const loc::Catalogue& catalogue();

}  // namespace suiBridge
