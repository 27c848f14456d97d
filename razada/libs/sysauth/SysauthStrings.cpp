/*
 * Holds the module's user-visible texts in German, Spanish, French, English and Portuguese and
 * registers them with loc. The tables share one set of six keys, which other code names as plain
 * strings, so a key renamed here must be renamed there too. Registration goes through
 * ensureCatalogue, which runs during static set-up and again when checkUserAccount is about to
 * need a text.
 */
#include "sysauth/SysauthStrings.h"

namespace sysauth {

namespace {

// Constant-initialised, like the tables below, so it is ready even when a static constructor of
// another source file calls ensureCatalogue before this file's own has run.
uint32_t gCount = 0;

// qtmserver.custom, FALSE and the /etc paths are values to be typed or opened as they stand, so
// they read the same in each of the tables.
constexpr loc::CatalogueEntry kDe[] = {
    {"sysauth_auth_account_error_general", "Konto für die Anmeldung nicht gültig"},
    {"sysauth_auth_account_expired", "Konto abgelaufen"},
    {"sysauth_auth_password_change_required", "Kennwort muss geändert werden"},
    {"sysauth_param_pam_accountcheck",
     "Bei der Systemauthentifizierung über PAM neben den Authentifizierungsregeln auch die "
     "Kontoregeln anwenden. Geben Sie FALSE an, um nur die Authentifizierungsregeln anzuwenden."},
    {"sysauth_param_pam_applname",
     "Geben Sie qtmserver.custom an, um für die Systemauthentifizierung eine eigene "
     "PAM-Konfiguration zu verwenden, wie in /etc/pam.d/qtmserver.custom oder auf älteren Systemen "
     "in /etc/pam.conf festgelegt."},
    {"sysauth_securityprincipal_all_users", "Alle Benutzer"},
};

// The general account error is what checkUserAccount puts into its AuthDenied, so it is worded for
// the person logging on.
constexpr loc::CatalogueEntry kEs[] = {
    {"sysauth_auth_account_error_general", "Cuenta no válida para iniciar sesión"},
    {"sysauth_auth_account_expired", "Cuenta caducada"},
    {"sysauth_auth_password_change_required", "Se debe cambiar la contraseña"},
    {"sysauth_param_pam_accountcheck",
     "Aplicar las reglas de cuenta además de las de autenticación al usar la autenticación del "
     "sistema mediante PAM. Especifique FALSE para aplicar solo las reglas de autenticación."},
    {"sysauth_param_pam_applname",
     "Especifique qtmserver.custom para usar una configuración de PAM personalizada para la "
     "autenticación del sistema, definida en /etc/pam.d/qtmserver.custom o, en sistemas más "
     "antiguos, en /etc/pam.conf."},
    {"sysauth_securityprincipal_all_users", "Todos los usuarios"},
};

// Adjacent literals join with nothing between them, so a text broken over lines needs its own
// space at the end of each part but the last.
constexpr loc::CatalogueEntry kFr[] = {
    {"sysauth_auth_account_error_general", "Compte non valide pour l'ouverture de session"},
    {"sysauth_auth_account_expired", "Compte expiré"},
    {"sysauth_auth_password_change_required", "Le mot de passe doit être changé"},
    {"sysauth_param_pam_accountcheck",
     "Appliquer les règles de compte en plus des règles d'authentification lors de "
     "l'authentification système via PAM. Indiquez FALSE pour n'appliquer que les règles "
     "d'authentification."},
    {"sysauth_param_pam_applname",
     "Indiquez qtmserver.custom pour utiliser une configuration PAM personnalisée pour "
     "l'authentification système, définie dans /etc/pam.d/qtmserver.custom ou, sur les systèmes "
     "plus anciens, dans /etc/pam.conf."},
    {"sysauth_securityprincipal_all_users", "Tous les utilisateurs"},
};

// The two sysauth_param_ texts describe PamAccountCheck and PamApplicationName, whose definitions
// name these keys.
constexpr loc::CatalogueEntry kEn[] = {
    {"sysauth_auth_account_error_general", "Account not valid for logon"},
    {"sysauth_auth_account_expired", "Account expired"},
    {"sysauth_auth_password_change_required", "Password must be changed"},
    {"sysauth_param_pam_accountcheck",
     "Apply account as well as authentication rules when using system authentication via PAM. "
     "Specify FALSE to apply just authentication rules."},
    {"sysauth_param_pam_applname",
     "Specify qtmserver.custom to use a custom PAM setup for system authentication, as defined in "
     "/etc/pam.d/qtmserver.custom or, under older systems, in /etc/pam.conf."},
    {"sysauth_securityprincipal_all_users", "All users"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"sysauth_auth_account_error_general", "Conta não válida para logon"},
    {"sysauth_auth_account_expired", "Conta expirada"},
    {"sysauth_auth_password_change_required", "A senha deve ser alterada"},
    {"sysauth_param_pam_accountcheck",
     "Aplicar as regras de conta além das regras de autenticação ao usar a autenticação do sistema "
     "via PAM. Especifique FALSE para aplicar apenas as regras de autenticação."},
    {"sysauth_param_pam_applname",
     "Especifique qtmserver.custom para usar uma configuração PAM personalizada para a "
     "autenticação do sistema, definida em /etc/pam.d/qtmserver.custom ou, em sistemas mais "
     "antigos, em /etc/pam.conf."},
    {"sysauth_securityprincipal_all_users", "Todos os usuários"},
};

// A table becomes part of the catalogue only by being listed here, next to its language code.
constexpr loc::CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

// The count comes from the array, 5 at present, so a further language needs no number changed.
constexpr loc::Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

// Static set-up of every program that links this module.
struct Ensure {
  Ensure() { ensureCatalogue(); }
} gEnsure;

}  // namespace

void registerCatalogue() { loc::registerCatalogue(gCount, kCatalogue); }

// Called from static constructors in more than one source file and again at run time, so it must
// stay fit for repeated calls and must not come to rely on objects that are set up dynamically
// here.
void ensureCatalogue() { registerCatalogue(); }

// The reference is to constant data that lasts as long as the program.
const loc::Catalogue& catalogue() { return kCatalogue; }

}  // namespace sysauth
