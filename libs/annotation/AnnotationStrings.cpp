#include "annotation/AnnotationStrings.h"

namespace annotation {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"annotation_param_enabled",
     "Verbundenen Benutzern von Tolmar Viewer das Kommentieren erlauben."},
    {"annotation_permission_desc", "Benutzern das Kommentieren erlauben"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"annotation_param_enabled",
     "Permitir que los usuarios conectados de Tolmar Viewer hagan anotaciones."},
    {"annotation_permission_desc", "Permitir a los usuarios hacer anotaciones"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"annotation_param_enabled",
     "Autoriser les utilisateurs connectés de Tolmar Viewer à annoter."},
    {"annotation_permission_desc", "Autoriser les utilisateurs à annoter"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"annotation_param_enabled", "Allow connected Tolmar Viewer users to annotate."},
    {"annotation_permission_desc", "Allow users to annotate"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"annotation_param_enabled",
     "Permitir que usuários conectados do Tolmar Viewer façam anotações."},
    {"annotation_permission_desc", "Permitir que os usuários façam anotações"},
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

}  // namespace annotation
