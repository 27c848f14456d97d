#include "rfb/RfbStrings.h"

namespace rfb {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

// Identifiers in ascending byte order within each language.
constexpr loc::CatalogueEntry kDe[] = {
    {"qvauth_error_auth_error",
     "Bei der Authentifizierung ist ein Fehler aufgetreten.  Details finden Sie im Fehlerprotokoll "
     "von Tolmar Server."},
    {"rfb_cconnection_reading_ver_failed", "Lesen der Version fehlgeschlagen: kein RFB-Server?"},
    {"rfb_connection_no_keep_alive_response",
     "Zeitüberschreitung beim Warten auf die Antwort auf die \"Keep-Alive\"-Nachricht"},
    {"rfb_cprotov4down_ard_incompatible_version",
     "Um eine Verbindung zu Apple Remote Desktop (10.4) oder der in Mac OS X integrierten "
     "Bildschirmfreigabe/Entfernten Verwaltung (ab 10.5) herzustellen, aktivieren Sie die Option "
     "'Tolmar-Viewer dürfen Bildschirm mit Kennwort steuern'."},
    {"rfb_cprotov4down_nomatchingsectypes", "Keine übereinstimmenden Sicherheitstypen"},
    {"rfb_cprotov5_no_ciphers",
     "Für Tolmar Viewer sind keine Cipher-Suites konfiguriert.  Bitte überprüfen Sie die "
     "Konfiguration von Tolmar Viewer und versuchen Sie es erneut."},
    {"rfb_param_alter_shift_with_mods",
     "Ob der Zustand der Umschalttaste geändert wird, wenn Modifikatoren wie Strg und Alt gedrückt "
     "werden"},
    {"rfb_param_protocolversion",
     "Die höchste zu unterstützende Versionsnummer des RFB-Protokolls, oder leer für alle."},
    {"rfb_security_128_AES", "128-Bit-AES-Verschlüsselung"},
    {"rfb_security_256_AES", "256-Bit-AES-Verschlüsselung"},
    {"rfb_security_no_encryption", "keine Verschlüsselung"},
    {"rfb_sprotov4down_no_3_3_sec_type",
     "Kein konfigurierter Sicherheitstyp wird von Tolmar Viewer 3.3 unterstützt"},
    {"rfb_sprotov4down_no_sec_types",
     "Für Tolmar Server sind keine Sicherheitstypen konfiguriert.  Bitte überprüfen Sie die "
     "Konfiguration von Tolmar Server und versuchen Sie es erneut."},
    {"rfb_sprotov4down_psk_peerversion",
     "Für diesen Verbindungstyp ist Protokollversion 5.0 oder höher erforderlich. Bitte überprüfen "
     "Sie die Konfiguration von Tolmar Viewer und versuchen Sie es erneut."},
    {"rfb_sprotov5_nomatchingciphersuites", "Keine übereinstimmenden Cipher-Suites"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"qvauth_error_auth_error",
     "Se ha producido un error de autenticación.  Consulte el registro de errores de Tolmar Server "
     "para obtener más detalles."},
    {"rfb_cconnection_reading_ver_failed", "Error al leer la versión: ¿no es un servidor RFB?"},
    {"rfb_connection_no_keep_alive_response",
     "Se agotó el tiempo de espera de la respuesta al mensaje \"keep alive\""},
    {"rfb_cprotov4down_ard_incompatible_version",
     "Para conectarse a Apple Remote Desktop (10.4) o a Compartir pantalla/Gestión remota (10.5 en "
     "adelante) integrados en Mac OS X, active la opción 'Los visualizadores Tolmar pueden "
     "controlar la pantalla con contraseña'."},
    {"rfb_cprotov4down_nomatchingsectypes", "No hay tipos de seguridad coincidentes"},
    {"rfb_cprotov5_no_ciphers",
     "Tolmar Viewer no tiene conjuntos de cifrado configurados.  Compruebe la configuración de "
     "Tolmar Viewer e inténtelo de nuevo."},
    {"rfb_param_alter_shift_with_mods",
     "Si se altera el estado de la tecla Mayús cuando se pulsan modificadores como Ctrl y Alt"},
    {"rfb_param_protocolversion",
     "El número de versión máximo del protocolo RFB admitido, o vacío para todos."},
    {"rfb_security_128_AES", "cifrado AES de 128 bits"},
    {"rfb_security_256_AES", "cifrado AES de 256 bits"},
    {"rfb_security_no_encryption", "sin cifrado"},
    {"rfb_sprotov4down_no_3_3_sec_type",
     "Ningún tipo de seguridad configurado es compatible con Tolmar Viewer 3.3"},
    {"rfb_sprotov4down_no_sec_types",
     "Tolmar Server no tiene tipos de seguridad configurados.  Compruebe la configuración de "
     "Tolmar Server e inténtelo de nuevo."},
    {"rfb_sprotov4down_psk_peerversion",
     "Este tipo de conexión requiere la versión 5.0 del protocolo o superior. Compruebe la "
     "configuración de Tolmar Viewer e inténtelo de nuevo."},
    {"rfb_sprotov5_nomatchingciphersuites", "No hay conjuntos de cifrado coincidentes"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"qvauth_error_auth_error",
     "Une erreur d'authentification s'est produite.  Consultez le journal des erreurs de Tolmar "
     "Server pour plus de détails."},
    {"rfb_cconnection_reading_ver_failed",
     "Échec de la lecture de la version : ce n'est pas un serveur RFB ?"},
    {"rfb_connection_no_keep_alive_response",
     "Délai dépassé en attendant la réponse au message \"keep alive\""},
    {"rfb_cprotov4down_ard_incompatible_version",
     "Pour vous connecter à Apple Remote Desktop (10.4) ou au Partage d'écran/Gestion à distance "
     "(10.5 et suivants) intégrés à Mac OS X, activez l'option 'Les visualiseurs Tolmar peuvent "
     "contrôler l'écran avec un mot de passe'."},
    {"rfb_cprotov4down_nomatchingsectypes", "Aucun type de sécurité correspondant"},
    {"rfb_cprotov5_no_ciphers",
     "Aucune suite de chiffrement n'est configurée pour Tolmar Viewer.  Vérifiez la configuration "
     "de Tolmar Viewer et réessayez."},
    {"rfb_param_alter_shift_with_mods",
     "Modifier ou non l'état de la touche Maj lorsque des modificateurs tels que Ctrl et Alt sont "
     "enfoncés"},
    {"rfb_param_protocolversion",
     "Le numéro de version maximal du protocole RFB pris en charge, ou vide pour tous."},
    {"rfb_security_128_AES", "chiffrement AES 128 bits"},
    {"rfb_security_256_AES", "chiffrement AES 256 bits"},
    {"rfb_security_no_encryption", "aucun chiffrement"},
    {"rfb_sprotov4down_no_3_3_sec_type",
     "Aucun type de sécurité configuré n'est pris en charge par Tolmar Viewer 3.3"},
    {"rfb_sprotov4down_no_sec_types",
     "Aucun type de sécurité n'est configuré pour Tolmar Server.  Vérifiez la configuration de "
     "Tolmar Server et réessayez."},
    {"rfb_sprotov4down_psk_peerversion",
     "La version 5.0 du protocole ou ultérieure est requise pour ce type de connexion. Vérifiez la "
     "configuration de Tolmar Viewer et réessayez."},
    {"rfb_sprotov5_nomatchingciphersuites", "Aucune suite de chiffrement correspondante"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"qvauth_error_auth_error",
     "An authentication error occurred.  See the Tolmar Server error log for details."},
    {"rfb_cconnection_reading_ver_failed", "Reading version failed: not an RFB server?"},
    {"rfb_connection_no_keep_alive_response",
     "Timed out waiting for response to \"keep alive\" message"},
    {"rfb_cprotov4down_ard_incompatible_version",
     "To connect to Apple Remote Desktop (10.4) or Screen Sharing/Remote Management (10.5 "
     "onwards) built-in to Mac OS X, turn on the 'Tolmar viewers may control screen with "
     "password' option."},
    {"rfb_cprotov4down_nomatchingsectypes", "No matching security types"},
    {"rfb_cprotov5_no_ciphers",
     "Tolmar Viewer has no cipher suites configured.  Please check Tolmar Viewer configuration "
     "and try again."},
    {"rfb_param_alter_shift_with_mods",
     "Whether to alter the Shift key state when modifiers such as Ctrl and Alt are pressed"},
    {"rfb_param_protocolversion",
     "The maximum version number of the RFB protocol to support, or empty for all."},
    {"rfb_security_128_AES", "128-bit AES encryption"},
    {"rfb_security_256_AES", "256-bit AES encryption"},
    {"rfb_security_no_encryption", "no encryption"},
    {"rfb_sprotov4down_no_3_3_sec_type",
     "No configured security type is supported by 3.3 Tolmar Viewer"},
    {"rfb_sprotov4down_no_sec_types",
     "Tolmar Server has no security types configured.  Please check Tolmar Server configuration "
     "and try again."},
    {"rfb_sprotov4down_psk_peerversion",
     "Protocol version 5.0 or higher is required for this connection type. Please check Tolmar "
     "Viewer configuration and try again."},
    {"rfb_sprotov5_nomatchingciphersuites", "No matching cipher suites"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"qvauth_error_auth_error",
     "Ocorreu um erro de autenticação.  Consulte o log de erros do Tolmar Server para obter "
     "detalhes."},
    {"rfb_cconnection_reading_ver_failed", "Falha ao ler a versão: não é um servidor RFB?"},
    {"rfb_connection_no_keep_alive_response",
     "Tempo esgotado aguardando a resposta à mensagem \"keep alive\""},
    {"rfb_cprotov4down_ard_incompatible_version",
     "Para se conectar ao Apple Remote Desktop (10.4) ou ao Compartilhamento de Tela/Gerenciamento "
     "Remoto (10.5 em diante) integrados ao Mac OS X, ative a opção 'Visualizadores Tolmar podem "
     "controlar a tela com senha'."},
    {"rfb_cprotov4down_nomatchingsectypes", "Nenhum tipo de segurança correspondente"},
    {"rfb_cprotov5_no_ciphers",
     "O Tolmar Viewer não tem conjuntos de cifras configurados.  Verifique a configuração do "
     "Tolmar Viewer e tente novamente."},
    {"rfb_param_alter_shift_with_mods",
     "Se o estado da tecla Shift deve ser alterado quando modificadores como Ctrl e Alt são "
     "pressionados"},
    {"rfb_param_protocolversion",
     "O número de versão máximo do protocolo RFB a ser suportado, ou vazio para todos."},
    {"rfb_security_128_AES", "criptografia AES de 128 bits"},
    {"rfb_security_256_AES", "criptografia AES de 256 bits"},
    {"rfb_security_no_encryption", "sem criptografia"},
    {"rfb_sprotov4down_no_3_3_sec_type",
     "Nenhum tipo de segurança configurado é suportado pelo Tolmar Viewer 3.3"},
    {"rfb_sprotov4down_no_sec_types",
     "O Tolmar Server não tem tipos de segurança configurados.  Verifique a configuração do "
     "Tolmar Server e tente novamente."},
    {"rfb_sprotov4down_psk_peerversion",
     "A versão 5.0 ou superior do protocolo é necessária para este tipo de conexão. Verifique a "
     "configuração do Tolmar Viewer e tente novamente."},
    {"rfb_sprotov5_nomatchingciphersuites", "Nenhum conjunto de cifras correspondente"},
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

}  // namespace rfb
