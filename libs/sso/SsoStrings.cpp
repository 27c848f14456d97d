/*
 * Holds the single sign-on texts as compile-time tables, one per language, and passes them to the
 * loc library. The tables feed kLanguages, kLanguages feeds kCatalogue, and registerCatalogue()
 * hands that object on together with gCount. The calls come from static constructors: every
 * RegisterStrings object, here or in another source file such as CFeatureSso.cpp, makes one. The
 * five tables hold the same eight keys, so a new text goes into each of them, and a renamed key
 * has to change in all five and in the code that asks for it.
 */
#include "sso/SsoStrings.h"

namespace sso {

namespace {

// Registers the texts even if no other source file declares a RegisterStrings. It stands above the
// data its constructor uses, which works because gCount and the constexpr tables are
// constant-initialised, before any constructor of a static object runs. Giving one of them an
// initialiser computed at run time would break that.
RegisterStrings gRegister;

// One counter for the whole process, passed on by each registerCatalogue() call. It has to stay a
// single object in this source file: defined in the header instead, each file that registers the
// texts would bring its own.
uint32_t gCount = 0;

// Keys stand in ascending byte order, in the same order in all five tables, which makes them easy
// to compare side by side: "sso_suimodule..." comes before "sspi_..." because 'o' is less than
// 'p'. Long texts are adjacent literals that the compiler joins without adding anything, so each
// piece but the last ends in its own space; without it "Funktion " and "unterstützt" would run
// together. A translation keeps %S, the \n\n between paragraphs and the values True, NoDomain and
// False exactly as they are.
constexpr loc::CatalogueEntry kDe[] = {
    {"sso_c_param_singlesignon",
     "Ohne Eingabe eines Kennworts authentifizieren, wenn Tolmar Server diese Funktion "
     "unterstützt und die nötige Netzwerkinfrastruktur vorhanden ist."},
    {"sso_event_err_notconfigured_desc",
     "Tolmar Server ist für die Authentifizierung per Single Sign-On eingerichtet, aber es "
     "wurde keine geeignete GSSAPI-kompatible Bibliothek angegeben."},
    {"sso_event_err_notconfigured_sol",
     "Auf unserer Website erfahren Sie, wie Sie eine GSSAPI-kompatible Bibliothek angeben und "
     "welche weiteren Schritte nötig sind, um die Single-Sign-On-Authentifizierung richtig "
     "einzurichten."},
    {"sso_event_err_notconfigured_title", "Single Sign-On ist nicht richtig eingerichtet"},
    {"sso_param_kerberosserviceprincipalname",
     "Der Dienstprinzipalname „host“, wie er für den Computer beim Domänencontroller "
     "registriert ist, für die Single-Sign-On-Authentifizierung."},
    {"sso_suimodulesinglesignon_optsec",
     "Registrierte Benutzer werden unbemerkt über sichere Netzwerkdienste (Kerberos) "
     "authentifiziert, ohne ein Kennwort eingeben zu müssen. Schlägt SSO aus irgendeinem Grund "
     "fehl, geben Benutzer ersatzweise ihre Systemanmeldedaten ein.\n\nDieser Computer muss "
     "Mitglied einer Domäne sein."},
    {"sso_suimodulesinglesignon_symlink",
     "Sie müssen außerdem eine symbolische Verknüpfung von %S auf Ihre GSSAPI-kompatible "
     "Bibliothek anlegen."},
    {"sspi_acceptor_param_acctcheck",
     "Kontoprüfungen bei Windows-SSO durchführen (True | NoDomain | False)."},
};

// The accented letters sit in plain narrow literals, so their bytes depend on the encoding the
// compiler assumes for this source. Saving the file in another encoding changes the texts without
// an error.
constexpr loc::CatalogueEntry kEs[] = {
    {"sso_c_param_singlesignon",
     "Autenticar sin introducir una contraseña, si Tolmar Server admite esta función y toda la "
     "infraestructura de red necesaria está disponible."},
    {"sso_event_err_notconfigured_desc",
     "Tolmar Server está configurado para usar la autenticación de inicio de sesión único, pero "
     "no se ha indicado una biblioteca compatible con GSSAPI adecuada."},
    {"sso_event_err_notconfigured_sol",
     "Visite nuestro sitio web para saber cómo indicar una biblioteca compatible con GSSAPI y "
     "qué otras operaciones puede necesitar para configurar correctamente la autenticación de "
     "inicio de sesión único."},
    {"sso_event_err_notconfigured_title",
     "El inicio de sesión único no está configurado correctamente"},
    {"sso_param_kerberosserviceprincipalname",
     "El nombre principal del servicio «host» tal como está registrado para el equipo en el "
     "controlador de dominio, para la autenticación de inicio de sesión único."},
    {"sso_suimodulesinglesignon_optsec",
     "Los usuarios registrados se autentican de forma transparente mediante servicios de red "
     "seguros (Kerberos), sin tener que introducir una contraseña. Si el SSO falla por cualquier "
     "motivo, los usuarios introducen en su lugar sus credenciales del sistema.\n\nEste equipo "
     "debe estar unido a un dominio."},
    {"sso_suimodulesinglesignon_symlink",
     "También debe crear un enlace simbólico de %S a su biblioteca compatible con GSSAPI."},
    {"sspi_acceptor_param_acctcheck",
     "Realizar comprobaciones de cuenta al usar el SSO de Windows (True | NoDomain | False)."},
};

// The value list of the last entry is split between two literals, "NoDomain | " and "False).", and
// reads as one list once joined. Rewrapping the lines must not lose the space after the bar.
constexpr loc::CatalogueEntry kFr[] = {
    {"sso_c_param_singlesignon",
     "S'authentifier sans saisir de mot de passe, si Tolmar Server prend en charge cette "
     "fonctionnalité et que toute l'infrastructure réseau nécessaire est en place."},
    {"sso_event_err_notconfigured_desc",
     "Tolmar Server est configuré pour utiliser l'authentification unique, mais aucune "
     "bibliothèque compatible GSSAPI appropriée n'a été indiquée."},
    {"sso_event_err_notconfigured_sol",
     "Consultez notre site web pour savoir comment indiquer une bibliothèque compatible GSSAPI "
     "et quelles autres opérations peuvent être nécessaires pour configurer correctement "
     "l'authentification unique."},
    {"sso_event_err_notconfigured_title", "L'authentification unique n'est pas bien configurée"},
    {"sso_param_kerberosserviceprincipalname",
     "Le nom principal du service « host » tel qu'il est enregistré pour l'ordinateur auprès du "
     "contrôleur de domaine, pour l'authentification unique."},
    {"sso_suimodulesinglesignon_optsec",
     "Les utilisateurs enregistrés sont authentifiés de manière transparente par des services "
     "réseau sécurisés (Kerberos), sans avoir à saisir de mot de passe. Si l'authentification "
     "unique échoue pour une raison quelconque, les utilisateurs saisissent à la place leurs "
     "identifiants système.\n\nCet ordinateur doit être joint à un domaine."},
    {"sso_suimodulesinglesignon_symlink",
     "Vous devez aussi créer un lien symbolique de %S vers votre bibliothèque compatible "
     "GSSAPI."},
    {"sspi_acceptor_param_acctcheck",
     "Vérifier les comptes lors de l'authentification unique Windows (True | NoDomain | "
     "False)."},
};

// "sso_c_param_singlesignon" is the key CFeatureSso.cpp gives as the description of its
// SingleSignOn parameter. It is looked up by string, so a misspelt key here still compiles.
constexpr loc::CatalogueEntry kEn[] = {
    {"sso_c_param_singlesignon",
     "Authenticate without entering a password, if Tolmar Server supports this feature and all "
     "the necessary network infrastructure is in place."},
    {"sso_event_err_notconfigured_desc",
     "Tolmar Server is set to use the single sign-on authentication scheme, but a suitable "
     "GSSAPI-compatible library has not been referenced."},
    {"sso_event_err_notconfigured_sol",
     "Please visit our web site to find out how to reference a GSSAPI-compatible library, and "
     "other operations you may need to perform to set up single sign-on authentication "
     "correctly."},
    {"sso_event_err_notconfigured_title", "Single-sign-on is not set up correctly"},
    {"sso_param_kerberosserviceprincipalname",
     "The 'host' service principal name as it is registered for the computer with the domain "
     "controller, for use in single sign-on authentication."},
    {"sso_suimodulesinglesignon_optsec",
     "Registered users are transparently authenticated by secure network services (Kerberos), "
     "without having to enter a password. If SSO fails for any reason, users fall back to "
     "entering their system credentials.\n\nThis computer must be joined to a domain."},
    {"sso_suimodulesinglesignon_symlink",
     "You must also create a symlink from %S to your GSSAPI-compatible library."},
    {"sspi_acceptor_param_acctcheck",
     "Perform account checks when using Windows SSO (True | NoDomain | False)."},
};

// The wording is Brazilian ("usuários", "senha"), though the table is listed under the plain tag
// "pt". The quotes around host are ASCII double quotes here and must stay escaped, or they would
// end the literal.
constexpr loc::CatalogueEntry kPt[] = {
    {"sso_c_param_singlesignon",
     "Autenticar sem digitar uma senha, se o Tolmar Server oferecer esse recurso e toda a "
     "infraestrutura de rede necessária estiver disponível."},
    {"sso_event_err_notconfigured_desc",
     "O Tolmar Server está configurado para usar a autenticação de logon único, mas nenhuma "
     "biblioteca compatível com GSSAPI adequada foi indicada."},
    {"sso_event_err_notconfigured_sol",
     "Visite nosso site para saber como indicar uma biblioteca compatível com GSSAPI e que outras "
     "operações podem ser necessárias para configurar corretamente a autenticação de logon "
     "único."},
    {"sso_event_err_notconfigured_title", "O logon único não está configurado corretamente"},
    {"sso_param_kerberosserviceprincipalname",
     "O nome principal de serviço \"host\" como está registrado para o computador no controlador "
     "de domínio, para uso na autenticação de logon único."},
    {"sso_suimodulesinglesignon_optsec",
     "Os usuários registrados são autenticados de forma transparente por serviços de rede "
     "seguros (Kerberos), sem precisar digitar uma senha. Se o SSO falhar por qualquer motivo, "
     "os usuários digitam suas credenciais do sistema.\n\nEste computador precisa fazer parte de "
     "um domínio."},
    {"sso_suimodulesinglesignon_symlink",
     "Você também precisa criar um link simbólico de %S para a sua biblioteca compatível com "
     "GSSAPI."},
    {"sspi_acceptor_param_acctcheck",
     "Fazer verificações de conta ao usar o SSO do Windows (True | NoDomain | False)."},
};

// Ties each language tag to its table. All tables have the same type, so the compiler would accept
// "de" paired with kEs; check the pairs by eye. A table that is not listed here never reaches
// kCatalogue.
constexpr loc::CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

// The count is derived from the array, 5 at present, so a language added to kLanguages is included
// without a second edit.
constexpr loc::Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

}  // namespace

// Runs once for each RegisterStrings object, so several times in one process: gRegister above and
// gStrings in CFeatureSso.cpp already make two calls. Each passes the same gCount and the same
// kCatalogue.
void registerCatalogue() { loc::registerCatalogue(gCount, kCatalogue); }

// Gives direct access to the tables without registering anything. The reference is to a constant
// with static storage, so it stays valid for the whole run and can be taken before any
// registration.
const loc::Catalogue& catalogue() { return kCatalogue; }

}  // namespace sso
