#include "screenrecorder/ScreenRecorderStrings.h"

namespace screenrecorder {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"screenrecorder_permission_desc", "Die Sitzung aufzeichnen"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"screenrecorder_permission_desc", "Grabar la sesión"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"screenrecorder_permission_desc", "Enregistrer la session"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"screenrecorder_permission_desc", "Record the session"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"screenrecorder_permission_desc", "Gravar a sessão"},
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

}  // namespace screenrecorder
