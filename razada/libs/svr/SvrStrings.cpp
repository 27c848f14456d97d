#include "svr/SvrStrings.h"

namespace svr {

namespace {

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"svr_param_guestauth_perms", "Gästen die Verbindung mit bestimmten Berechtigungen erlauben."},
    {"svr_param_guestauth_pwd", "Binäre Codierung des Kennworts für den Gastzugriff."},
    {"svr_param_mac_capturemethod",
     "Bildschirmaktualisierungen mit der optimalen Methode (0), über CGScreen-Rückrufe (1) oder "
     "über DisplayStream (2) erfassen. Die optimale Methode verwendet ScreenCaptureKit, sofern "
     "verfügbar, sonst DisplayStream."},
    {"svr_param_mac_keyeventmethod",
     "Methode zum Einspeisen von Tastaturereignissen (CGPostKeyboardEvent, CGEventPost, "
     "IOHIDPostEvent)"},
    {"svr_param_maxsecurityphases",
     "Die größte Anzahl von Verbindungen, die sich gleichzeitig in ihrer Sicherheits- und "
     "Authentifizierungsphase befinden dürfen."},
    {"svr_param_monitor_mac",
     "Die Nummer des Monitors, der verbundenen Benutzern von Tolmar Viewer übertragen wird, zum "
     "Beispiel 0 für den Hauptmonitor oder -1 für alle Monitore."},
    {"svr_param_securityphasetimeout",
     "Sekunden, die eine Verbindung für ihre Sicherheits- und Authentifizierungsphase haben darf, "
     "bevor sie geschlossen wird."},
    {"svr_param_ssecurityfactory_auth",
     "Die für eingehende Verbindungen anzubietenden Authentifizierungsschemata (SingleSignOn | "
     "SystemAuth | TolmarAuth | Certificate | Radius | InteractiveSystemAuth) oder None, um den "
     "Kennwortschutz auszuschalten (nur für direkte Verbindungen, nicht empfohlen)."},
    {"svr_param_ssecurityfactory_enc",
     "Die für eingehende Verbindungen anzubietende Verschlüsselungsstufe (AlwaysMaximum | AlwaysOn "
     "| PreferOn | PreferOff) oder AlwaysOff, um die Verschlüsselung auszuschalten (nur für "
     "direkte Verbindungen, nicht empfohlen)."},
    {"svr_param_ssecurityfactory_revsectypes",
     "Die für umgekehrte Verbindungen anzubietenden Sicherheitsschemata oder \"<auto>\", um sie "
     "anhand des Parameters Encryption zu bestimmen."},
    {"svr_param_ssecurityfactory_sectypes",
     "Die für eingehende Verbindungen anzubietenden Sicherheitsschemata oder \"<auto>\", um sie "
     "anhand der Parameter Encryption und Authentication zu bestimmen."},
    {"svr_param_tolmarauth_pwd",
     "Binäre Codierung des Kennworts, das Benutzer von Tolmar Viewer angeben müssen, um sich bei "
     "Tolmar Server zu authentifizieren."},
    {"svr_param_tolmarauth_pwd_admin", "Binäre Codierung des Kennworts für den Administrator."},
    {"svr_param_tolmarauth_pwd_inputonly",
     "Binäre Codierung des Kennworts für Benutzer nur mit Eingabe."},
    {"svr_param_tolmarauth_pwd_viewonly",
     "Binäre Codierung des Kennworts für Benutzer nur mit Ansicht."},
    {"svr_rootcoprocesssec_phase_timed_out",
     "Die Authentifizierung der Verbindung hat zu lange gedauert."},
    {"svr_rootcoprocesssec_too_many_phases",
     "Zu viele Verbindungen werden gleichzeitig authentifiziert; versuchen Sie es später erneut."},
    {"svr_sauthentication_custom", "Benutzerdefiniert"},
    {"svr_sauthentication_desc_interactivesystem",
     "Verbindende Benutzer sollten bei Aufforderung ihren %1$S-Benutzernamen und anschließend alle "
     "weiteren angeforderten Systemanmeldedaten eingeben."},
    {"svr_sauthentication_desc_none",
     "Tolmar Server ist nicht kennwortgeschützt. Dies wird NICHT empfohlen."},
    {"svr_sauthentication_desc_public_key",
     "Verbindende Benutzer sollten transparent durch ein eigenes Zertifikat authentifiziert "
     "werden, entweder auf einer Smartcard oder in einem Speicher auf dem verbindenden Gerät."},
    {"svr_sauthentication_desc_single_sign_on",
     "Verbindende Benutzer sollten automatisch von sicheren Netzwerkdiensten authentifiziert "
     "werden."},
    {"svr_sauthentication_desc_system_duo",
     "Verbindende Benutzer sollten bei Aufforderung ihren %1$S-Benutzernamen und ihr Kennwort "
     "eingeben und sich dann mit ihrem Duo-Gerät authentifizieren."},
    {"svr_sauthentication_desc_system_password",
     "Verbindende Benutzer sollten bei Aufforderung ihren %1$S-Benutzernamen und ihr Kennwort "
     "eingeben."},
    {"svr_sauthentication_desc_system_radius",
     "Verbindende Benutzer sollten bei Aufforderung ihren %1$S-Benutzernamen und ihr Kennwort "
     "eingeben und sich dann bei einem RADIUS-Server authentifizieren."},
    {"svr_sauthentication_desc_system_securid",
     "Verbindende Benutzer sollten bei Aufforderung ihren %1$S-Benutzernamen und ihr Kennwort "
     "eingeben und sich dann mit ihrem RSA SecurID®-Token authentifizieren."},
    {"svr_sauthentication_desc_tolmar_password",
     "Verbindende Benutzer sollten bei Aufforderung das Tolmar-Kennwort eingeben."},
    {"svr_sauthentication_duo", "Duo-Authentifizierung"},
    {"svr_sauthentication_interactivesystem", "Interaktive %1$S-Authentifizierung"},
    {"svr_sauthentication_none", "Keine"},
    {"svr_sauthentication_public_key", "Smartcard/Zertifikatspeicher"},
    {"svr_sauthentication_radius", "RADIUS-Authentifizierung"},
    {"svr_sauthentication_securid", "RSA SecurID®-Authentifizierung"},
    {"svr_sauthentication_single_sign_on", "Einmalige Anmeldung"},
    {"svr_sauthentication_system_password", "%1$S-Kennwort"},
    {"svr_sauthentication_tolmar_password", "Tolmar-Kennwort"},
    {"svr_sdisplay_wake_display_reason", "Benutzer mit Tolmar Server verbunden"},
    {"svr_sencryption_always_maximum", "Immer maximal"},
    {"svr_sencryption_always_maximum_display", "Immer maximal (256-Bit-AES)"},
    {"svr_sencryption_always_off", "Immer aus"},
    {"svr_sencryption_always_on", "Immer ein"},
    {"svr_sencryption_always_on_display", "Immer ein (mindestens 128-Bit-AES)"},
    {"svr_sencryption_custom_display", "Benutzerdefiniert"},
    {"svr_sencryption_prefer_off", "Bevorzugt aus"},
    {"svr_sencryption_prefer_on", "Bevorzugt ein"},
    {"svr_server_app_name_r", "Tessaly® Server"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"svr_param_guestauth_perms",
     "Permitir que los invitados se conecten con determinados permisos."},
    {"svr_param_guestauth_pwd",
     "Codificación binaria de la contraseña para el acceso de invitados."},
    {"svr_param_mac_capturemethod",
     "Capturar las actualizaciones de pantalla con el método óptimo (0), mediante devoluciones de "
     "llamada de CGScreen (1) o mediante DisplayStream (2). El método óptimo usa ScreenCaptureKit "
     "si está disponible y, si no, DisplayStream."},
    {"svr_param_mac_keyeventmethod",
     "Método para inyectar eventos de teclado (CGPostKeyboardEvent, CGEventPost, IOHIDPostEvent)"},
    {"svr_param_maxsecurityphases",
     "El número máximo de conexiones que pueden estar a la vez en su fase de seguridad y "
     "autenticación."},
    {"svr_param_monitor_mac",
     "El número del monitor que se transmite a los usuarios conectados de Tolmar Viewer, por "
     "ejemplo 0 para el monitor principal o -1 para todos los monitores."},
    {"svr_param_securityphasetimeout",
     "Segundos que una conexión puede tardar en su fase de seguridad y autenticación antes de "
     "cerrarse."},
    {"svr_param_ssecurityfactory_auth",
     "Los esquemas de autenticación que se ofrecen para las conexiones entrantes (SingleSignOn | "
     "SystemAuth | TolmarAuth | Certificate | Radius | InteractiveSystemAuth), o None para "
     "desactivar la protección con contraseña (solo conexiones directas; no se recomienda)."},
    {"svr_param_ssecurityfactory_enc",
     "El nivel de cifrado que se ofrece para las conexiones entrantes (AlwaysMaximum | AlwaysOn | "
     "PreferOn | PreferOff), o AlwaysOff para desactivar el cifrado (solo conexiones directas; no "
     "se recomienda)."},
    {"svr_param_ssecurityfactory_revsectypes",
     "Los esquemas de seguridad que se ofrecen para las conexiones inversas, o \"<auto>\" para "
     "determinarlos mediante el parámetro Encryption."},
    {"svr_param_ssecurityfactory_sectypes",
     "Los esquemas de seguridad que se ofrecen para las conexiones entrantes, o \"<auto>\" para "
     "determinarlos mediante los parámetros Encryption y Authentication."},
    {"svr_param_tolmarauth_pwd",
     "Codificación binaria de la contraseña que deben proporcionar los usuarios de Tolmar Viewer "
     "para autenticarse en Tolmar Server."},
    {"svr_param_tolmarauth_pwd_admin",
     "Codificación binaria de la contraseña para el usuario administrador."},
    {"svr_param_tolmarauth_pwd_inputonly",
     "Codificación binaria de la contraseña para el usuario solo de entrada."},
    {"svr_param_tolmarauth_pwd_viewonly",
     "Codificación binaria de la contraseña para el usuario solo de visualización."},
    {"svr_rootcoprocesssec_phase_timed_out", "La autenticación de la conexión tardó demasiado."},
    {"svr_rootcoprocesssec_too_many_phases",
     "Se están autenticando demasiadas conexiones a la vez; inténtelo de nuevo más tarde."},
    {"svr_sauthentication_custom", "Personalizado"},
    {"svr_sauthentication_desc_interactivesystem",
     "Cuando se les solicite, los usuarios que se conecten deben introducir su nombre de usuario "
     "de %1$S seguido de cualquier otra credencial del sistema que se solicite."},
    {"svr_sauthentication_desc_none",
     "Tolmar Server no está protegido con contraseña. Esto NO se recomienda."},
    {"svr_sauthentication_desc_public_key",
     "Los usuarios que se conecten deben autenticarse de forma transparente mediante un "
     "certificado propio, ya sea en una tarjeta inteligente o en un almacén del dispositivo desde "
     "el que se conectan."},
    {"svr_sauthentication_desc_single_sign_on",
     "Los usuarios que se conecten deben autenticarse automáticamente mediante servicios de red "
     "seguros."},
    {"svr_sauthentication_desc_system_duo",
     "Cuando se les solicite, los usuarios que se conecten deben introducir su nombre de usuario y "
     "contraseña de %1$S y, a continuación, autenticarse con su dispositivo Duo."},
    {"svr_sauthentication_desc_system_password",
     "Cuando se les solicite, los usuarios que se conecten deben introducir su nombre de usuario y "
     "contraseña de %1$S."},
    {"svr_sauthentication_desc_system_radius",
     "Cuando se les solicite, los usuarios que se conecten deben introducir su nombre de usuario y "
     "contraseña de %1$S y, a continuación, autenticarse en un servidor RADIUS."},
    {"svr_sauthentication_desc_system_securid",
     "Cuando se les solicite, los usuarios que se conecten deben introducir su nombre de usuario y "
     "contraseña de %1$S y, a continuación, autenticarse con su token RSA SecurID®."},
    {"svr_sauthentication_desc_tolmar_password",
     "Cuando se les solicite, los usuarios que se conecten deben introducir la contraseña de "
     "Tolmar."},
    {"svr_sauthentication_duo", "Autenticación Duo"},
    {"svr_sauthentication_interactivesystem", "Autenticación interactiva de %1$S"},
    {"svr_sauthentication_none", "Ninguna"},
    {"svr_sauthentication_public_key", "Tarjeta inteligente/almacén de certificados"},
    {"svr_sauthentication_radius", "Autenticación RADIUS"},
    {"svr_sauthentication_securid", "Autenticación RSA SecurID®"},
    {"svr_sauthentication_single_sign_on", "Inicio de sesión único"},
    {"svr_sauthentication_system_password", "Contraseña de %1$S"},
    {"svr_sauthentication_tolmar_password", "Contraseña de Tolmar"},
    {"svr_sdisplay_wake_display_reason", "Usuario conectado a Tolmar Server"},
    {"svr_sencryption_always_maximum", "Siempre máximo"},
    {"svr_sencryption_always_maximum_display", "Siempre máximo (AES de 256 bits)"},
    {"svr_sencryption_always_off", "Siempre desactivado"},
    {"svr_sencryption_always_on", "Siempre activado"},
    {"svr_sencryption_always_on_display", "Siempre activado (AES de al menos 128 bits)"},
    {"svr_sencryption_custom_display", "Personalizado"},
    {"svr_sencryption_prefer_off", "Preferiblemente desactivado"},
    {"svr_sencryption_prefer_on", "Preferiblemente activado"},
    {"svr_server_app_name_r", "Tessaly® Server"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"svr_param_guestauth_perms",
     "Autoriser les invités à se connecter avec des autorisations particulières."},
    {"svr_param_guestauth_pwd", "Codage binaire du mot de passe de l'accès invité."},
    {"svr_param_mac_capturemethod",
     "Capturer les mises à jour de l'écran avec la méthode optimale (0), avec les rappels CGScreen "
     "(1) ou avec DisplayStream (2). La méthode optimale utilise ScreenCaptureKit s'il est "
     "disponible, sinon DisplayStream."},
    {"svr_param_mac_keyeventmethod",
     "Méthode d'injection des événements clavier (CGPostKeyboardEvent, CGEventPost, "
     "IOHIDPostEvent)"},
    {"svr_param_maxsecurityphases",
     "Le nombre maximal de connexions pouvant se trouver en même temps dans leur phase de sécurité "
     "et d'authentification."},
    {"svr_param_monitor_mac",
     "Le numéro de l'écran à transmettre aux utilisateurs de Tolmar Viewer connectés, par exemple "
     "0 pour l'écran principal ou -1 pour tous les écrans."},
    {"svr_param_securityphasetimeout",
     "Nombre de secondes dont dispose une connexion pour sa phase de sécurité et "
     "d'authentification avant d'être fermée."},
    {"svr_param_ssecurityfactory_auth",
     "Le ou les schémas d'authentification à proposer pour les connexions entrantes (SingleSignOn "
     "| SystemAuth | TolmarAuth | Certificate | Radius | InteractiveSystemAuth), ou None pour "
     "désactiver la protection par mot de passe (connexions directes uniquement, non recommandé)."},
    {"svr_param_ssecurityfactory_enc",
     "Le niveau de chiffrement à proposer pour les connexions entrantes (AlwaysMaximum | AlwaysOn "
     "| PreferOn | PreferOff), ou AlwaysOff pour désactiver le chiffrement (connexions directes "
     "uniquement, non recommandé)."},
    {"svr_param_ssecurityfactory_revsectypes",
     "Le ou les schémas de sécurité à proposer pour les connexions inverses, ou \"<auto>\" pour "
     "les déterminer à partir du paramètre Encryption."},
    {"svr_param_ssecurityfactory_sectypes",
     "Le ou les schémas de sécurité à proposer pour les connexions entrantes, ou \"<auto>\" pour "
     "les déterminer à partir des paramètres Encryption et Authentication."},
    {"svr_param_tolmarauth_pwd",
     "Codage binaire du mot de passe que les utilisateurs de Tolmar Viewer doivent fournir pour "
     "s'authentifier auprès de Tolmar Server."},
    {"svr_param_tolmarauth_pwd_admin", "Codage binaire du mot de passe de l'administrateur."},
    {"svr_param_tolmarauth_pwd_inputonly",
     "Codage binaire du mot de passe de l'utilisateur en saisie seule."},
    {"svr_param_tolmarauth_pwd_viewonly",
     "Codage binaire du mot de passe de l'utilisateur en affichage seul."},
    {"svr_rootcoprocesssec_phase_timed_out",
     "L'authentification de la connexion a pris trop de temps."},
    {"svr_rootcoprocesssec_too_many_phases",
     "Trop de connexions sont en cours d'authentification en même temps ; réessayez plus tard."},
    {"svr_sauthentication_custom", "Personnalisé"},
    {"svr_sauthentication_desc_interactivesystem",
     "Lorsqu'ils y sont invités, les utilisateurs qui se connectent doivent saisir leur nom "
     "d'utilisateur %1$S, puis toute autre information d'identification système demandée."},
    {"svr_sauthentication_desc_none",
     "Tolmar Server n'est pas protégé par un mot de passe. Ceci n'est PAS recommandé."},
    {"svr_sauthentication_desc_public_key",
     "Les utilisateurs qui se connectent doivent être authentifiés de manière transparente par un "
     "certificat qui leur appartient, sur une carte à puce ou dans un magasin de l'appareil qui se "
     "connecte."},
    {"svr_sauthentication_desc_single_sign_on",
     "Les utilisateurs qui se connectent doivent être authentifiés automatiquement par des "
     "services réseau sécurisés."},
    {"svr_sauthentication_desc_system_duo",
     "Lorsqu'ils y sont invités, les utilisateurs qui se connectent doivent saisir leur nom "
     "d'utilisateur et leur mot de passe %1$S, puis s'authentifier avec leur appareil Duo."},
    {"svr_sauthentication_desc_system_password",
     "Lorsqu'ils y sont invités, les utilisateurs qui se connectent doivent saisir leur nom "
     "d'utilisateur et leur mot de passe %1$S."},
    {"svr_sauthentication_desc_system_radius",
     "Lorsqu'ils y sont invités, les utilisateurs qui se connectent doivent saisir leur nom "
     "d'utilisateur et leur mot de passe %1$S, puis s'authentifier auprès d'un serveur RADIUS."},
    {"svr_sauthentication_desc_system_securid",
     "Lorsqu'ils y sont invités, les utilisateurs qui se connectent doivent saisir leur nom "
     "d'utilisateur et leur mot de passe %1$S, puis s'authentifier avec leur jeton RSA SecurID®."},
    {"svr_sauthentication_desc_tolmar_password",
     "Lorsqu'ils y sont invités, les utilisateurs qui se connectent doivent saisir le mot de passe "
     "Tolmar."},
    {"svr_sauthentication_duo", "Authentification Duo"},
    {"svr_sauthentication_interactivesystem", "Authentification %1$S interactive"},
    {"svr_sauthentication_none", "Aucune"},
    {"svr_sauthentication_public_key", "Carte à puce/magasin de certificats"},
    {"svr_sauthentication_radius", "Authentification RADIUS"},
    {"svr_sauthentication_securid", "Authentification RSA SecurID®"},
    {"svr_sauthentication_single_sign_on", "Authentification unique"},
    {"svr_sauthentication_system_password", "Mot de passe %1$S"},
    {"svr_sauthentication_tolmar_password", "Mot de passe Tolmar"},
    {"svr_sdisplay_wake_display_reason", "Utilisateur connecté à Tolmar Server"},
    {"svr_sencryption_always_maximum", "Toujours maximal"},
    {"svr_sencryption_always_maximum_display", "Toujours maximal (AES 256 bits)"},
    {"svr_sencryption_always_off", "Toujours désactivé"},
    {"svr_sencryption_always_on", "Toujours activé"},
    {"svr_sencryption_always_on_display", "Toujours activé (AES 128 bits minimum)"},
    {"svr_sencryption_custom_display", "Personnalisé"},
    {"svr_sencryption_prefer_off", "De préférence désactivé"},
    {"svr_sencryption_prefer_on", "De préférence activé"},
    {"svr_server_app_name_r", "Tessaly® Server"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"svr_param_guestauth_perms", "Allow guests to connect with particular permissions."},
    {"svr_param_guestauth_pwd", "Binary encoding of password for guest access."},
    {"svr_param_mac_capturemethod",
     "Capture screen updates using the optimal method (0), using CGScreen callbacks (1), or using "
     "DisplayStream (2). The optimal method uses ScreenCaptureKit if it is available, otherwise "
     "DisplayStream."},
    {"svr_param_mac_keyeventmethod",
     "Method to use for injecting key events (CGPostKeyboardEvent, CGEventPost, IOHIDPostEvent)"},
    {"svr_param_maxsecurityphases",
     "The largest number of connections that may be in their security and authentication phase at "
     "once."},
    {"svr_param_monitor_mac",
     "The number of the monitor to remote to connected Tolmar Viewer users, for example 0 for the "
     "primary monitor, or -1 for all monitors."},
    {"svr_param_securityphasetimeout",
     "Seconds a connection may take over its security and authentication phase before it is "
     "closed."},
    {"svr_param_ssecurityfactory_auth",
     "The authentication scheme(s) to offer for incoming connections (SingleSignOn | SystemAuth | "
     "TolmarAuth | Certificate | Radius | InteractiveSystemAuth), or None to turn off password "
     "protection (direct connections only, and not recommended)."},
    {"svr_param_ssecurityfactory_enc",
     "The level of encryption to offer for incoming connections (AlwaysMaximum | AlwaysOn | "
     "PreferOn | PreferOff), or AlwaysOff to turn off encryption (direct connections only, and not "
     "recommended)."},
    {"svr_param_ssecurityfactory_revsectypes",
     "The security scheme(s) to offer for reverse connections, or \"<auto>\" to determine using "
     "the Encryption parameter."},
    {"svr_param_ssecurityfactory_sectypes",
     "The security scheme(s) to offer for incoming connections, or \"<auto>\" to determine using "
     "the Encryption and Authentication parameters."},
    {"svr_param_tolmarauth_pwd",
     "Binary encoding of the password that Tolmar Viewer users must supply in order to "
     "authenticate to Tolmar Server."},
    {"svr_param_tolmarauth_pwd_admin", "Binary encoding of password for admin user."},
    {"svr_param_tolmarauth_pwd_inputonly", "Binary encoding of password for input-only user."},
    {"svr_param_tolmarauth_pwd_viewonly", "Binary encoding of password for view-only user."},
    {"svr_rootcoprocesssec_phase_timed_out", "The connection took too long to authenticate."},
    {"svr_rootcoprocesssec_too_many_phases",
     "Too many connections are being authenticated at once; try again later."},
    {"svr_sauthentication_custom", "Custom"},
    {"svr_sauthentication_desc_interactivesystem",
     "When prompted, connecting users should enter their %1$S user name followed by any additional "
     "requested system credentials."},
    {"svr_sauthentication_desc_none",
     "Tolmar Server is not password-protected. This is NOT recommended."},
    {"svr_sauthentication_desc_public_key",
     "Connecting users should be transparently authenticated by a certificate they own, either on "
     "a smartcard or in a store on the connecting device."},
    {"svr_sauthentication_desc_single_sign_on",
     "Connecting users should be automatically authenticated by secure network services."},
    {"svr_sauthentication_desc_system_duo",
     "When prompted, connecting users should enter their %1$S user name and password, then "
     "authenticate using their Duo device."},
    {"svr_sauthentication_desc_system_password",
     "When prompted, connecting users should enter their %1$S user name and password."},
    {"svr_sauthentication_desc_system_radius",
     "When prompted, connecting users should enter their %1$S user name and password, then "
     "authenticate to a RADIUS server."},
    {"svr_sauthentication_desc_system_securid",
     "When prompted, connecting users should enter their %1$S user name and password, then "
     "authenticate using their RSA SecurID® token."},
    {"svr_sauthentication_desc_tolmar_password",
     "When prompted, connecting users should enter the Tolmar password."},
    {"svr_sauthentication_duo", "Duo authentication"},
    {"svr_sauthentication_interactivesystem", "Interactive %1$S authentication"},
    {"svr_sauthentication_none", "None"},
    {"svr_sauthentication_public_key", "Smartcard/certificate store"},
    {"svr_sauthentication_radius", "RADIUS authentication"},
    {"svr_sauthentication_securid", "RSA SecurID® authentication"},
    {"svr_sauthentication_single_sign_on", "Single sign-on"},
    {"svr_sauthentication_system_password", "%1$S password"},
    {"svr_sauthentication_tolmar_password", "Tolmar password"},
    {"svr_sdisplay_wake_display_reason", "User connected to Tolmar Server"},
    {"svr_sencryption_always_maximum", "Always maximum"},
    {"svr_sencryption_always_maximum_display", "Always maximum (256-bit AES)"},
    {"svr_sencryption_always_off", "Always off"},
    {"svr_sencryption_always_on", "Always on"},
    {"svr_sencryption_always_on_display", "Always on (at least 128-bit AES)"},
    {"svr_sencryption_custom_display", "Custom"},
    {"svr_sencryption_prefer_off", "Prefer off"},
    {"svr_sencryption_prefer_on", "Prefer on"},
    {"svr_server_app_name_r", "Tessaly® Server"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"svr_param_guestauth_perms",
     "Permitir que convidados se conectem com determinadas permissões."},
    {"svr_param_guestauth_pwd", "Codificação binária da senha para o acesso de convidado."},
    {"svr_param_mac_capturemethod",
     "Capturar as atualizações de tela com o método ideal (0), com retornos de chamada do CGScreen "
     "(1) ou com o DisplayStream (2). O método ideal usa o ScreenCaptureKit se estiver disponível; "
     "caso contrário, o DisplayStream."},
    {"svr_param_mac_keyeventmethod",
     "Método para injetar eventos de teclado (CGPostKeyboardEvent, CGEventPost, IOHIDPostEvent)"},
    {"svr_param_maxsecurityphases",
     "O número máximo de conexões que podem estar ao mesmo tempo na fase de segurança e "
     "autenticação."},
    {"svr_param_monitor_mac",
     "O número do monitor a transmitir aos usuários conectados do Tolmar Viewer, por exemplo 0 "
     "para o monitor principal ou -1 para todos os monitores."},
    {"svr_param_securityphasetimeout",
     "Segundos que uma conexão pode levar na fase de segurança e autenticação antes de ser "
     "fechada."},
    {"svr_param_ssecurityfactory_auth",
     "Os esquemas de autenticação a oferecer para conexões de entrada (SingleSignOn | SystemAuth | "
     "TolmarAuth | Certificate | Radius | InteractiveSystemAuth), ou None para desativar a "
     "proteção por senha (somente conexões diretas; não recomendado)."},
    {"svr_param_ssecurityfactory_enc",
     "O nível de criptografia a oferecer para conexões de entrada (AlwaysMaximum | AlwaysOn | "
     "PreferOn | PreferOff), ou AlwaysOff para desativar a criptografia (somente conexões diretas; "
     "não recomendado)."},
    {"svr_param_ssecurityfactory_revsectypes",
     "Os esquemas de segurança a oferecer para conexões reversas, ou \"<auto>\" para determiná-los "
     "com o parâmetro Encryption."},
    {"svr_param_ssecurityfactory_sectypes",
     "Os esquemas de segurança a oferecer para conexões de entrada, ou \"<auto>\" para "
     "determiná-los com os parâmetros Encryption e Authentication."},
    {"svr_param_tolmarauth_pwd",
     "Codificação binária da senha que os usuários do Tolmar Viewer devem fornecer para se "
     "autenticar no Tolmar Server."},
    {"svr_param_tolmarauth_pwd_admin",
     "Codificação binária da senha para o usuário administrador."},
    {"svr_param_tolmarauth_pwd_inputonly",
     "Codificação binária da senha para o usuário somente de entrada."},
    {"svr_param_tolmarauth_pwd_viewonly",
     "Codificação binária da senha para o usuário somente de visualização."},
    {"svr_rootcoprocesssec_phase_timed_out", "A autenticação da conexão demorou demais."},
    {"svr_rootcoprocesssec_too_many_phases",
     "Há conexões demais sendo autenticadas ao mesmo tempo; tente novamente mais tarde."},
    {"svr_sauthentication_custom", "Personalizado"},
    {"svr_sauthentication_desc_interactivesystem",
     "Quando solicitado, os usuários que se conectam devem inserir seu nome de usuário do %1$S "
     "seguido de quaisquer outras credenciais do sistema solicitadas."},
    {"svr_sauthentication_desc_none",
     "O Tolmar Server não está protegido por senha. Isso NÃO é recomendado."},
    {"svr_sauthentication_desc_public_key",
     "Os usuários que se conectam devem ser autenticados de forma transparente por um certificado "
     "próprio, em um cartão inteligente ou em um repositório no dispositivo que se conecta."},
    {"svr_sauthentication_desc_single_sign_on",
     "Os usuários que se conectam devem ser autenticados automaticamente por serviços de rede "
     "seguros."},
    {"svr_sauthentication_desc_system_duo",
     "Quando solicitado, os usuários que se conectam devem inserir seu nome de usuário e senha do "
     "%1$S e, em seguida, autenticar-se com seu dispositivo Duo."},
    {"svr_sauthentication_desc_system_password",
     "Quando solicitado, os usuários que se conectam devem inserir seu nome de usuário e senha do "
     "%1$S."},
    {"svr_sauthentication_desc_system_radius",
     "Quando solicitado, os usuários que se conectam devem inserir seu nome de usuário e senha do "
     "%1$S e, em seguida, autenticar-se em um servidor RADIUS."},
    {"svr_sauthentication_desc_system_securid",
     "Quando solicitado, os usuários que se conectam devem inserir seu nome de usuário e senha do "
     "%1$S e, em seguida, autenticar-se com seu token RSA SecurID®."},
    {"svr_sauthentication_desc_tolmar_password",
     "Quando solicitado, os usuários que se conectam devem inserir a senha do Tolmar."},
    {"svr_sauthentication_duo", "Autenticação Duo"},
    {"svr_sauthentication_interactivesystem", "Autenticação interativa do %1$S"},
    {"svr_sauthentication_none", "Nenhuma"},
    {"svr_sauthentication_public_key", "Cartão inteligente/repositório de certificados"},
    {"svr_sauthentication_radius", "Autenticação RADIUS"},
    {"svr_sauthentication_securid", "Autenticação RSA SecurID®"},
    {"svr_sauthentication_single_sign_on", "Logon único"},
    {"svr_sauthentication_system_password", "Senha do %1$S"},
    {"svr_sauthentication_tolmar_password", "Senha do Tolmar"},
    {"svr_sdisplay_wake_display_reason", "Usuário conectado ao Tolmar Server"},
    {"svr_sencryption_always_maximum", "Sempre máximo"},
    {"svr_sencryption_always_maximum_display", "Sempre máximo (AES de 256 bits)"},
    {"svr_sencryption_always_off", "Sempre desativado"},
    {"svr_sencryption_always_on", "Sempre ativado"},
    {"svr_sencryption_always_on_display", "Sempre ativado (AES de pelo menos 128 bits)"},
    {"svr_sencryption_custom_display", "Personalizado"},
    {"svr_sencryption_prefer_off", "Preferencialmente desativado"},
    {"svr_sencryption_prefer_on", "Preferencialmente ativado"},
    {"svr_server_app_name_r", "Tessaly® Server"},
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

}  // namespace svr
