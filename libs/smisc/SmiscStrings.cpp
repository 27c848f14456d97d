#include "smisc/SmiscStrings.h"

namespace smisc {

namespace {

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"smisc_permissionscontrol_param_permissions",
     "Registrieren Sie Benutzerkonten oder Gruppen bei Tolmar Server, damit sich verbindende "
     "Benutzer von Tolmar Viewer mit vertrauten, sicher verwalteten Anmeldedaten authentifizieren "
     "können. Erteilen Sie diesen Benutzern Berechtigungen für Fernsteuerungsfunktionen während "
     "laufender Verbindungen."},
    {"smisc_permstolmarauth_user_admin", "Administrator"},
    {"smisc_permstolmarauth_user_standard", "Standardbenutzer"},
    {"smisc_permstolmarauth_user_viewonly", "Benutzer nur mit Ansicht"},
    {"smisc_queryconnect_action_accept", "Annehmen"},
    {"smisc_queryconnect_action_reject", "Ablehnen"},
    {"smisc_queryconnect_action_viewonly", "Nur Ansicht"},
    {"smisc_queryconnect_consequence",
     "Wenn Sie innerhalb der nächsten %1$D Sekunden nichts tun, wird die Anfrage %2$S."},
    {"smisc_queryconnect_header", "Tolmar-Verbindungsanfrage"},
    {"smisc_queryconnect_prompt_admin_marked_up",
     "Ein Administrator fordert Fernzugriff auf Ihren Computer an."},
    {"smisc_queryconnect_prompt_anon_marked_up",
     "Ein anonymer Benutzer fordert Fernzugriff auf Ihren Computer an."},
    {"smisc_queryconnect_prompt_guest_marked_up",
     "Ein Gastbenutzer fordert Fernzugriff auf Ihren Computer an."},
    {"smisc_queryconnect_prompt_inputonly_marked_up",
     "Ein Benutzer nur mit Eingabe fordert Fernzugriff auf Ihren Computer an."},
    {"smisc_queryconnect_prompt_name_marked_up_fmt",
     "Benutzer „%S“ fordert Fernzugriff auf Ihren Computer an."},
    {"smisc_queryconnect_prompt_viewonly_marked_up",
     "Ein Benutzer nur mit Ansicht fordert Fernzugriff auf Ihren Computer an."},
    {"smisc_queryconnect_text_accepted", "angenommen"},
    {"smisc_queryconnect_text_rejected", "abgelehnt"},
    {"smisc_queryconnect_title", "Tessaly Server - Verbindungsanfrage"},
    {"smisc_suimodulesystemauth_server_owner", "Besitzer von Tolmar Server [%S]"},
    {"smisc_suimodulesystemauth_unknown_group", "Unbekannte Gruppe"},
    {"smisc_suimodulesystemauth_unknown_user", "Unbekannter Benutzer"},
    {"smisc_tolmarauthuserdlg_info_notmatch", "Bitte geben Sie dasselbe Kennwort an."},
    {"smisc_tolmarauthuserdlg_info_password", "Bitte geben Sie ein Kennwort an."},
    {"smisc_tolmarauthuserdlg_info_too_short", "Das Kennwort muss mindestens 6 Zeichen lang sein."},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"smisc_permissionscontrol_param_permissions",
     "Registre cuentas de usuario o grupos en Tolmar Server para que los usuarios de Tolmar Viewer "
     "que se conecten puedan autenticarse con credenciales conocidas y administradas de forma "
     "segura. Conceda a estos usuarios permisos para usar las funciones de control remoto durante "
     "las conexiones."},
    {"smisc_permstolmarauth_user_admin", "Usuario administrador"},
    {"smisc_permstolmarauth_user_standard", "Usuario estándar"},
    {"smisc_permstolmarauth_user_viewonly", "Usuario solo de visualización"},
    {"smisc_queryconnect_action_accept", "Aceptar"},
    {"smisc_queryconnect_action_reject", "Rechazar"},
    {"smisc_queryconnect_action_viewonly", "Solo visualización"},
    {"smisc_queryconnect_consequence",
     "Si no hace nada en los próximos %1$D segundos, la solicitud será %2$S."},
    {"smisc_queryconnect_header", "Solicitud de conexión de Tolmar"},
    {"smisc_queryconnect_prompt_admin_marked_up",
     "Un administrador solicita acceso remoto a su equipo."},
    {"smisc_queryconnect_prompt_anon_marked_up",
     "Un usuario anónimo solicita acceso remoto a su equipo."},
    {"smisc_queryconnect_prompt_guest_marked_up",
     "Un usuario invitado solicita acceso remoto a su equipo."},
    {"smisc_queryconnect_prompt_inputonly_marked_up",
     "Un usuario solo de entrada solicita acceso remoto a su equipo."},
    {"smisc_queryconnect_prompt_name_marked_up_fmt",
     "El usuario \"%S\" solicita acceso remoto a su equipo."},
    {"smisc_queryconnect_prompt_viewonly_marked_up",
     "Un usuario solo de visualización solicita acceso remoto a su equipo."},
    {"smisc_queryconnect_text_accepted", "aceptada"},
    {"smisc_queryconnect_text_rejected", "rechazada"},
    {"smisc_queryconnect_title", "Tessaly Server - Solicitud de conexión"},
    {"smisc_suimodulesystemauth_server_owner", "Propietario de Tolmar Server [%S]"},
    {"smisc_suimodulesystemauth_unknown_group", "Grupo desconocido"},
    {"smisc_suimodulesystemauth_unknown_user", "Usuario desconocido"},
    {"smisc_tolmarauthuserdlg_info_notmatch", "Especifique la misma contraseña."},
    {"smisc_tolmarauthuserdlg_info_password", "Especifique una contraseña."},
    {"smisc_tolmarauthuserdlg_info_too_short", "La contraseña debe tener al menos 6 caracteres."},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"smisc_permissionscontrol_param_permissions",
     "Enregistrez des comptes d'utilisateur ou des groupes auprès de Tolmar Server afin que les "
     "utilisateurs de Tolmar Viewer qui se connectent puissent s'authentifier avec des "
     "informations d'identification familières et gérées de manière sécurisée. Accordez à ces "
     "utilisateurs des autorisations pour utiliser les fonctions de contrôle à distance pendant "
     "les connexions."},
    {"smisc_permstolmarauth_user_admin", "Utilisateur administrateur"},
    {"smisc_permstolmarauth_user_standard", "Utilisateur standard"},
    {"smisc_permstolmarauth_user_viewonly", "Utilisateur en affichage seul"},
    {"smisc_queryconnect_action_accept", "Accepter"},
    {"smisc_queryconnect_action_reject", "Refuser"},
    {"smisc_queryconnect_action_viewonly", "Affichage seul"},
    {"smisc_queryconnect_consequence",
     "Si vous ne faites rien dans les %1$D prochaines secondes, la demande sera %2$S."},
    {"smisc_queryconnect_header", "Demande de connexion Tolmar"},
    {"smisc_queryconnect_prompt_admin_marked_up",
     "Un administrateur demande un accès à distance à votre ordinateur."},
    {"smisc_queryconnect_prompt_anon_marked_up",
     "Un utilisateur anonyme demande un accès à distance à votre ordinateur."},
    {"smisc_queryconnect_prompt_guest_marked_up",
     "Un utilisateur invité demande un accès à distance à votre ordinateur."},
    {"smisc_queryconnect_prompt_inputonly_marked_up",
     "Un utilisateur en saisie seule demande un accès à distance à votre ordinateur."},
    {"smisc_queryconnect_prompt_name_marked_up_fmt",
     "L'utilisateur « %S » demande un accès à distance à votre ordinateur."},
    {"smisc_queryconnect_prompt_viewonly_marked_up",
     "Un utilisateur en affichage seul demande un accès à distance à votre ordinateur."},
    {"smisc_queryconnect_text_accepted", "acceptée"},
    {"smisc_queryconnect_text_rejected", "refusée"},
    {"smisc_queryconnect_title", "Tessaly Server - Demande de connexion"},
    {"smisc_suimodulesystemauth_server_owner", "Propriétaire de Tolmar Server [%S]"},
    {"smisc_suimodulesystemauth_unknown_group", "Groupe inconnu"},
    {"smisc_suimodulesystemauth_unknown_user", "Utilisateur inconnu"},
    {"smisc_tolmarauthuserdlg_info_notmatch", "Veuillez indiquer le même mot de passe."},
    {"smisc_tolmarauthuserdlg_info_password", "Veuillez indiquer un mot de passe."},
    {"smisc_tolmarauthuserdlg_info_too_short",
     "Le mot de passe doit comporter au moins 6 caractères."},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"smisc_permissionscontrol_param_permissions",
     "Register user accounts or groups with Tolmar Server so connecting Tolmar Viewer users can "
     "authenticate using familiar, securely-managed credentials. Grant permissions to these users "
     "to use remote control features while connections are in progress."},
    {"smisc_permstolmarauth_user_admin", "Administrator user"},
    {"smisc_permstolmarauth_user_standard", "Standard user"},
    {"smisc_permstolmarauth_user_viewonly", "View-only user"},
    {"smisc_queryconnect_action_accept", "Accept"},
    {"smisc_queryconnect_action_reject", "Reject"},
    {"smisc_queryconnect_action_viewonly", "View-only"},
    {"smisc_queryconnect_consequence",
     "If you do nothing within the next %1$D seconds then the request will be %2$S."},
    {"smisc_queryconnect_header", "Tolmar connection request"},
    {"smisc_queryconnect_prompt_admin_marked_up",
     "An administrator is requesting remote access to your computer."},
    {"smisc_queryconnect_prompt_anon_marked_up",
     "An anonymous user is requesting remote access to your computer."},
    {"smisc_queryconnect_prompt_guest_marked_up",
     "A guest user is requesting remote access to your computer."},
    {"smisc_queryconnect_prompt_inputonly_marked_up",
     "An input-only user is requesting remote access to your computer."},
    {"smisc_queryconnect_prompt_name_marked_up_fmt",
     "User \"%S\" is requesting remote access to your computer."},
    {"smisc_queryconnect_prompt_viewonly_marked_up",
     "A view-only user is requesting remote access to your computer."},
    {"smisc_queryconnect_text_accepted", "accepted"},
    {"smisc_queryconnect_text_rejected", "rejected"},
    {"smisc_queryconnect_title", "Tessaly Server - Connection Request"},
    {"smisc_suimodulesystemauth_server_owner", "Tolmar Server owner [%S]"},
    {"smisc_suimodulesystemauth_unknown_group", "Unknown group"},
    {"smisc_suimodulesystemauth_unknown_user", "Unknown user"},
    {"smisc_tolmarauthuserdlg_info_notmatch", "Please specify the same password."},
    {"smisc_tolmarauthuserdlg_info_password", "Please specify a password."},
    {"smisc_tolmarauthuserdlg_info_too_short", "The password must have a minimum of 6 characters."},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"smisc_permissionscontrol_param_permissions",
     "Registre contas de usuário ou grupos no Tolmar Server para que os usuários do Tolmar Viewer "
     "que se conectam possam se autenticar com credenciais conhecidas e gerenciadas com segurança. "
     "Conceda a esses usuários permissões para usar os recursos de controle remoto durante as "
     "conexões."},
    {"smisc_permstolmarauth_user_admin", "Usuário administrador"},
    {"smisc_permstolmarauth_user_standard", "Usuário padrão"},
    {"smisc_permstolmarauth_user_viewonly", "Usuário somente de visualização"},
    {"smisc_queryconnect_action_accept", "Aceitar"},
    {"smisc_queryconnect_action_reject", "Rejeitar"},
    {"smisc_queryconnect_action_viewonly", "Somente visualização"},
    {"smisc_queryconnect_consequence",
     "Se você não fizer nada nos próximos %1$D segundos, a solicitação será %2$S."},
    {"smisc_queryconnect_header", "Solicitação de conexão do Tolmar"},
    {"smisc_queryconnect_prompt_admin_marked_up",
     "Um administrador está solicitando acesso remoto ao seu computador."},
    {"smisc_queryconnect_prompt_anon_marked_up",
     "Um usuário anônimo está solicitando acesso remoto ao seu computador."},
    {"smisc_queryconnect_prompt_guest_marked_up",
     "Um usuário convidado está solicitando acesso remoto ao seu computador."},
    {"smisc_queryconnect_prompt_inputonly_marked_up",
     "Um usuário somente de entrada está solicitando acesso remoto ao seu computador."},
    {"smisc_queryconnect_prompt_name_marked_up_fmt",
     "O usuário \"%S\" está solicitando acesso remoto ao seu computador."},
    {"smisc_queryconnect_prompt_viewonly_marked_up",
     "Um usuário somente de visualização está solicitando acesso remoto ao seu computador."},
    {"smisc_queryconnect_text_accepted", "aceita"},
    {"smisc_queryconnect_text_rejected", "rejeitada"},
    {"smisc_queryconnect_title", "Tessaly Server - Solicitação de conexão"},
    {"smisc_suimodulesystemauth_server_owner", "Proprietário do Tolmar Server [%S]"},
    {"smisc_suimodulesystemauth_unknown_group", "Grupo desconhecido"},
    {"smisc_suimodulesystemauth_unknown_user", "Usuário desconhecido"},
    {"smisc_tolmarauthuserdlg_info_notmatch", "Especifique a mesma senha."},
    {"smisc_tolmarauthuserdlg_info_password", "Especifique uma senha."},
    {"smisc_tolmarauthuserdlg_info_too_short", "A senha deve ter no mínimo 6 caracteres."},
};

constexpr loc::CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

constexpr loc::Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

// Static set-up of every program that links this module.
struct Ensure {
  Ensure() { ensureCatalogue(); }
} gEnsure;

}  // namespace

void registerCatalogue() { loc::registerCatalogue(gCount, kCatalogue); }

void ensureCatalogue() { registerCatalogue(); }

const loc::Catalogue& catalogue() { return kCatalogue; }

}  // namespace smisc
