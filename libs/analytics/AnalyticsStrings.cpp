#include "analytics/AnalyticsStrings.h"

namespace analytics {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"analytics_anl_param", "Nutzungsdaten senden, um Tessaly-Produkte zu verbessern."},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"analytics_anl_param", "Enviar datos de uso para ayudar a mejorar los productos de Tessaly."},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"analytics_anl_param",
     "Envoyer des données d'utilisation pour aider à améliorer les produits Tessaly."},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"analytics_anl_param", "Send usage data to help improve Tessaly products."},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"analytics_anl_param", "Enviar dados de uso para ajudar a melhorar os produtos da Tessaly."},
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

}  // namespace analytics
