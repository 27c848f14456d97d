/*
 * Holds the status menu's texts as constant tables, one for each language, and adds them to the
 * translation store. A static object registers them at program start, and later calls of
 * registerCatalogue pass the same counter, so they do not add the texts again.
 */
#include "suiBridge/SuiBridgeStrings.h"

namespace suiBridge {

namespace {

// Shared by all calls of registerCatalogue. It is initialised with a constant, so it already holds
// zero when the constructor of gEnsure runs.
uint32_t gCount = 0;

// The five tables carry the same five keys in the same order. A key added here needs an entry in
// the other four as well, or those languages have no text for it.
constexpr loc::CatalogueEntry kEn[] = {
    {"suiBridge_disconnect_viewers_mi", "Disconnect Tolmar Viewers"},
    {"suiBridge_open_app_mi", "Open..."},
    {"suiBridge_quit_confirm",
     "Are you sure you want to stop Tessaly Server?\n\nIf Tessaly Server is stopped, Tolmar Viewer "
     "users will no longer be able to connect to your computer, and any existing connections will "
     "be closed."},
    {"suiBridge_quit_mi", "Stop Tessaly Server"},
    {"suiBridge_technical_support_mi", "Technical support..."},
};

constexpr loc::CatalogueEntry kDe[] = {
    {"suiBridge_disconnect_viewers_mi", "Tolmar Viewer trennen"},
    {"suiBridge_open_app_mi", "Öffnen..."},
    {"suiBridge_quit_confirm",
     "Möchten Sie Tessaly Server wirklich beenden?\n\nWird Tessaly Server beendet, können Tolmar "
     "Viewer-Benutzer keine Verbindungen mehr zu Ihrem Computer herstellen, und alle vorhandenen "
     "Verbindungen werden geschlossen."},
    {"suiBridge_quit_mi", "Tessaly Server beenden"},
    {"suiBridge_technical_support_mi", "Technischer Support..."},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"suiBridge_disconnect_viewers_mi", "Desconectar Tolmar Viewer"},
    {"suiBridge_open_app_mi", "Abrir..."},
    {"suiBridge_quit_confirm",
     "¿Está seguro de querer detener Tessaly Server?\n\nSi se detiene Tessaly Server, los usuarios "
     "de Tolmar Viewer ya no podrán conectarse a su equipo y se cerrarán todas las conexiones "
     "existentes."},
    {"suiBridge_quit_mi", "Detener Tessaly Server"},
    {"suiBridge_technical_support_mi", "Asistencia técnica..."},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"suiBridge_disconnect_viewers_mi", "Déconnecter les Tolmar Viewer"},
    {"suiBridge_open_app_mi", "Ouvrir..."},
    {"suiBridge_quit_confirm",
     "Êtes-vous certain de vouloir arrêter Tessaly Server ?\n\nSi Tessaly Server est arrêté, les "
     "utilisateurs Tolmar Viewer ne pourront plus se connecter à votre ordinateur et toutes les "
     "connexions en cours seront fermées."},
    {"suiBridge_quit_mi", "Arrêter Tessaly Server"},
    {"suiBridge_technical_support_mi", "Assistance technique..."},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"suiBridge_disconnect_viewers_mi", "Desconectar os Tolmar Viewers"},
    {"suiBridge_open_app_mi", "Abrir..."},
    {"suiBridge_quit_confirm",
     "Tem certeza de que deseja interromper o Tessaly Server?\n\nSe o Tessaly Server for "
     "interrompido, os usuários do Tolmar Viewer não poderão mais se conectar ao seu computador, e "
     "as conexões existentes serão fechadas."},
    {"suiBridge_quit_mi", "Interromper o Tessaly Server"},
    {"suiBridge_technical_support_mi", "Suporte técnico..."},
};

// A table takes effect only through its entry here, so a further language needs both an array of
// its own and a line in this list.
constexpr loc::CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

// The count is worked out from the list: five entries give 5, and a sixth would give 6 with no
// number to change by hand.
constexpr loc::Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

// Static set-up of every program that links this module: the texts are in
// the store before product initialisation loads the language.
struct Ensure {
  Ensure() { registerCatalogue(); }
} gEnsure;

}  // namespace

// May be called at any time and repeatedly; gCount carries the state from one call to the next.
void registerCatalogue() { loc::registerCatalogue(gCount, kCatalogue); }

// The reference stays valid as long as the program runs, since kCatalogue has static storage.
const loc::Catalogue& catalogue() { return kCatalogue; }

}  // namespace suiBridge
