/*
 * Holds the user-visible texts for zeroconf discovery and hands them to the loc library as one
 * catalogue. Each language has its own table of key and text pairs, a list pairs language codes
 * with those tables, and the catalogue object wraps that list. The data is constant and ready
 * before any constructor runs, which matters because RegisterStrings objects at file scope call
 * registerStrings during static initialisation. A new text needs a row in each of the five tables
 * under the same key.
 */
#include "zeroconf/ZeroconfStrings.h"

namespace zeroconf {

namespace {

// Passed to loc::registerCatalogue on each call, so repeated registrations from several source
// files share this one variable. Its constant initialiser means it is already zero when the first
// file-scope RegisterStrings object is constructed, whatever order the source files are
// initialised in.
uint32_t gCount = 0;

// The five tables carry the same 16 keys in the same ascending order, which makes a missing or
// misspelt row easy to spot when they are compared side by side. Long texts are split into
// adjacent literals that the compiler joins, so the space before a closing quote belongs to the
// sentence; without it two words would run together.
constexpr loc::CatalogueEntry kDe[] = {
    {"zeroconf_connection_type", "Per mDNS veröffentlichter Dienst"},
    {"zeroconf_error_connectiontimeout",
     "Zeitüberschreitung bei der Suche nach dem Zeroconf-Dienst"},
    {"zeroconf_error_endpointparse", "Falsch formatierter mDNS-Endpunkt"},
    {"zeroconf_error_nodaemon", "Der Dienst %S wird nicht ausgeführt."},
    {"zeroconf_rb_filter", "Lokales Netzwerk"},
    {"zeroconf_rb_local_name", "Name im Netzwerk:"},
    {"zeroconf_sm_daemon_stopped_desc",
     "Tolmar Server kann seine Anwesenheit im Netzwerk nicht bekannt geben, weil der Dienst %S "
     "nicht ausgeführt wird."},
    {"zeroconf_sm_daemon_stopped_sol",
     "Starten Sie den Dienst, oder deaktivieren Sie diese Funktion, indem Sie den Tolmar "
     "Server-Parameter ServiceDiscoveryEnabled auf False setzen."},
    {"zeroconf_sm_daemon_stopped_title", "Dienst zur Diensterkennung wird nicht ausgeführt"},
    {"zeroconf_sm_error_desc",
     "Tolmar Server kann seine Anwesenheit im Netzwerk nicht bekannt geben, weil beim Dienst %S "
     "ein Fehler aufgetreten ist."},
    {"zeroconf_sm_error_sol",
     "Wenn der Dienst nicht ausgeführt wird, starten Sie ihn, oder deaktivieren Sie diese "
     "Funktion, indem Sie den Tolmar Server-Parameter ServiceDiscoveryEnabled auf False setzen. "
     "Wenn der Dienst ausgeführt wird, wenden Sie sich wegen dieses Fehlers an den technischen "
     "Support."},
    {"zeroconf_sm_error_title", "Fehler bei der Diensterkennung"},
    {"zeroconf_sm_param_enable",
     "Tolmar Server per Zeroconf in der lokalen Domäne bekannt geben. Erfordert die "
     "Bonjour-Bibliothek (Windows, MacOS, Solaris) oder Avahi (Linux)."},
    {"zeroconf_sm_service_discovery_announcement", "Computer wird als „%S“ freigegeben"},
    {"zeroconf_sm_service_mode_name", "%S (Tolmar Server)"},
    {"zeroconf_sm_uservirtual_mode_name", "%1$S auf %2$S (Tolmar Server)"},
};

// Two of these texts are compared word for word by the integration tests, which run under en_US:
// the time-out text and the one for a service that is not running. In the latter %S takes the
// service's name, so "The %S service is not running." with Avahi becomes "The Avahi service is not
// running." Rewording either one means changing the test as well.
constexpr loc::CatalogueEntry kEn[] = {
    {"zeroconf_connection_type", "mDNS-published service"},
    {"zeroconf_error_connectiontimeout", "Timed out searching for the zeroconf service"},
    {"zeroconf_error_endpointparse", "Incorrectly-formatted mDNS endpoint"},
    {"zeroconf_error_nodaemon", "The %S service is not running."},
    {"zeroconf_rb_filter", "Local network"},
    {"zeroconf_rb_local_name", "Name on network:"},
    {"zeroconf_sm_daemon_stopped_desc",
     "Tolmar Server cannot advertise its presence on the network because the %S service is not "
     "running."},
    {"zeroconf_sm_daemon_stopped_sol",
     "Start the service, or disable this feature by setting the Tolmar Server parameter "
     "ServiceDiscoveryEnabled to False."},
    {"zeroconf_sm_daemon_stopped_title", "Service discovery daemon not running"},
    {"zeroconf_sm_error_desc",
     "Tolmar Server cannot advertise its presence on the network because the %S service "
     "encountered an error."},
    {"zeroconf_sm_error_sol",
     "If the service is not running, then either start it, or disable this feature by setting the "
     "Tolmar Server parameter ServiceDiscoveryEnabled to False. If the service is running, "
     "contact technical support for assistance with this error."},
    {"zeroconf_sm_error_title", "Service discovery failure"},
    {"zeroconf_sm_param_enable",
     "Advertise Tolmar Server using Zeroconf on the local domain. Requires the Bonjour library "
     "(Windows, MacOS, Solaris) or Avahi (Linux)."},
    {"zeroconf_sm_service_discovery_announcement", "Computer is shared as '%S'"},
    {"zeroconf_sm_service_mode_name", "%S (Tolmar Server)"},
    {"zeroconf_sm_uservirtual_mode_name", "%1$S on %2$S (Tolmar Server)"},
};

// ServiceDiscoveryEnabled and False stay untranslated here and in the other tables, because they
// are what the user has to type as the parameter's name and value. The sentence around them may be
// reordered freely, as it is here, where the product's name follows the parameter.
constexpr loc::CatalogueEntry kEs[] = {
    {"zeroconf_connection_type", "Servicio publicado por mDNS"},
    {"zeroconf_error_connectiontimeout", "Se agotó el tiempo de búsqueda del servicio zeroconf"},
    {"zeroconf_error_endpointparse", "Punto de conexión mDNS con formato incorrecto"},
    {"zeroconf_error_nodaemon", "El servicio %S no se está ejecutando."},
    {"zeroconf_rb_filter", "Red local"},
    {"zeroconf_rb_local_name", "Nombre en la red:"},
    {"zeroconf_sm_daemon_stopped_desc",
     "Tolmar Server no puede anunciar su presencia en la red porque el servicio %S no se está "
     "ejecutando."},
    {"zeroconf_sm_daemon_stopped_sol",
     "Inicie el servicio o desactive esta función estableciendo el parámetro "
     "ServiceDiscoveryEnabled de Tolmar Server en False."},
    {"zeroconf_sm_daemon_stopped_title",
     "El demonio de detección de servicios no se está ejecutando"},
    {"zeroconf_sm_error_desc",
     "Tolmar Server no puede anunciar su presencia en la red porque el servicio %S encontró un "
     "error."},
    {"zeroconf_sm_error_sol",
     "Si el servicio no se está ejecutando, inícielo o desactive esta función estableciendo el "
     "parámetro ServiceDiscoveryEnabled de Tolmar Server en False. Si el servicio se está "
     "ejecutando, póngase en contacto con el soporte técnico para obtener ayuda con este error."},
    {"zeroconf_sm_error_title", "Error de detección de servicios"},
    {"zeroconf_sm_param_enable",
     "Anunciar Tolmar Server mediante Zeroconf en el dominio local. Requiere la biblioteca "
     "Bonjour (Windows, MacOS, Solaris) o Avahi (Linux)."},
    {"zeroconf_sm_service_discovery_announcement", "El equipo se comparte como «%S»"},
    {"zeroconf_sm_service_mode_name", "%S (Tolmar Server)"},
    {"zeroconf_sm_uservirtual_mode_name", "%1$S en %2$S (Tolmar Server)"},
};

// The quotation marks around a shared name are part of each translation, here guillemets with
// inner spaces, so a caller passes the bare name. The accents and curly apostrophes sit in narrow
// literals, so the bytes that reach the user depend on the encoding this file is saved and
// compiled in.
constexpr loc::CatalogueEntry kFr[] = {
    {"zeroconf_connection_type", "Service publié par mDNS"},
    {"zeroconf_error_connectiontimeout", "Délai dépassé lors de la recherche du service zeroconf"},
    {"zeroconf_error_endpointparse", "Point de terminaison mDNS mal formé"},
    {"zeroconf_error_nodaemon", "Le service %S n’est pas en cours d’exécution."},
    {"zeroconf_rb_filter", "Réseau local"},
    {"zeroconf_rb_local_name", "Nom sur le réseau :"},
    {"zeroconf_sm_daemon_stopped_desc",
     "Tolmar Server ne peut pas annoncer sa présence sur le réseau, car le service %S n’est pas "
     "en cours d’exécution."},
    {"zeroconf_sm_daemon_stopped_sol",
     "Démarrez le service ou désactivez cette fonctionnalité en définissant le paramètre "
     "ServiceDiscoveryEnabled de Tolmar Server sur False."},
    {"zeroconf_sm_daemon_stopped_title",
     "Le démon de découverte de services n’est pas en cours d’exécution"},
    {"zeroconf_sm_error_desc",
     "Tolmar Server ne peut pas annoncer sa présence sur le réseau, car le service %S a rencontré "
     "une erreur."},
    {"zeroconf_sm_error_sol",
     "Si le service n’est pas en cours d’exécution, démarrez-le ou désactivez cette "
     "fonctionnalité en définissant le paramètre ServiceDiscoveryEnabled de Tolmar Server sur "
     "False. Si le service est en cours d’exécution, contactez le support technique pour obtenir "
     "de l’aide sur cette erreur."},
    {"zeroconf_sm_error_title", "Échec de la découverte de services"},
    {"zeroconf_sm_param_enable",
     "Annoncer Tolmar Server au moyen de Zeroconf sur le domaine local. Nécessite la bibliothèque "
     "Bonjour (Windows, MacOS, Solaris) ou Avahi (Linux)."},
    {"zeroconf_sm_service_discovery_announcement", "L’ordinateur est partagé sous le nom « %S »"},
    {"zeroconf_sm_service_mode_name", "%S (Tolmar Server)"},
    {"zeroconf_sm_uservirtual_mode_name", "%1$S sur %2$S (Tolmar Server)"},
};

// The text for a user's virtual session has two values and numbers them, %1$S and %2$S, so a
// translation can swap their places without a change in the caller. With anna and host7 this
// table's pattern reads "anna em host7 (Tolmar Server)". Both numbers must stay in each language's
// pattern.
constexpr loc::CatalogueEntry kPt[] = {
    {"zeroconf_connection_type", "Serviço publicado por mDNS"},
    {"zeroconf_error_connectiontimeout", "Tempo esgotado ao procurar o serviço zeroconf"},
    {"zeroconf_error_endpointparse", "Ponto de extremidade mDNS formatado incorretamente"},
    {"zeroconf_error_nodaemon", "O serviço %S não está em execução."},
    {"zeroconf_rb_filter", "Rede local"},
    {"zeroconf_rb_local_name", "Nome na rede:"},
    {"zeroconf_sm_daemon_stopped_desc",
     "O Tolmar Server não pode anunciar sua presença na rede porque o serviço %S não está em "
     "execução."},
    {"zeroconf_sm_daemon_stopped_sol",
     "Inicie o serviço ou desative este recurso definindo o parâmetro ServiceDiscoveryEnabled do "
     "Tolmar Server como False."},
    {"zeroconf_sm_daemon_stopped_title", "O daemon de descoberta de serviços não está em execução"},
    {"zeroconf_sm_error_desc",
     "O Tolmar Server não pode anunciar sua presença na rede porque o serviço %S encontrou um "
     "erro."},
    {"zeroconf_sm_error_sol",
     "Se o serviço não estiver em execução, inicie-o ou desative este recurso definindo o "
     "parâmetro ServiceDiscoveryEnabled do Tolmar Server como False. Se o serviço estiver em "
     "execução, entre em contato com o suporte técnico para obter ajuda com este erro."},
    {"zeroconf_sm_error_title", "Falha na descoberta de serviços"},
    {"zeroconf_sm_param_enable",
     "Anunciar o Tolmar Server usando Zeroconf no domínio local. Requer a biblioteca Bonjour "
     "(Windows, MacOS, Solaris) ou Avahi (Linux)."},
    {"zeroconf_sm_service_discovery_announcement", "O computador é compartilhado como '%S'"},
    {"zeroconf_sm_service_mode_name", "%S (Tolmar Server)"},
    {"zeroconf_sm_uservirtual_mode_name", "%1$S em %2$S (Tolmar Server)"},
};

// Ties each language code to its table; a table left out of this list is not part of the
// catalogue, however complete it is. The codes name a language without a region. The order differs
// from that of the tables above, so check each pair by name and not by position when editing.
constexpr loc::CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

// The count is worked out from the array, five at present, so a language added above is included
// without touching this line. The division is right only while kLanguages is a true array; with a
// pointer it would give a wrong number.
constexpr loc::Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

}  // namespace

// Runs once for each RegisterStrings object, so usually several times and before main. Both
// arguments are initialised at compile time, so a call from another source file's static
// initialisation finds them complete.
void registerStrings() { loc::registerCatalogue(gCount, kCatalogue); }

// Gives direct access to the same object that registerStrings hands over, without registering it.
// The object has static storage, so the reference stays valid for the whole run of the program.
const loc::Catalogue& catalogue() { return kCatalogue; }

}  // namespace zeroconf
