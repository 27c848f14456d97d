/*
 * Holds the user-visible texts about proxies in German, Spanish, French, English and Portuguese
 * and registers them with the localisation catalogue. Each language has a constant table of
 * identifiers and texts, kLanguages pairs the tables with their language codes, and kCatalogue
 * adds the number of languages. addTranslations() hands the result over together with gCount. The
 * five tables carry the same seven identifiers, so a text added to one belongs in the others too.
 */
#include "http/HttpError.h"
#include "loc/Catalogue.h"

namespace http {

namespace {

// Lives as long as the process and is passed on every addTranslations() call. Its zero is set
// before any code runs, so it is ready even for a call made during static initialisation.
uint32_t gCount = 0;

// Each language's texts in ascending order of their identifiers.
constexpr loc::CatalogueEntry kDe[] = {
    {"http_httpconnect_connection_type", "Direktes TCP über HTTP-CONNECT-Proxy %S"},
    {"http_proxy_param_proxyautoconfig",
     "URL des Skripts für die automatische Proxykonfiguration (PAC)"},
    {"http_proxyconfigparam_param_proxypassword",
     "Das Kennwort für die Authentifizierung bei einem Proxyserver."},
    {"http_proxyconfigparam_param_proxyserver_mac",
     "Die URL eines Proxyservers oder alternativ „<system>“, um die Proxyeinstellungen des Systems "
     "zu verwenden."},
    {"http_proxyconfigparam_param_proxyserver_unix",
     "Die URL eines Proxyservers oder alternativ „<system>“, um die üblichen "
     "Proxy-Umgebungsvariablen "
     "oder libproxy zu verwenden."},
    {"http_proxyconfigparam_param_proxyserver_win",
     "Die URL eines Proxyservers oder alternativ „<system>“, um die Proxyeinstellungen des IE oder "
     "des "
     "Systems zu verwenden."},
    {"http_proxyconfigparam_param_proxyusername",
     "Der Benutzername für die Authentifizierung bei einem Proxyserver."},
};

// The order goes by byte value, where the underscore comes before the small letters. That is why
// http_proxy_param_proxyautoconfig stands ahead of the http_proxyconfigparam_ entries; a new
// identifier has to be placed by the same comparison.
constexpr loc::CatalogueEntry kEs[] = {
    {"http_httpconnect_connection_type", "TCP directo a través del proxy HTTP CONNECT %S"},
    {"http_proxy_param_proxyautoconfig",
     "URL del script de configuración automática de proxy (PAC)"},
    {"http_proxyconfigparam_param_proxypassword",
     "La contraseña que se usará para autenticarse en un servidor proxy."},
    {"http_proxyconfigparam_param_proxyserver_mac",
     "La URL de un servidor proxy o, como alternativa, \"<system>\" para usar la configuración de "
     "proxy "
     "del sistema."},
    {"http_proxyconfigparam_param_proxyserver_unix",
     "La URL de un servidor proxy o, como alternativa, \"<system>\" para usar las variables de "
     "entorno "
     "de proxy estándar o libproxy."},
    {"http_proxyconfigparam_param_proxyserver_win",
     "La URL de un servidor proxy o, como alternativa, \"<system>\" para usar la configuración de "
     "proxy "
     "de IE o del sistema."},
    {"http_proxyconfigparam_param_proxyusername",
     "El nombre de usuario con el que autenticarse en un servidor proxy."},
};

// The placeholder %S appears once in the first text of each language and has to survive
// translation unchanged. Accented letters are written directly and not as escapes, so the stored
// bytes depend on the encoding in which this source is saved.
constexpr loc::CatalogueEntry kFr[] = {
    {"http_httpconnect_connection_type", "TCP direct via le proxy HTTP CONNECT %S"},
    {"http_proxy_param_proxyautoconfig",
     "URL du script de configuration automatique du proxy (PAC)"},
    {"http_proxyconfigparam_param_proxypassword",
     "Mot de passe à utiliser pour s'authentifier auprès d'un serveur proxy."},
    {"http_proxyconfigparam_param_proxyserver_mac",
     "URL d'un serveur proxy, ou bien \"<system>\" pour utiliser les paramètres de proxy du "
     "système."},
    {"http_proxyconfigparam_param_proxyserver_unix",
     "URL d'un serveur proxy, ou bien \"<system>\" pour utiliser les variables d'environnement de "
     "proxy "
     "standard ou libproxy."},
    {"http_proxyconfigparam_param_proxyserver_win",
     "URL d'un serveur proxy, ou bien \"<system>\" pour utiliser les paramètres de proxy d'IE ou "
     "du "
     "système."},
    {"http_proxyconfigparam_param_proxyusername",
     "Nom d'utilisateur à utiliser pour s'authentifier auprès d'un serveur proxy."},
};

// The proxy server text comes in three variants, for mac, unix and win, because each platform
// offers other sources for its settings. The word <system> is a value the user enters, so it stays
// untranslated in all tables.
constexpr loc::CatalogueEntry kEn[] = {
    {"http_httpconnect_connection_type", "Direct TCP via HTTP CONNECT proxy %S"},
    {"http_proxy_param_proxyautoconfig", "URL of proxy auto-config (PAC) script"},
    {"http_proxyconfigparam_param_proxypassword",
     "The password to use to authenticate to a proxy server."},
    {"http_proxyconfigparam_param_proxyserver_mac",
     "The URL of a proxy server, or alternatively \"<system>\" to use system proxy settings."},
    {"http_proxyconfigparam_param_proxyserver_unix",
     "The URL of a proxy server, or alternatively \"<system>\" to use standard proxy environment "
     "variables or libproxy."},
    {"http_proxyconfigparam_param_proxyserver_win",
     "The URL of a proxy server, or alternatively \"<system>\" to use IE or system proxy "
     "settings."},
    {"http_proxyconfigparam_param_proxyusername",
     "The user name with which to authenticate to a proxy server."},
};

// Neighbouring string literals are joined with nothing between them. The blank that ends a piece
// is what separates the words, so it has to stay when a text is wrapped differently.
constexpr loc::CatalogueEntry kPt[] = {
    {"http_httpconnect_connection_type", "TCP direto via proxy HTTP CONNECT %S"},
    {"http_proxy_param_proxyautoconfig", "URL do script de configuração automática de proxy (PAC)"},
    {"http_proxyconfigparam_param_proxypassword",
     "A senha a ser usada para autenticar em um servidor proxy."},
    {"http_proxyconfigparam_param_proxyserver_mac",
     "A URL de um servidor proxy ou, alternativamente, \"<system>\" para usar as configurações de "
     "proxy "
     "do sistema."},
    {"http_proxyconfigparam_param_proxyserver_unix",
     "A URL de um servidor proxy ou, alternativamente, \"<system>\" para usar as variáveis de "
     "ambiente de "
     "proxy padrão ou libproxy."},
    {"http_proxyconfigparam_param_proxyserver_win",
     "A URL de um servidor proxy ou, alternativamente, \"<system>\" para usar as configurações de "
     "proxy "
     "do IE ou do sistema."},
    {"http_proxyconfigparam_param_proxyusername",
     "O nome de usuário com o qual autenticar em um servidor proxy."},
};

// A table reaches the catalogue only through its entry here. Unlike the identifiers inside a
// table, the language codes are not in alphabetical order: en follows fr.
constexpr loc::CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

// The count comes from the array itself, five at present, so a further language needs no number
// changed.
constexpr loc::Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

}  // namespace

// The tables have static storage, so pointers to them stay valid until the process ends and
// nothing has to be released.
void addTranslations() { loc::registerCatalogue(gCount, kCatalogue); }

}  // namespace http
