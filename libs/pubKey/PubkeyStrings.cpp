#include "pubKey/PubkeyStrings.h"

namespace pubKey {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"pubKey_choicedlg_usernamefromtokenid", "%1$S (Benutzername „%2$S“, auf Token „%3$S“)"},
    {"pubKey_pkcs11_bad_lib", "Der Parameter Pkcs11Lib gibt keine gültige PKCS#11-Bibliothek an"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"pubKey_choicedlg_usernamefromtokenid",
     "%1$S (nombre de usuario \"%2$S\", en el token \"%3$S\")"},
    {"pubKey_pkcs11_bad_lib", "El parámetro Pkcs11Lib no indica una biblioteca PKCS#11 válida"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"pubKey_choicedlg_usernamefromtokenid",
     "%1$S (nom d'utilisateur « %2$S », sur le jeton « %3$S »)"},
    {"pubKey_pkcs11_bad_lib",
     "Le paramètre Pkcs11Lib n'indique pas une bibliothèque PKCS#11 valide"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"pubKey_choicedlg_usernamefromtokenid", "%1$S (username \"%2$S\", on token \"%3$S\")"},
    {"pubKey_pkcs11_bad_lib", "The Pkcs11Lib parameter does not specify a valid PKCS#11 library"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"pubKey_choicedlg_usernamefromtokenid", "%1$S (nome de usuário \"%2$S\", no token \"%3$S\")"},
    {"pubKey_pkcs11_bad_lib", "O parâmetro Pkcs11Lib não especifica uma biblioteca PKCS#11 válida"},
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

}  // namespace pubKey
