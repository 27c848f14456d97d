#include "print/PrintStrings.h"

namespace print {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"print_permission_desc", "Auf einem lokalen Drucker drucken"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"print_permission_desc", "Imprimir en una impresora local"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"print_permission_desc", "Imprimer sur une imprimante locale"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"print_permission_desc", "Print to a local printer"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"print_permission_desc", "Imprimir em uma impressora local"},
};

constexpr loc::CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

constexpr loc::Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

}  // namespace

void registerStrings() { loc::registerCatalogue(gCount, kCatalogue); }

const loc::Catalogue& catalogue() { return kCatalogue; }

}  // namespace print
