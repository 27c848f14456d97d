/*
 * Holds the floor-control texts as constant tables, one for each language, and hands them to the
 * localisation store as a single catalogue. kLanguages joins the tables to their language codes,
 * kCatalogue wraps that list, and registerStrings passes it on; FloorControl.cpp then looks texts
 * up by key with LOC_TEXT.
 */
#include "flrCtrl/FloorControlStrings.h"

namespace flrCtrl {

namespace {

// Registers during static initialisation, as the like object in FloorControl.cpp does, and either
// may run first. That order does not matter: gCount and kCatalogue are constant-initialised, so
// both are ready before any constructor runs, even though they are defined further down.
RegisterStrings gRegister;

// One counter for the whole process: each RegisterStrings object, in whichever source file, ends
// up passing this same variable.
uint32_t gCount = 0;

// The five tables carry the same six keys in the same order, so a new text needs a row in each.
// Adjacent literals are joined with nothing between them, which is why a broken line ends in a
// space. FloorControlEnable and the values 0, 1 and 2 stay untranslated because they are what a
// user types.
constexpr loc::CatalogueEntry kDe[] = {
    {"flrCtrl_allowlegacyclients",
     "Ob Benutzer älterer Versionen von Tolmar Viewer eine Verbindung herstellen dürfen, wenn "
     "FloorControlEnable aktiviert ist (0=nicht zulassen, 1=nur Anzeigen zulassen, 2=Steuern "
     "zulassen, wenn kein anderer Benutzer die Steuerung hat)."},
    {"flrCtrl_disconnect_incompatible",
     "Tolmar Viewer ist nicht mit der Steuerungsvergabe kompatibel"},
    {"flrCtrl_enableparam",
     "Steuerungsvergabe aktivieren, sodass jeweils nur ein Benutzer von Tolmar Viewer diesen "
     "Computer steuert."},
    {"flrCtrl_relinquish_control", "Steuerung abgeben"},
    {"flrCtrl_take_control", "Steuerung übernehmen"},
    {"flrCtrl_take_control_disabled", "Derzeit keine Berechtigung zur Übernahme der Steuerung"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"flrCtrl_allowlegacyclients",
     "Si se permite conectarse a los usuarios de versiones anteriores de Tolmar Viewer cuando "
     "FloorControlEnable está activado (0=no permitir, 1=permitir solo ver, 2=permitir el "
     "control si ningún otro usuario lo tiene)."},
    {"flrCtrl_disconnect_incompatible", "Tolmar Viewer no es compatible con el control de turno"},
    {"flrCtrl_enableparam",
     "Activar el control de turno para que solo un usuario de Tolmar Viewer controle este "
     "equipo a la vez."},
    {"flrCtrl_relinquish_control", "Ceder el control"},
    {"flrCtrl_take_control", "Tomar el control"},
    {"flrCtrl_take_control_disabled", "Sin permiso para tomar el control ahora"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"flrCtrl_allowlegacyclients",
     "Indique si les utilisateurs d'anciennes versions de Tolmar Viewer peuvent se connecter "
     "lorsque FloorControlEnable est activé (0=refuser, 1=autoriser l'affichage seul, "
     "2=autoriser le contrôle si aucun autre utilisateur n'a le contrôle)."},
    {"flrCtrl_disconnect_incompatible",
     "Tolmar Viewer n'est pas compatible avec le contrôle exclusif"},
    {"flrCtrl_enableparam",
     "Activer le contrôle exclusif afin qu'un seul utilisateur de Tolmar Viewer contrôle cet "
     "ordinateur à la fois."},
    {"flrCtrl_relinquish_control", "Céder le contrôle"},
    {"flrCtrl_take_control", "Prendre le contrôle"},
    {"flrCtrl_take_control_disabled", "Pas d'autorisation de prendre le contrôle pour l'instant"},
};

// The last three texts are the item's labels, chosen in CFloorControl::setState. The integration
// test compares them word for word, so a new wording has to be made there too.
constexpr loc::CatalogueEntry kEn[] = {
    {"flrCtrl_allowlegacyclients",
     "Whether to allow legacy Tolmar Viewer users to connect when FloorControlEnable is true "
     "(0=disallow, 1=allow view only, 2=allow to control if no other user has control)."},
    {"flrCtrl_disconnect_incompatible", "Tolmar Viewer is not compatible with floor control"},
    {"flrCtrl_enableparam",
     "Enable floor control so that only one Tolmar Viewer user has control of this computer at "
     "a time."},
    {"flrCtrl_relinquish_control", "Relinquish control"},
    {"flrCtrl_take_control", "Take control"},
    {"flrCtrl_take_control_disabled", "No permission to take control now"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"flrCtrl_allowlegacyclients",
     "Se usuários de versões antigas do Tolmar Viewer podem se conectar quando "
     "FloorControlEnable está ativado (0=não permitir, 1=permitir só visualizar, 2=permitir o "
     "controle se nenhum outro usuário tiver o controle)."},
    {"flrCtrl_disconnect_incompatible",
     "O Tolmar Viewer não é compatível com o controle exclusivo"},
    {"flrCtrl_enableparam",
     "Ativar o controle exclusivo para que apenas um usuário do Tolmar Viewer controle este "
     "computador por vez."},
    {"flrCtrl_relinquish_control", "Ceder o controle"},
    {"flrCtrl_take_control", "Assumir o controle"},
    {"flrCtrl_take_control_disabled", "Sem permissão para assumir o controle agora"},
};

// A further language needs its own table and a row here; the count below follows by itself.
constexpr loc::CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

// The division gives the number of rows, 5 here. It works because kLanguages is an array in this
// scope; on a pointer it would give a wrong count.
constexpr loc::Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

}  // namespace

void registerStrings() { loc::registerCatalogue(gCount, kCatalogue); }

const loc::Catalogue& catalogue() { return kCatalogue; }

}  // namespace flrCtrl
