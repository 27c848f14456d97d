/*
 * Feeds a module's message tables into the shared Localize store, language by language.
 */
#include "loc/Catalogue.h"

#include "loc/Localize.h"

namespace loc {

void registerCatalogue(uint32_t& count, const Catalogue& catalogue) {
  // The old value decides: 0 goes on to load, 1 or more returns.
  if (count++ != 0) return;
  Localize& store = Localize::instance();
  for (size_t l = 0; l < catalogue.count; l++) {
    const CatalogueLanguage& lang = catalogue.languages[l];
    for (size_t i = 0; i < lang.count; i++)
      store.add(lang.language, lang.entries[i].id, lang.entries[i].text);
  }
}

}  // namespace loc
