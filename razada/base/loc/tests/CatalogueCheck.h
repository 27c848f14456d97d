#pragma once

#include <set>
#include <string>

#include "loc/Catalogue.h"

namespace loctest {

// Checks the common form of a message catalogue with gtest expectations:
// the five languages in registration order, identifiers of the module's
// prefix in ascending byte order, the same identifiers and conversions in
// every language (except those given as English-only), both forms of every
// plural, and non-empty valid UTF-8 texts. Returns the number of English
// identifiers.
size_t checkCatalogue(const loc::Catalogue& catalogue, const char* prefix,
                      const std::set<std::string>& englishOnly = {});

// Expects every text of the catalogue to be the one the translation store
// holds for its language and identifier.
void expectTextsInStore(const loc::Catalogue& catalogue);

}  // namespace loctest
