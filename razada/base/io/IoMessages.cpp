#include "io/IoMessages.h"

#include <cstring>

#include "plat/ConfigParameter.h"

namespace io {

namespace {

const IoMessage kMessages[] = {
    {"io_dscp_param",
     "Wert zur Klassifizierung des Netzwerkverkehrs zur Bereitstellung von Quality of Service.",
     "Valor para clasificar el tráfico de red para ofrecer Calidad de Servicio.",
     "Valeur qui permet de classer le trafic réseau afin de fournir une meilleure qualité de service",
     "Value to classify network traffic to provide Quality of Service.",
     "Valor para classificar o tráfego de rede para fornecer Qualidade do Serviço."},
    {"io_error_eai_again", "Vorübergehender Fehler bei der Namenssuche",
     "Error temporal en la búsqueda del nombre", "Échec de la recherche de nom temporaire",
     "Temporary name lookup failure", "Falha temporária na pesquisa de nome"},
    {"io_error_eai_nodata", "Der angeforderte Name hat keine IP-Adresse",
     "El nombre solicitado no tiene una dirección IP", "Aucune adresse IP définie pour le nom demandé",
     "The requested name does not have an IP address", "O nome solicitado não tem um endereço IP"},
    {"io_error_eai_noname", "Der angegebene Host ist unbekannt", "No se conoce ningún host con ese nombre.",
     "Hôte inconnu", "No such host is known", "Host desconhecido"},
    {"io_error_endpoint_badescape", "Ungültiger Endpunkt: falsche %% Escapezeichen",
     "Extremo no válido: escape %% incorrecto",
     "Point de terminaison non valide : échappement %% non valide",
     "Invalid endpoint: incorrect %% escape", "Ponto de extremidade inválido: escape %% incorreto"},
    {"io_error_endpoint_badport", "Ungültiger Endpunkt: Port wurde nicht ordnungsgemäß angegeben",
     "Extremo no válido: puerto especificado incorrectamente",
     "Point de terminaison non valide : port incorrectement spécifié",
     "Invalid endpoint: port not correctly specified",
     "Ponto de extremidade inválido: porta não especificada corretamente"},
    {"io_error_endpoint_bracket", "Ungültiger Endpunkt: keine Entsprechung für „[“ auf Host",
     "Extremo no válido: \"[\" no coincidente en el host",
     "Point de terminaison non valide : \"[\" sans équivalent dans l'hôte",
     "Invalid endpoint: unmatched \"[\" in host",
     "Ponto de extremidade inválido: \"[\"sem correspondência no host"},
    {"io_error_endpoint_empty", "Ungültiger Endpunkt: leerer Host und/oder Port",
     "Extremo no válido: el host o el puerto están vacíos",
     "Point de terminaison non valide : hôte et/ou port non valide",
     "Invalid endpoint: empty host and/or port", "Terminal inválido: host e/ou porta vazios"},
    {"io_error_endpoint_general", "Ungültiger Endpunkt", "Extremo no válido",
     "Point de terminaison non valide", "Invalid endpoint", "Ponto de extremidade inválido"},
    {"io_error_ip_nethostunreach", "Es ist keine Route zum Host bekannt",
     "No se conoce ninguna ruta al host", "Route vers l'hôte inconnue", "No route to the host is known",
     "Nenhuma rota conhecida para o host"},
    {"io_error_proxy_disconnected", "getrennt durch Proxy", "desconectado por el proxy",
     "déconnecté par le proxy", "disconnected by proxy", "desconectado por proxy"},
    {"io_error_proxy_general", "Über %1$S kann keine Verbindung hergestellt werden: %2$S",
     "No se puede conectar a través de %1$S: %2$S", "Connexion impossible via %1$S : %2$S",
     "Unable to connect via %1$S: %2$S", "Não é possível estabelecer conexão via %1$S: %2$S"},
    {"io_error_tcp_conndropped", "Die Verbindung wurde während des Aufbaus abgelehnt",
     "La conexión se ha rechazado durante el establecimiento",
     "Connexion refusée pendant son établissement", "The connection was refused during establishment",
     "Conexão recusada durante o estabelecimento"},
    {"io_error_tcp_connrefused", "Die Verbindung wurde vom Computer abgelehnt",
     "El equipo rechazó la conexión.", "Connexion refusée par l'ordinateur",
     "The connection was refused by the computer", "Conexão recusada pelo computador"},
    {"io_error_tcp_connreset", "Die Verbindung wurde ferngesteuert beendet",
     "La conexión se ha cerrado remotamente", "La connexion a été fermée à distance",
     "The connection was closed remotely", "Conexão fechada remotamente"},
    {"io_error_tcp_timedout", "Zeitüberschreitung beim Warten auf eine Antwort vom Computer",
     "Se ha superado el tiempo de espera de la respuesta procedente del equipo",
     "Expiration du délai d'attente de la réponse de l'ordinateur",
     "Timed out waiting for a response from the computer",
     "Tempo limite atingido ao esperar por uma resposta do computador"},
    {"io_param_blacklist_threshold",
     "Die Anzahl der erfolglosen Authentifizierungsversuche, die gestattet sind, bevor der jeweilige "
     "anfragende Computer für einen gewissen Zeitraum gesperrt wird.",
     "Número de intentos de autenticación fallidos admisibles antes de que un equipo que se va a "
     "conectar se incluya en la lista negra durante un período de espera.",
     "Nombre de tentatives d'authentification infructueuses avant qu'un ordinateur distant ne soit "
     "mis sur liste noire pour la période prédéfinie.",
     "The number of unsuccessful authentication attempts that can be made before a particular "
     "connecting computer is blacklisted for a timeout period.",
     "O número de tentativas de autenticação sem êxito que podem ser feitas antes de um computador "
     "que está tentando estabelecer conexão ser incluído na lista negra por um período de tempo "
     "limite."},
    {"io_param_blacklist_timeout",
     "Die anfängliche Anzahl der Sekunden, für die Verbindungen von einem gesperrten Computer "
     "abgelehnt werden, bevor der Benutzer, der eine Verbindung herstellen möchte, einen neuen "
     "Authentifizierungsversuch unternehmen kann.",
     "Número inicial de segundos durante los que las conexiones desde equipos incluidos en la lista "
     "negra se rechazan antes de que el usuario que se va a conectar pueda intentar autenticarse de "
     "nuevo.",
     "Délai initial en secondes pendant lequel les connexions d'un ordinateur sur liste noire seront "
     "refusées avant que l'utilisateur en question ne puisse réessayer de s'authentifier.",
     "The initial number of seconds during which connections from a blacklisted computer are "
     "rejected before the connecting user can attempt to authenticate again.",
     "O tempo inicial em segundos pelo qual as conexões de um computador na lista negra são "
     "rejeitadas antes de um usuário que está se conectando poder tentar se autenticar novamente."},
    {"io_proxy_connection_desc", "Direktes TCP über Proxy-Einstellungen",
     "TCP directo a través de configuración de proxy", "Paramètres de connexion TCP directe via proxy",
     "Direct TCP via proxy settings", "TCP direto via configurações de proxy"},
    {"io_socks5_connection_type", "Direktes TCP über SOCKS5-Proxy %S",
     "TCP directo a través de un proxy SOCKS5 %S", "Connexion TCP directe via proxy SOCKS5 %S",
     "Direct TCP via SOCKS5 proxy %S", "TCP direto via proxy SOCKS5 %S"},
    {"io_tcp_connection_type", "Direct TCP", "TCP directo", "TCP directe", "Direct TCP", "TCP direto"},
    {"io_udp_connection_type", "Direct UDP", "UDP directo", "UDP directe", "Direct UDP", "UDP direto"},
};

constexpr size_t kCount = sizeof kMessages / sizeof kMessages[0];

MessageAdder adder = nullptr;
int registrations = 0;

}  // namespace

const IoMessage* ioMessages(size_t* count) {
  if (count) *count = kCount;
  return kMessages;
}

void setMessageAdder(MessageAdder a) { adder = a; }

void registerMessages() {
  if (!adder || registrations++ > 0) return;
  const char* const IoMessage::*langs[] = {&IoMessage::de, &IoMessage::es, &IoMessage::fr,
                                           &IoMessage::en, &IoMessage::pt};
  const char* const codes[] = {"de", "es", "fr", "en", "pt"};
  for (size_t l = 0; l < 5; l++)
    for (const IoMessage& m : kMessages) adder(codes[l], m.id, m.*langs[l]);
}

const char* ioEnglishText(const char* id) {
  for (const IoMessage& m : kMessages)
    if (std::strcmp(m.id, id) == 0) return m.en;
  return id;
}

const char* ioText(const char* id) {
  const char* text = plat::translateText(id);
  return (!text || std::strcmp(text, id) == 0) ? ioEnglishText(id) : text;
}

}  // namespace io
