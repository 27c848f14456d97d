#pragma once

#include <cstddef>
#include <cstdint>

namespace loc {

// A module's message catalogue: for each language ("de", "es", "fr", "en",
// "pt" in that order) its texts in ascending byte order of the identifiers.
// Every string is a constant of the program; the store keeps pointers to them.
struct CatalogueEntry {
  const char* id;
  const char* text;
};

struct CatalogueLanguage {
  const char* language;
  const CatalogueEntry* entries;
  size_t count;
};

struct Catalogue {
  const CatalogueLanguage* languages;
  size_t count;
};

// Adds the catalogue to the translation store on the first call for its
// count; later calls only count. Runs among the load-time initialisers.
void registerCatalogue(uint32_t& count, const Catalogue& catalogue);

}  // namespace loc

#define LOC_CATALOGUE_LANGUAGE(lang, entries) \
  ::loc::CatalogueLanguage { lang, entries, sizeof(entries) / sizeof(entries[0]) }
