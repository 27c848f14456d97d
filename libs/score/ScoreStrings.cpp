#include "score/ScoreStrings.h"

namespace score {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"score_connectioninfo_adminuser", "Administrativer Benutzer"},
    {"score_connectioninfo_anonymoususer", "Anonymer Benutzer"},
    {"score_connectioninfo_guestuser", "Tolmar-Gastbenutzer"},
    {"score_connectioninfo_inputonlyuser", "Benutzer nur mit Eingabe"},
    {"score_connectioninfo_standarduser", "Standardbenutzer"},
    {"score_connectioninfo_viewonlyuser", "Benutzer nur mit Ansicht"},
    {"score_mode_service", "Dienstmodus"},
    {"score_mode_user", "Benutzermodus"},
    {"score_mode_virtual", "Virtueller Modus"},
    {"score_param_desktopname",
     "Ein Name für den Desktop, der verbundenen Benutzern von Tolmar Viewer angezeigt wird."},
    {"score_sfeature_need_admin", "Für diesen Vorgang sind Administratorrechte erforderlich."},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"score_connectioninfo_adminuser", "Usuario administrativo"},
    {"score_connectioninfo_anonymoususer", "Usuario anónimo"},
    {"score_connectioninfo_guestuser", "Usuario invitado de Tolmar"},
    {"score_connectioninfo_inputonlyuser", "Usuario solo de entrada"},
    {"score_connectioninfo_standarduser", "Usuario estándar"},
    {"score_connectioninfo_viewonlyuser", "Usuario solo de visualización"},
    {"score_mode_service", "Modo de servicio"},
    {"score_mode_user", "Modo de usuario"},
    {"score_mode_virtual", "Modo virtual"},
    {"score_param_desktopname",
     "Un nombre para el escritorio que se mostrará a los usuarios conectados de Tolmar Viewer."},
    {"score_sfeature_need_admin", "Se requieren privilegios de administrador para esta operación."},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"score_connectioninfo_adminuser", "Utilisateur administratif"},
    {"score_connectioninfo_anonymoususer", "Utilisateur anonyme"},
    {"score_connectioninfo_guestuser", "Utilisateur invité Tolmar"},
    {"score_connectioninfo_inputonlyuser", "Utilisateur en saisie seule"},
    {"score_connectioninfo_standarduser", "Utilisateur standard"},
    {"score_connectioninfo_viewonlyuser", "Utilisateur en affichage seul"},
    {"score_mode_service", "Mode service"},
    {"score_mode_user", "Mode utilisateur"},
    {"score_mode_virtual", "Mode virtuel"},
    {"score_param_desktopname",
     "Nom du bureau à afficher aux utilisateurs de Tolmar Viewer connectés."},
    {"score_sfeature_need_admin",
     "Des privilèges d'administrateur sont requis pour cette opération."},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"score_connectioninfo_adminuser", "Administrative user"},
    {"score_connectioninfo_anonymoususer", "Anonymous user"},
    {"score_connectioninfo_guestuser", "Tolmar guest user"},
    {"score_connectioninfo_inputonlyuser", "Input-only user"},
    {"score_connectioninfo_standarduser", "Standard user"},
    {"score_connectioninfo_viewonlyuser", "View-only user"},
    {"score_mode_service", "Service Mode"},
    {"score_mode_user", "User Mode"},
    {"score_mode_virtual", "Virtual Mode"},
    {"score_param_desktopname",
     "A name for the desktop to display to connected Tolmar Viewer users."},
    {"score_sfeature_need_admin", "Administrator privileges are required for this operation."},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"score_connectioninfo_adminuser", "Usuário administrativo"},
    {"score_connectioninfo_anonymoususer", "Usuário anônimo"},
    {"score_connectioninfo_guestuser", "Usuário convidado do Tolmar"},
    {"score_connectioninfo_inputonlyuser", "Usuário somente de entrada"},
    {"score_connectioninfo_standarduser", "Usuário padrão"},
    {"score_connectioninfo_viewonlyuser", "Usuário somente de visualização"},
    {"score_mode_service", "Modo de serviço"},
    {"score_mode_user", "Modo de usuário"},
    {"score_mode_virtual", "Modo virtual"},
    {"score_param_desktopname",
     "Um nome para a área de trabalho a ser exibido aos usuários conectados do Tolmar Viewer."},
    {"score_sfeature_need_admin",
     "São necessários privilégios de administrador para esta operação."},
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

}  // namespace score
