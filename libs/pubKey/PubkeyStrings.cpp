#include "pubKey/PubkeyStrings.h"

namespace pubKey {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"pubKey_choicedlg_usernamefromkeychain",
     "%1$S (Benutzername „%2$S“, im Schlüsselbund „%3$S“)"},
    {"pubKey_choicedlg_usernamefromtokenid", "%1$S (Benutzername „%2$S“, auf Token „%3$S“)"},
    {"pubKey_dlg_card_final",
     "Dies ist der letzte PIN-Versuch.  Wenn Sie die PIN falsch eingeben, wird der Token "
     "gesperrt."},
    {"pubKey_dlg_card_name_fmt", "%1$S - %2$S"},
    {"pubKey_dlg_file_wrong_password", "Das Kennwort war falsch."},
    {"pubKey_dlg_incorrect_pin", "Die PIN war falsch."},
    {"pubKey_dlg_incorrect_pin_locked", "Die PIN war falsch, und der Token wurde gesperrt."},
    {"pubKey_local_change",
     "Auf den Authentifizierungsschlüssel kann nicht mehr zugegriffen werden."},
    {"pubKey_pkcs11_bad_lib", "Der Parameter Pkcs11Lib gibt keine gültige PKCS#11-Bibliothek an"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"pubKey_choicedlg_usernamefromkeychain",
     "%1$S (nombre de usuario \"%2$S\", en el llavero \"%3$S\")"},
    {"pubKey_choicedlg_usernamefromtokenid",
     "%1$S (nombre de usuario \"%2$S\", en el token \"%3$S\")"},
    {"pubKey_dlg_card_final",
     "Este es el último intento de PIN.  Si introduce el PIN de forma incorrecta, el token se "
     "bloqueará."},
    {"pubKey_dlg_card_name_fmt", "%1$S - %2$S"},
    {"pubKey_dlg_file_wrong_password", "La contraseña era incorrecta."},
    {"pubKey_dlg_incorrect_pin", "El PIN era incorrecto."},
    {"pubKey_dlg_incorrect_pin_locked", "El PIN era incorrecto y el token se ha bloqueado."},
    {"pubKey_local_change", "La clave de autenticación ya no está accesible."},
    {"pubKey_pkcs11_bad_lib", "El parámetro Pkcs11Lib no indica una biblioteca PKCS#11 válida"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"pubKey_choicedlg_usernamefromkeychain",
     "%1$S (nom d'utilisateur « %2$S », dans le trousseau « %3$S »)"},
    {"pubKey_choicedlg_usernamefromtokenid",
     "%1$S (nom d'utilisateur « %2$S », sur le jeton « %3$S »)"},
    {"pubKey_dlg_card_final",
     "Ceci est la dernière tentative de saisie du code PIN.  Si vous saisissez un code PIN "
     "incorrect, le jeton sera verrouillé."},
    {"pubKey_dlg_card_name_fmt", "%1$S - %2$S"},
    {"pubKey_dlg_file_wrong_password", "Le mot de passe était incorrect."},
    {"pubKey_dlg_incorrect_pin", "Le code PIN était incorrect."},
    {"pubKey_dlg_incorrect_pin_locked",
     "Le code PIN était incorrect et le jeton a été verrouillé."},
    {"pubKey_local_change", "La clé d'authentification n'est plus accessible."},
    {"pubKey_pkcs11_bad_lib",
     "Le paramètre Pkcs11Lib n'indique pas une bibliothèque PKCS#11 valide"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"pubKey_choicedlg_usernamefromkeychain", "%1$S (username \"%2$S\", in \"%3$S\" Keychain)"},
    {"pubKey_choicedlg_usernamefromtokenid", "%1$S (username \"%2$S\", on token \"%3$S\")"},
    {"pubKey_dlg_card_final",
     "This is the final PIN attempt.  If you enter the the PIN incorrectly, the token will be "
     "locked."},
    {"pubKey_dlg_card_name_fmt", "%1$S - %2$S"},
    {"pubKey_dlg_file_wrong_password", "The password was incorrect."},
    {"pubKey_dlg_incorrect_pin", "The PIN was incorrect."},
    {"pubKey_dlg_incorrect_pin_locked", "The PIN was incorrect and the token has been locked."},
    {"pubKey_local_change", "The authentication key is no longer accessible."},
    {"pubKey_pkcs11_bad_lib", "The Pkcs11Lib parameter does not specify a valid PKCS#11 library"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"pubKey_choicedlg_usernamefromkeychain",
     "%1$S (nome de usuário \"%2$S\", nas chaves \"%3$S\")"},
    {"pubKey_choicedlg_usernamefromtokenid", "%1$S (nome de usuário \"%2$S\", no token \"%3$S\")"},
    {"pubKey_dlg_card_final",
     "Esta é a última tentativa de PIN.  Se você digitar o PIN incorretamente, o token será "
     "bloqueado."},
    {"pubKey_dlg_card_name_fmt", "%1$S - %2$S"},
    {"pubKey_dlg_file_wrong_password", "A senha estava incorreta."},
    {"pubKey_dlg_incorrect_pin", "O PIN estava incorreto."},
    {"pubKey_dlg_incorrect_pin_locked", "O PIN estava incorreto e o token foi bloqueado."},
    {"pubKey_local_change", "A chave de autenticação não está mais acessível."},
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
