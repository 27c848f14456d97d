#include "pubKey/PubkeyStrings.h"

namespace pubKey {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"pubKey_auth_change", "Die Authentifizierung von Tolmar Server hat sich geändert."},
    {"pubKey_auth_selectidentity", "Identität auswählen"},
    {"pubKey_auth_selectidentitydesc",
     "Wählen Sie eine Identität für die Authentifizierung bei Tolmar Server aus."},
    {"pubKey_certpanel_altnames", "Alternative Namen:"},
    {"pubKey_certpanel_issuer", "Aussteller:"},
    {"pubKey_certpanel_sha1", "SHA-1-Fingerabdruck:"},
    {"pubKey_certpanel_sha256", "SHA-256-Fingerabdruck:"},
    {"pubKey_certpanel_subject", "Inhaber:"},
    {"pubKey_certpanel_title", "Zertifikat"},
    {"pubKey_certpanel_validity", "Gültig:"},
    {"pubKey_certpanel_validity_fmt", "%1$S bis %2$S"},
    {"pubKey_choicedlg_showcert", "Zertifikat anzeigen"},
    {"pubKey_choicedlg_usernamefromkeychain",
     "%1$S (Benutzername „%2$S“, im Schlüsselbund „%3$S“)"},
    {"pubKey_choicedlg_usernamefromtoken", "%1$S (Benutzername „%2$S“, auf Token)"},
    {"pubKey_choicedlg_usernamefromtokenid", "%1$S (Benutzername „%2$S“, auf Token „%3$S“)"},
    {"pubKey_dlg_card_final",
     "Dies ist der letzte PIN-Versuch.  Wenn Sie die PIN falsch eingeben, wird der Token "
     "gesperrt."},
    {"pubKey_dlg_card_instructions",
     "Geben Sie zur Authentifizierung bei Tolmar Server die PIN Ihres "
     "Authentifizierungstokens ein."},
    {"pubKey_dlg_card_keyname", "Tokenname:"},
    {"pubKey_dlg_card_name_fmt", "%1$S - %2$S"},
    {"pubKey_dlg_card_passwd", "Token-PIN:"},
    {"pubKey_dlg_card_readername", "Tokenleser:"},
    {"pubKey_dlg_file_instructions",
     "Geben Sie zur Authentifizierung bei Tolmar Server das Kennwort zum Entsperren Ihrer "
     "Schlüsseldatei ein."},
    {"pubKey_dlg_file_keyname", "Schlüsselname:"},
    {"pubKey_dlg_file_passwd", "Schlüsselkennwort:"},
    {"pubKey_dlg_file_wrong_password", "Das Kennwort war falsch."},
    {"pubKey_dlg_incorrect_pin", "Die PIN war falsch."},
    {"pubKey_dlg_incorrect_pin_locked", "Die PIN war falsch, und der Token wurde gesperrt."},
    {"pubKey_dlg_title", "Tolmar Viewer - Schlüssel entsperren"},
    {"pubKey_dlg_use_pad",
     "Geben Sie zur Authentifizierung bei Tolmar Server die PIN Ihres "
     "Authentifizierungstokens am Lesegerät ein."},
    {"pubKey_dlg_username", "Benutzername:"},
    {"pubKey_keys_discovered_but_not_provisioned_desktop",
     "Die Authentifizierung ist fehlgeschlagen, weil die erforderliche Smartcard oder der "
     "erforderliche Authentifizierungstoken nicht gefunden wurde.  Stecken Sie Ihre Smartcard "
     "oder Ihren Token ein, um sich bei Tolmar Server zu authentifizieren."},
    {"pubKey_keys_not_discovered",
     "Tolmar Server hat keinen Authentifizierungsschlüssel angegeben.  Entweder hat Tolmar "
     "Server für den Benutzer keine registrierten Schlüssel gefunden, oder Tolmar Viewer "
     "verwendet den falschen Benutzernamen."},
    {"pubKey_keys_not_provisioned",
     "Es wurden keine Authentifizierungsschlüssel gefunden.  Statten Sie Tolmar Viewer zur "
     "Authentifizierung mit einem Zertifikat aus."},
    {"pubKey_local_change",
     "Auf den Authentifizierungsschlüssel kann nicht mehr zugegriffen werden."},
    {"pubKey_not_found", "Der Authentifizierungsschlüssel wurde nicht gefunden."},
    {"pubKey_param_authpublickey",
     "Hash des öffentlichen Schlüssels für die Authentifizierung bei Tolmar Server, "
     "\"<auto>\", um einen zu verwendenden öffentlichen Schlüssel abzufragen, oder leer, um die "
     "schlüsselbasierte Authentifizierung abzuschalten."},
    {"pubKey_param_pkcs11lib",
     "Pfad der PKCS #11-Bibliothek für die Authentifizierung bei Tolmar Server"},
    {"pubKey_pkcs11_bad_lib", "Der Parameter Pkcs11Lib gibt keine gültige PKCS#11-Bibliothek an"},
    {"pubKey_pkcs11_bad_lib_path",
     "Der Parameter Pkcs11Lib nennt „%S“, das ist keine gültige PKCS#11-Bibliothek."},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"pubKey_auth_change", "La autenticación de Tolmar Server ha cambiado."},
    {"pubKey_auth_selectidentity", "Seleccionar identidad"},
    {"pubKey_auth_selectidentitydesc",
     "Seleccione una identidad para autenticarse en Tolmar Server."},
    {"pubKey_certpanel_altnames", "Nombres alternativos:"},
    {"pubKey_certpanel_issuer", "Emisor:"},
    {"pubKey_certpanel_sha1", "Huella SHA-1:"},
    {"pubKey_certpanel_sha256", "Huella SHA-256:"},
    {"pubKey_certpanel_subject", "Sujeto:"},
    {"pubKey_certpanel_title", "Certificado"},
    {"pubKey_certpanel_validity", "Válido:"},
    {"pubKey_certpanel_validity_fmt", "del %1$S al %2$S"},
    {"pubKey_choicedlg_showcert", "Mostrar certificado"},
    {"pubKey_choicedlg_usernamefromkeychain",
     "%1$S (nombre de usuario \"%2$S\", en el llavero \"%3$S\")"},
    {"pubKey_choicedlg_usernamefromtoken", "%1$S (nombre de usuario \"%2$S\", en el token)"},
    {"pubKey_choicedlg_usernamefromtokenid",
     "%1$S (nombre de usuario \"%2$S\", en el token \"%3$S\")"},
    {"pubKey_dlg_card_final",
     "Este es el último intento de PIN.  Si introduce el PIN de forma incorrecta, el token se "
     "bloqueará."},
    {"pubKey_dlg_card_instructions",
     "Para autenticarse en Tolmar Server, introduzca el PIN de su token de autenticación."},
    {"pubKey_dlg_card_keyname", "Nombre del token:"},
    {"pubKey_dlg_card_name_fmt", "%1$S - %2$S"},
    {"pubKey_dlg_card_passwd", "PIN del token:"},
    {"pubKey_dlg_card_readername", "Lector de tokens:"},
    {"pubKey_dlg_file_instructions",
     "Para autenticarse en Tolmar Server, introduzca la contraseña que desbloquea su archivo de "
     "clave."},
    {"pubKey_dlg_file_keyname", "Nombre de la clave:"},
    {"pubKey_dlg_file_passwd", "Contraseña de la clave:"},
    {"pubKey_dlg_file_wrong_password", "La contraseña era incorrecta."},
    {"pubKey_dlg_incorrect_pin", "El PIN era incorrecto."},
    {"pubKey_dlg_incorrect_pin_locked", "El PIN era incorrecto y el token se ha bloqueado."},
    {"pubKey_dlg_title", "Tolmar Viewer - Desbloquear clave"},
    {"pubKey_dlg_use_pad",
     "Para autenticarse en Tolmar Server, introduzca el PIN de su token de autenticación en el "
     "lector."},
    {"pubKey_dlg_username", "Nombre de usuario:"},
    {"pubKey_keys_discovered_but_not_provisioned_desktop",
     "La autenticación ha fallado porque no se ha encontrado la tarjeta inteligente o el token "
     "de autenticación necesarios.  Inserte su tarjeta inteligente o su token para autenticarse "
     "en Tolmar Server."},
    {"pubKey_keys_not_discovered",
     "Tolmar Server no ha indicado ninguna clave de autenticación.  O bien Tolmar Server no ha "
     "encontrado claves registradas para el usuario, o bien Tolmar Viewer está usando un nombre "
     "de usuario incorrecto."},
    {"pubKey_keys_not_provisioned",
     "No se han encontrado claves de autenticación.  Proporcione a Tolmar Viewer un certificado "
     "para autenticarse."},
    {"pubKey_local_change", "La clave de autenticación ya no está accesible."},
    {"pubKey_not_found", "No se ha encontrado la clave de autenticación."},
    {"pubKey_param_authpublickey",
     "Hash de la clave pública que se usa para autenticarse en Tolmar Server, \"<auto>\" para "
     "consultar qué clave pública usar, o vacío para desactivar la autenticación con clave."},
    {"pubKey_param_pkcs11lib",
     "Ruta de la biblioteca PKCS #11 que se usa para autenticarse en Tolmar Server"},
    {"pubKey_pkcs11_bad_lib", "El parámetro Pkcs11Lib no indica una biblioteca PKCS#11 válida"},
    {"pubKey_pkcs11_bad_lib_path",
     "El parámetro Pkcs11Lib indica '%S', que no es una biblioteca PKCS#11 válida."},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"pubKey_auth_change", "L'authentification de Tolmar Server a changé."},
    {"pubKey_auth_selectidentity", "Sélectionner une identité"},
    {"pubKey_auth_selectidentitydesc",
     "Sélectionnez une identité pour vous authentifier auprès de Tolmar Server."},
    {"pubKey_certpanel_altnames", "Autres noms :"},
    {"pubKey_certpanel_issuer", "Émetteur :"},
    {"pubKey_certpanel_sha1", "Empreinte SHA-1 :"},
    {"pubKey_certpanel_sha256", "Empreinte SHA-256 :"},
    {"pubKey_certpanel_subject", "Sujet :"},
    {"pubKey_certpanel_title", "Certificat"},
    {"pubKey_certpanel_validity", "Valide :"},
    {"pubKey_certpanel_validity_fmt", "du %1$S au %2$S"},
    {"pubKey_choicedlg_showcert", "Afficher le certificat"},
    {"pubKey_choicedlg_usernamefromkeychain",
     "%1$S (nom d'utilisateur « %2$S », dans le trousseau « %3$S »)"},
    {"pubKey_choicedlg_usernamefromtoken", "%1$S (nom d'utilisateur « %2$S », sur le jeton)"},
    {"pubKey_choicedlg_usernamefromtokenid",
     "%1$S (nom d'utilisateur « %2$S », sur le jeton « %3$S »)"},
    {"pubKey_dlg_card_final",
     "Ceci est la dernière tentative de saisie du code PIN.  Si vous saisissez un code PIN "
     "incorrect, le jeton sera verrouillé."},
    {"pubKey_dlg_card_instructions",
     "Pour vous authentifier auprès de Tolmar Server, saisissez le code PIN de votre jeton "
     "d'authentification."},
    {"pubKey_dlg_card_keyname", "Nom du jeton :"},
    {"pubKey_dlg_card_name_fmt", "%1$S - %2$S"},
    {"pubKey_dlg_card_passwd", "Code PIN du jeton :"},
    {"pubKey_dlg_card_readername", "Lecteur de jetons :"},
    {"pubKey_dlg_file_instructions",
     "Pour vous authentifier auprès de Tolmar Server, saisissez le mot de passe qui déverrouille "
     "votre fichier de clé."},
    {"pubKey_dlg_file_keyname", "Nom de la clé :"},
    {"pubKey_dlg_file_passwd", "Mot de passe de la clé :"},
    {"pubKey_dlg_file_wrong_password", "Le mot de passe était incorrect."},
    {"pubKey_dlg_incorrect_pin", "Le code PIN était incorrect."},
    {"pubKey_dlg_incorrect_pin_locked",
     "Le code PIN était incorrect et le jeton a été verrouillé."},
    {"pubKey_dlg_title", "Tolmar Viewer - Déverrouiller la clé"},
    {"pubKey_dlg_use_pad",
     "Pour vous authentifier auprès de Tolmar Server, saisissez le code PIN de votre jeton "
     "d'authentification sur le lecteur."},
    {"pubKey_dlg_username", "Nom d'utilisateur :"},
    {"pubKey_keys_discovered_but_not_provisioned_desktop",
     "L'authentification a échoué, car la carte à puce ou le jeton d'authentification requis "
     "est introuvable.  Insérez votre carte à puce ou votre jeton pour vous authentifier auprès "
     "de Tolmar Server."},
    {"pubKey_keys_not_discovered",
     "Tolmar Server n'a indiqué aucune clé d'authentification.  Soit Tolmar Server n'a trouvé "
     "aucune clé enregistrée pour l'utilisateur, soit Tolmar Viewer utilise un nom d'utilisateur "
     "erroné."},
    {"pubKey_keys_not_provisioned",
     "Aucune clé d'authentification n'a été trouvée.  Dotez Tolmar Viewer d'un certificat pour "
     "vous authentifier."},
    {"pubKey_local_change", "La clé d'authentification n'est plus accessible."},
    {"pubKey_not_found", "La clé d'authentification est introuvable."},
    {"pubKey_param_authpublickey",
     "Empreinte de la clé publique à utiliser pour l'authentification auprès de Tolmar Server, "
     "\"<auto>\" pour demander quelle clé publique utiliser, ou vide pour désactiver "
     "l'authentification par clé."},
    {"pubKey_param_pkcs11lib",
     "Chemin de la bibliothèque PKCS #11 à utiliser pour l'authentification auprès de Tolmar "
     "Server"},
    {"pubKey_pkcs11_bad_lib",
     "Le paramètre Pkcs11Lib n'indique pas une bibliothèque PKCS#11 valide"},
    {"pubKey_pkcs11_bad_lib_path",
     "Le paramètre Pkcs11Lib indique '%S', qui n'est pas une bibliothèque PKCS#11 valide."},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"pubKey_auth_change", "Tolmar Server authentication has changed."},
    {"pubKey_auth_selectidentity", "Select Identity"},
    {"pubKey_auth_selectidentitydesc",
     "Select an identity to use to authenticate to Tolmar Server."},
    {"pubKey_certpanel_altnames", "Alternative names:"},
    {"pubKey_certpanel_issuer", "Issuer:"},
    {"pubKey_certpanel_sha1", "SHA-1 fingerprint:"},
    {"pubKey_certpanel_sha256", "SHA-256 fingerprint:"},
    {"pubKey_certpanel_subject", "Subject:"},
    {"pubKey_certpanel_title", "Certificate"},
    {"pubKey_certpanel_validity", "Valid:"},
    {"pubKey_certpanel_validity_fmt", "%1$S to %2$S"},
    {"pubKey_choicedlg_showcert", "Show certificate"},
    {"pubKey_choicedlg_usernamefromkeychain", "%1$S (username \"%2$S\", in \"%3$S\" Keychain)"},
    {"pubKey_choicedlg_usernamefromtoken", "%1$S (username \"%2$S\", on token)"},
    {"pubKey_choicedlg_usernamefromtokenid", "%1$S (username \"%2$S\", on token \"%3$S\")"},
    {"pubKey_dlg_card_final",
     "This is the final PIN attempt.  If you enter the the PIN incorrectly, the token will be "
     "locked."},
    {"pubKey_dlg_card_instructions",
     "To authenticate to Tolmar Server, please enter the PIN for your authentication token."},
    {"pubKey_dlg_card_keyname", "Token name:"},
    {"pubKey_dlg_card_name_fmt", "%1$S - %2$S"},
    {"pubKey_dlg_card_passwd", "Token PIN:"},
    {"pubKey_dlg_card_readername", "Token reader:"},
    {"pubKey_dlg_file_instructions",
     "To authenticate to Tolmar Server, please enter the password to unlock your key file."},
    {"pubKey_dlg_file_keyname", "Key name:"},
    {"pubKey_dlg_file_passwd", "Key password:"},
    {"pubKey_dlg_file_wrong_password", "The password was incorrect."},
    {"pubKey_dlg_incorrect_pin", "The PIN was incorrect."},
    {"pubKey_dlg_incorrect_pin_locked", "The PIN was incorrect and the token has been locked."},
    {"pubKey_dlg_title", "Tolmar Viewer - Unlock key"},
    {"pubKey_dlg_use_pad",
     "To authenticate to Tolmar Server, please enter the PIN for your authentication token "
     "using the reader."},
    {"pubKey_dlg_username", "Username:"},
    {"pubKey_keys_discovered_but_not_provisioned_desktop",
     "Authentication failed because the required smartcard or authentication token was not "
     "found.  Please insert your smartcard or token to authenticate to Tolmar Server."},
    {"pubKey_keys_not_discovered",
     "Tolmar Server did not specify an authentication key.  Either Tolmar Server has found no "
     "keys enrolled for the user, or Tolmar Viewer is using the wrong username."},
    {"pubKey_keys_not_provisioned",
     "No authentication keys were found.  Provision Tolmar Viewer with a certificate to "
     "authenticate."},
    {"pubKey_local_change", "The authentication key is no longer accessible."},
    {"pubKey_not_found", "The authentication key was not found."},
    {"pubKey_param_authpublickey",
     "Hash of the public key to use for authenticating to Tolmar Server, \"<auto>\" to query "
     "for a public key to use, or empty to disable key-based authentication."},
    {"pubKey_param_pkcs11lib",
     "Path to PKCS #11 library to use for authenticating to Tolmar Server"},
    {"pubKey_pkcs11_bad_lib", "The Pkcs11Lib parameter does not specify a valid PKCS#11 library"},
    {"pubKey_pkcs11_bad_lib_path",
     "The Pkcs11Lib parameter names '%S', which is not a valid PKCS#11 library."},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"pubKey_auth_change", "A autenticação do Tolmar Server mudou."},
    {"pubKey_auth_selectidentity", "Selecionar identidade"},
    {"pubKey_auth_selectidentitydesc",
     "Selecione uma identidade para se autenticar no Tolmar Server."},
    {"pubKey_certpanel_altnames", "Nomes alternativos:"},
    {"pubKey_certpanel_issuer", "Emissor:"},
    {"pubKey_certpanel_sha1", "Impressão digital SHA-1:"},
    {"pubKey_certpanel_sha256", "Impressão digital SHA-256:"},
    {"pubKey_certpanel_subject", "Titular:"},
    {"pubKey_certpanel_title", "Certificado"},
    {"pubKey_certpanel_validity", "Válido:"},
    {"pubKey_certpanel_validity_fmt", "de %1$S a %2$S"},
    {"pubKey_choicedlg_showcert", "Mostrar certificado"},
    {"pubKey_choicedlg_usernamefromkeychain",
     "%1$S (nome de usuário \"%2$S\", nas chaves \"%3$S\")"},
    {"pubKey_choicedlg_usernamefromtoken", "%1$S (nome de usuário \"%2$S\", no token)"},
    {"pubKey_choicedlg_usernamefromtokenid", "%1$S (nome de usuário \"%2$S\", no token \"%3$S\")"},
    {"pubKey_dlg_card_final",
     "Esta é a última tentativa de PIN.  Se você digitar o PIN incorretamente, o token será "
     "bloqueado."},
    {"pubKey_dlg_card_instructions",
     "Para se autenticar no Tolmar Server, digite o PIN do seu token de autenticação."},
    {"pubKey_dlg_card_keyname", "Nome do token:"},
    {"pubKey_dlg_card_name_fmt", "%1$S - %2$S"},
    {"pubKey_dlg_card_passwd", "PIN do token:"},
    {"pubKey_dlg_card_readername", "Leitor de tokens:"},
    {"pubKey_dlg_file_instructions",
     "Para se autenticar no Tolmar Server, digite a senha que desbloqueia o seu arquivo de "
     "chave."},
    {"pubKey_dlg_file_keyname", "Nome da chave:"},
    {"pubKey_dlg_file_passwd", "Senha da chave:"},
    {"pubKey_dlg_file_wrong_password", "A senha estava incorreta."},
    {"pubKey_dlg_incorrect_pin", "O PIN estava incorreto."},
    {"pubKey_dlg_incorrect_pin_locked", "O PIN estava incorreto e o token foi bloqueado."},
    {"pubKey_dlg_title", "Tolmar Viewer - Desbloquear chave"},
    {"pubKey_dlg_use_pad",
     "Para se autenticar no Tolmar Server, digite o PIN do seu token de autenticação no "
     "leitor."},
    {"pubKey_dlg_username", "Nome de usuário:"},
    {"pubKey_keys_discovered_but_not_provisioned_desktop",
     "A autenticação falhou porque o cartão inteligente ou o token de autenticação necessário "
     "não foi encontrado.  Insira o seu cartão inteligente ou token para se autenticar no "
     "Tolmar Server."},
    {"pubKey_keys_not_discovered",
     "O Tolmar Server não indicou nenhuma chave de autenticação.  Ou o Tolmar Server não "
     "encontrou chaves cadastradas para o usuário, ou o Tolmar Viewer está usando o nome de "
     "usuário errado."},
    {"pubKey_keys_not_provisioned",
     "Nenhuma chave de autenticação foi encontrada.  Forneça um certificado ao Tolmar Viewer "
     "para se autenticar."},
    {"pubKey_local_change", "A chave de autenticação não está mais acessível."},
    {"pubKey_not_found", "A chave de autenticação não foi encontrada."},
    {"pubKey_param_authpublickey",
     "Hash da chave pública a usar para se autenticar no Tolmar Server, \"<auto>\" para "
     "consultar qual chave pública usar, ou vazio para desativar a autenticação por chave."},
    {"pubKey_param_pkcs11lib",
     "Caminho da biblioteca PKCS #11 a usar para se autenticar no Tolmar Server"},
    {"pubKey_pkcs11_bad_lib", "O parâmetro Pkcs11Lib não especifica uma biblioteca PKCS#11 válida"},
    {"pubKey_pkcs11_bad_lib_path",
     "O parâmetro Pkcs11Lib indica '%S', que não é uma biblioteca PKCS#11 válida."},
};

constexpr loc::CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

constexpr loc::Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

}  // namespace

void registerCatalogue() { loc::registerCatalogue(gCount, kCatalogue); }

const loc::Catalogue& catalogue() { return kCatalogue; }

}  // namespace pubKey
