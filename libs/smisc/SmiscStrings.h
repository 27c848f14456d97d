#pragma once

#include "loc/Catalogue.h"

namespace smisc {

// The texts of the server interface pieces: connection requests, password users and account names,
// in five languages. The first call adds them to the translation store; later calls only count.
void registerCatalogue();
// Registers the catalogue; every program holding this module runs it at load time.
void ensureCatalogue();
const loc::Catalogue& catalogue();

}  // namespace smisc
