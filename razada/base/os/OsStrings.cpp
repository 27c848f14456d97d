#include "os/OsStrings.h"

namespace os {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"os_launchprocess_title_fmt", "%1$S - %2$S-Kennwort erforderlich"},
    {"os_launchwithpipe_elevate_cancelled", "Erhöhung wurde abgebrochen oder wird nicht unterstützt."},
    {"os_launchwithpipe_elevate_not_admin", "Konto ist für Erhöhung nicht gültig."},
    {"os_logdestsyslog_facilityparam",
     "Einrichtung für das Syslog-Protokollziel - als Ganzzahl oder Name. Unterstützte Namen: user, "
     "daemon, auth, authpriv (sofern verfügbar), security (sofern verfügbar), local0..local7"},
    {"os_websocket_connection_type", "Direktes WebSocket"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"os_launchprocess_title_fmt", "%1$S - contraseña %2$S obligatoria"},
    {"os_launchwithpipe_elevate_cancelled", "La elevación se ha cancelado o no se admite."},
    {"os_launchwithpipe_elevate_not_admin", "Cuenta no válida para elevación."},
    {"os_logdestsyslog_facilityparam",
     "Recurso que puede utilizar el destino del registro 'syslog', como un entero o un nombre. "
     "Nombres compatibles: user, daemon, auth, authpriv (si está disponible), security (si está "
     "disponible), local0..local7"},
    {"os_websocket_connection_type", "WebSocket directo"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"os_launchprocess_title_fmt", "%1$S - Mot de passe %2$S requis"},
    {"os_launchwithpipe_elevate_cancelled", "Élévation annulée ou non prise en charge."},
    {"os_launchwithpipe_elevate_not_admin", "Compte non valide pour l'élévation."},
    {"os_logdestsyslog_facilityparam",
     "Fonction destinée à être utilisée par la destination d'enregistrement 'syslog', sous forme "
     "de nombre entier ou de nom. Noms pris en charge : user, daemon, auth, authpriv (si "
     "disponible), security (si disponible), local0..local7"},
    {"os_websocket_connection_type", "WebSocket direct"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"os_launchprocess_title_fmt", "%1$S - %2$S password required"},
    {"os_launchwithpipe_elevate_cancelled", "Elevation cancelled or not supported."},
    {"os_launchwithpipe_elevate_not_admin", "Account not valid for elevation."},
    {"os_logdestsyslog_facilityparam",
     "Facility for the 'syslog' log destination to use, as an integer or name. Supported names: "
     "user, daemon, auth, authpriv (if available), security (if available), local0..local7"},
    {"os_websocket_connection_type", "Direct WebSocket"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"os_launchprocess_title_fmt", "%1$S - senha %2$S obrigatória"},
    {"os_launchwithpipe_elevate_cancelled", "Elevação cancelada ou não aceita."},
    {"os_launchwithpipe_elevate_not_admin", "Conta inválida para elevação."},
    {"os_logdestsyslog_facilityparam",
     "Instalação a ser utilizada pelo destino de log 'syslog', como um número inteiro ou um nome. "
     "Nomes aceitos: user, daemon, auth, authpriv (se disponível), security (se disponível), "
     "local0..local7"},
    {"os_websocket_connection_type", "WebSocket direto"},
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

}  // namespace os
