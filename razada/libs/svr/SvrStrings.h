#pragma once

#include "loc/Catalogue.h"

namespace svr {

// The texts of the server core: parameter descriptions, authentication schemes and encryption
// levels, in five languages. The first call adds them to the translation store; later calls only
// count.
void registerCatalogue();
// Registers the catalogue; every program holding this module runs it at load time.
void ensureCatalogue();
const loc::Catalogue& catalogue();

}  // namespace svr
