#include "qvauth/QvauthStrings.h"

namespace qvauth {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

// Identifiers in ascending byte order within each language.
constexpr loc::CatalogueEntry kDe[] = {
    {"qvauth_anonymous_session", "(anonym)"},
    {"qvauth_bad_userpasswd",
     "Entweder wurde der Benutzername nicht erkannt, oder das Kennwort war falsch"},
    {"qvauth_error_access_denied", "Zugriff verweigert"},
    {"qvauth_error_auth_error",
     "Bei der Authentifizierung ist ein Fehler aufgetreten.  Details finden Sie im Fehlerprotokoll "
     "von Tolmar Server."},
    {"qvauth_error_too_many_failures", "Zu viele Sicherheitsfehler"},
    {"qvauth_no_auth_methods_initial",
     "Für Tolmar Server sind keine Authentifizierungsschemata konfiguriert.  Bitte überprüfen Sie "
     "die Konfiguration von Tolmar Server und versuchen Sie es erneut."},
    {"qvauth_no_auth_methods_left", "Es gibt keine verwendbaren Authentifizierungsschemata."},
    {"qvauth_no_matching_auth_methods", "Keine übereinstimmenden Authentifizierungsmethoden"},
    {"qvauth_none_unexpected_user", "Unerwarteter Benutzername angegeben"},
    {"qvauth_permissions_cuttext_desc", "Text in beide Richtungen kopieren und einfügen"},
    {"qvauth_permissions_desc_custom", "Benutzerdefiniert"},
    {"qvauth_permissions_keyevents_desc", "Desktop mit der Tastatur steuern"},
    {"qvauth_permissions_listen_desc", "Audio vom Desktop hören"},
    {"qvauth_permissions_noquery_desc",
     "Aufforderung zum Annehmen/Ablehnen der Verbindung umgehen"},
    {"qvauth_permissions_preset_full", "Vollzugriff"},
    {"qvauth_permissions_preset_input", "Nur Eingabe"},
    {"qvauth_permissions_preset_standard", "Standard"},
    {"qvauth_permissions_preset_view", "Nur anzeigen"},
    {"qvauth_permissions_ptrevents_desc", "Desktop mit der Maus steuern"},
    {"qvauth_permissions_view_desc", "Desktop anzeigen"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"qvauth_anonymous_session", "(anónimo)"},
    {"qvauth_bad_userpasswd",
     "No se ha reconocido el nombre de usuario o la contraseña no es correcta"},
    {"qvauth_error_access_denied", "Acceso denegado"},
    {"qvauth_error_auth_error",
     "Se ha producido un error de autenticación.  Consulte el registro de errores de Tolmar Server "
     "para obtener más detalles."},
    {"qvauth_error_too_many_failures", "Demasiados errores de seguridad"},
    {"qvauth_no_auth_methods_initial",
     "Tolmar Server no tiene esquemas de autenticación configurados.  Compruebe la configuración "
     "de Tolmar Server e inténtelo de nuevo."},
    {"qvauth_no_auth_methods_left", "No hay esquemas de autenticación utilizables."},
    {"qvauth_no_matching_auth_methods", "No hay métodos de autenticación coincidentes"},
    {"qvauth_none_unexpected_user", "Se ha proporcionado un nombre de usuario inesperado"},
    {"qvauth_permissions_cuttext_desc", "Copiar y pegar texto en ambas direcciones"},
    {"qvauth_permissions_desc_custom", "Personalizado"},
    {"qvauth_permissions_keyevents_desc", "Controlar el escritorio con el teclado"},
    {"qvauth_permissions_listen_desc", "Escuchar el audio del escritorio"},
    {"qvauth_permissions_noquery_desc", "Omitir la solicitud de aceptar o rechazar la conexión"},
    {"qvauth_permissions_preset_full", "Acceso completo"},
    {"qvauth_permissions_preset_input", "Solo entrada"},
    {"qvauth_permissions_preset_standard", "Estándar"},
    {"qvauth_permissions_preset_view", "Solo ver"},
    {"qvauth_permissions_ptrevents_desc", "Controlar el escritorio con el ratón"},
    {"qvauth_permissions_view_desc", "Ver el escritorio"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"qvauth_anonymous_session", "(anonyme)"},
    {"qvauth_bad_userpasswd",
     "Le nom d'utilisateur n'a pas été reconnu, ou le mot de passe était incorrect"},
    {"qvauth_error_access_denied", "Accès refusé"},
    {"qvauth_error_auth_error",
     "Une erreur d'authentification s'est produite.  Consultez le journal des erreurs de Tolmar "
     "Server pour plus de détails."},
    {"qvauth_error_too_many_failures", "Trop d'échecs de sécurité"},
    {"qvauth_no_auth_methods_initial",
     "Aucun schéma d'authentification n'est configuré pour Tolmar Server.  Vérifiez la "
     "configuration de Tolmar Server et réessayez."},
    {"qvauth_no_auth_methods_left", "Aucun schéma d'authentification n'est utilisable."},
    {"qvauth_no_matching_auth_methods", "Aucune méthode d'authentification correspondante"},
    {"qvauth_none_unexpected_user", "Nom d'utilisateur inattendu"},
    {"qvauth_permissions_cuttext_desc", "Copier et coller du texte dans les deux sens"},
    {"qvauth_permissions_desc_custom", "Personnalisé"},
    {"qvauth_permissions_keyevents_desc", "Contrôler le bureau au clavier"},
    {"qvauth_permissions_listen_desc", "Écouter l'audio du bureau"},
    {"qvauth_permissions_noquery_desc",
     "Ignorer la demande d'acceptation ou de refus de la connexion"},
    {"qvauth_permissions_preset_full", "Accès complet"},
    {"qvauth_permissions_preset_input", "Saisie uniquement"},
    {"qvauth_permissions_preset_standard", "Standard"},
    {"qvauth_permissions_preset_view", "Affichage uniquement"},
    {"qvauth_permissions_ptrevents_desc", "Contrôler le bureau à la souris"},
    {"qvauth_permissions_view_desc", "Voir le bureau"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"qvauth_anonymous_session", "(anonymous)"},
    {"qvauth_bad_userpasswd",
     "Either the username was not recognised, or the password was incorrect"},
    {"qvauth_error_access_denied", "Access is denied"},
    {"qvauth_error_auth_error",
     "An authentication error occurred.  See the Tolmar Server error log for details."},
    {"qvauth_error_too_many_failures", "Too many security failures"},
    {"qvauth_no_auth_methods_initial",
     "Tolmar Server has no authentication schemes configured.  Please check Tolmar Server "
     "configuration and try again."},
    {"qvauth_no_auth_methods_left", "There are no usable authentication schemes."},
    {"qvauth_no_matching_auth_methods", "No matching authentication methods"},
    {"qvauth_none_unexpected_user", "Unexpected username provided"},
    {"qvauth_permissions_cuttext_desc", "Copy and paste text in either direction"},
    {"qvauth_permissions_desc_custom", "Custom"},
    {"qvauth_permissions_keyevents_desc", "Control desktop using keyboard"},
    {"qvauth_permissions_listen_desc", "Hear audio from the desktop"},
    {"qvauth_permissions_noquery_desc", "Bypass connection accept/reject prompt"},
    {"qvauth_permissions_preset_full", "Full access"},
    {"qvauth_permissions_preset_input", "Input only"},
    {"qvauth_permissions_preset_standard", "Standard"},
    {"qvauth_permissions_preset_view", "View only"},
    {"qvauth_permissions_ptrevents_desc", "Control desktop using mouse"},
    {"qvauth_permissions_view_desc", "View the desktop"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"qvauth_anonymous_session", "(anônimo)"},
    {"qvauth_bad_userpasswd", "O nome de usuário não foi reconhecido ou a senha estava incorreta"},
    {"qvauth_error_access_denied", "Acesso negado"},
    {"qvauth_error_auth_error",
     "Ocorreu um erro de autenticação.  Consulte o log de erros do Tolmar Server para obter "
     "detalhes."},
    {"qvauth_error_too_many_failures", "Excesso de falhas de segurança"},
    {"qvauth_no_auth_methods_initial",
     "O Tolmar Server não tem esquemas de autenticação configurados.  Verifique a configuração do "
     "Tolmar Server e tente novamente."},
    {"qvauth_no_auth_methods_left", "Não há esquemas de autenticação utilizáveis."},
    {"qvauth_no_matching_auth_methods", "Nenhum método de autenticação correspondente"},
    {"qvauth_none_unexpected_user", "Nome de usuário inesperado fornecido"},
    {"qvauth_permissions_cuttext_desc", "Copiar e colar texto em qualquer direção"},
    {"qvauth_permissions_desc_custom", "Personalizado"},
    {"qvauth_permissions_keyevents_desc", "Controlar a área de trabalho usando o teclado"},
    {"qvauth_permissions_listen_desc", "Ouvir o áudio da área de trabalho"},
    {"qvauth_permissions_noquery_desc", "Ignorar a solicitação de aceitar/rejeitar conexão"},
    {"qvauth_permissions_preset_full", "Acesso total"},
    {"qvauth_permissions_preset_input", "Somente entrada"},
    {"qvauth_permissions_preset_standard", "Padrão"},
    {"qvauth_permissions_preset_view", "Somente visualização"},
    {"qvauth_permissions_ptrevents_desc", "Controlar a área de trabalho usando o mouse"},
    {"qvauth_permissions_view_desc", "Ver a área de trabalho"},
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

}  // namespace qvauth
