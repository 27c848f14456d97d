#include "intText/IntTextStrings.h"

namespace intText {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"intText_auth_change", "Die Tolmar Server-Authentifizierung wurde geändert."},
    {"intText_itvunix_password", "Kennwort:"},
    {"intText_itvunix_username", "Benutzername:"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"intText_auth_change", "La autenticación de Tolmar Server ha cambiado."},
    {"intText_itvunix_password", "Contraseña:"},
    {"intText_itvunix_username", "Nombre de usuario:"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"intText_auth_change", "L'authentification Tolmar Server a changé."},
    {"intText_itvunix_password", "Mot de passe :"},
    {"intText_itvunix_username", "Nom d'utilisateur :"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"intText_auth_change", "Tolmar Server authentication has changed."},
    {"intText_itvunix_password", "Password:"},
    {"intText_itvunix_username", "Username:"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"intText_auth_change", "A autenticação do Tolmar Server foi alterada."},
    {"intText_itvunix_password", "Senha:"},
    {"intText_itvunix_username", "Nome de usuário:"},
};

constexpr loc::CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

constexpr loc::Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

}  // namespace

void registerCatalogue() { loc::registerCatalogue(gCount, kCatalogue); }

const loc::Catalogue& catalogue() { return kCatalogue; }

}  // namespace intText
