/*
 * Supplies the descriptions of two TLS settings in five languages and registers them as one
 * message catalogue. Registration is requested from two places, the static gRegister object during
 * start-up and the SslIo constructor for each connection, and both go through registerMessages()
 * with the same counter and tables.
 */
#include "loc/Catalogue.h"
#include "ssl/SslIo.h"

namespace ssl {

namespace {

// Shared by every registration call. Its constant initial value is in place before any constructor
// of a static object runs, so an early call from elsewhere sees a proper zero.
uint32_t gCount = 0;

// The first string of each entry is the lookup key and must be spelled the same in every language
// table. ssl_param_tlsprofile is also the key that the TlsProfile parameter in SslIo names as its
// description.
constexpr loc::CatalogueEntry kEn[] = {
    {"ssl_param_tlsprofile",
     "The security strength to enforce when making TLS connections. For 'Normal', TLS 1.2 is "
     "mandated, no broken fallback ciphers are allowed, and key strength is checked for security "
     "(no SHA-1 or small keys). Selecting 'High' limits cipher choices to AES-256 with no legacy "
     "ciphers."},
    {"ssl_param_ocspnonce",
     "Do not use nonces with OCSP requests (None), or request nonces but do not mandate a "
     "nonce's presence (Request), or request and mandate a nonce (Require, most secure)."},
};

// Normal and High stay untranslated here because they are the literal values the TlsProfile
// parameter accepts.
constexpr loc::CatalogueEntry kDe[] = {
    {"ssl_param_tlsprofile",
     "Der Sicherheitsgrad, der bei der Herstellung von TLS-Verbindungen erzwungen werden soll. "
     "Bei „Normal“ ist TLS 1.2 vorgeschrieben, es sind keine fehlerhaften Ausweichcodes "
     "zulässig und die Schlüssellänge wird auf Sicherheit überprüft (kein SHA-1 und keine "
     "kurzen Schlüssel). Bei Auswahl von „High“ wird die Codeauswahl auf AES-256 ohne "
     "Vorgängercodes begrenzt."},
    {"ssl_param_ocspnonce",
     "Verwenden Sie keine Nonces mit OCSP-Anforderungen („None“) bzw. fordern Sie Nonces an, "
     "aber legen Sie nicht fest, dass ein Nonce vorhanden sein muss („Request“). Oder fordern "
     "Sie ein Nonce an und legen Sie dessen Anwesenheit fest („Require“, am sichersten)."},
};

// Adjacent literals are joined without a separator, so a fragment that ends between two words must
// carry the space itself.
constexpr loc::CatalogueEntry kEs[] = {
    {"ssl_param_tlsprofile",
     "El grado de seguridad que debe existir cuando se establezcan conexiones TLS. Para "
     "'Normal' es obligatorio TLS 1.2, no se permiten cifrados de retroceso rotos y se comprueba "
     "la seguridad de la fuerza de la clave (no se admiten claves SHA-1 o pequeñas). Si se "
     "selecciona 'High', la única opción de cifrado es AES-256 sin cifrado legado."},
    {"ssl_param_ocspnonce",
     "No utilice nonces con las solicitudes OCSP (None) ni solicite nonces sin exigir la "
     "presencia de un nonce (Request) o solicite y haga obligatorio un nonce (Require, lo más "
     "seguro)."},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"ssl_param_tlsprofile",
     "Niveau de sécurité à appliquer lors des connexions TLS. Avec 'Normal', TLS 1.2 est requis, "
     "aucun chiffrement de secours brisé n'est autorisé et la force de clé est vérifiée pour la "
     "sécurité (pas de SHA-1 ni de clés plus petites). Avec 'High', le choix du chiffrement est "
     "limité à AES-256 sans aucun chiffrement hérité."},
    {"ssl_param_ocspnonce",
     "Ne pas utiliser de paramètre nonce avec les requêtes OCSP (None), ou demander des "
     "paramètres nonce sans exiger la présence d'un paramètre nonce (Request), ou la demander et "
     "exiger la présence d'un paramètre nonce (Require, option la plus sûre)."},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"ssl_param_tlsprofile",
     "O nível de segurança a ser aplicado ao realizar conexões TLS. Para \"Normal\", o TLS 1.2 é "
     "obrigatório, codificações de fallback danificadas não são permitidas e a eficácia da chave "
     "de segurança é verificada (sem o uso de SHA-1 nem chaves curtas). Selecionar \"High\" "
     "limita as opções de codificação para AES-256 sem o uso de codificadores herdados."},
    {"ssl_param_ocspnonce",
     "Não use nonces com solicitações OCSP (None), não solicite nonces sem exigir a presença de "
     "um nonce (Request) nem solicite e exija um nonce (Require, mais seguro)."},
};

// A language table takes effect only through its line here; adding one means a new array plus an
// entry with its language code.
constexpr loc::CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

// The count follows from the array size, currently five, and needs no edit when a language is
// added.
constexpr loc::Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

struct Register {
  // Runs during static initialisation, so registration does not wait for a first connection. The
  // tables it uses are constexpr and therefore already initialised.
  Register() { registerMessages(); }
} gRegister;

}  // namespace

// Has external linkage so that SslIo can call it. In a static library, that reference also makes
// the linker take in this object, and gRegister with it.
void registerMessages() { loc::registerCatalogue(gCount, kCatalogue); }

}  // namespace ssl
