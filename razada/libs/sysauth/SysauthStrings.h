#pragma once

#include "loc/Catalogue.h"

namespace sysauth {

// The texts of the system authentication and security principals, in five languages.
// The first call adds them to the translation store; later calls only count.
void registerCatalogue();
// Registers the catalogue; every program holding this module runs it at load time.
void ensureCatalogue();
const loc::Catalogue& catalogue();

}  // namespace sysauth
