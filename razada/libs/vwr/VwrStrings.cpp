#include "vwr/VwrStrings.h"

namespace vwr {

namespace {

RegisterMessages gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"vwr_connection_lost", "Die Verbindung zu %1$S wurde unterbrochen."},
    {"vwr_desc_bumpscrollspeed",
     "Wie schnell die Ansicht rollt, wenn der Mauszeiger den Fensterrand berührt, von 1 bis 100."},
    {"vwr_desc_clientcuttext", "Änderungen der lokalen Zwischenablage an Tolmar Server senden."},
    {"vwr_desc_enablechat", "Chat mit dem Benutzer des Remotecomputers zulassen."},
    {"vwr_desc_encryption",
     "Verschlüsselung der Verbindung: Server, AlwaysMaximum, AlwaysOn, PreferOn oder PreferOff."},
    {"vwr_desc_handshaketimeout",
     "Die Zeit in Sekunden, die der Verbindungsaufbau ohne Fortschritt warten darf, bevor er "
     "aufgibt; 0 wartet unbegrenzt."},
    {"vwr_desc_idhash", "Die erwartete Signatur der Identität von Tolmar Server."},
    {"vwr_desc_maxclipboardkeystrokes",
     "Der größte Text der Zwischenablage in Zeichen, der als Tastenanschläge eingefügt wird."},
    {"vwr_desc_notrespondingtimeout",
     "Die Zeit in Sekunden, die eine Bildanfrage unbeantwortet bleiben darf, bevor das Fenster "
     "„Reagiert nicht“ zeigt; 0 schaltet das ab."},
    {"vwr_desc_passwordkeystrokesenable",
     "Eingeben des gespeicherten Kennworts als Tastenanschläge aktivieren. 0=deaktivieren, "
     "1=aktivieren, 2=aktivieren, wenn der Anmeldedesktop angezeigt wird."},
    {"vwr_desc_passwordkeystrokestime",
     "Die Anzahl Sekunden nach dem Verbinden, in denen das gespeicherte Kennwort als "
     "Tastenanschläge eingegeben werden kann."},
    {"vwr_desc_quality",
     "Die Bildqualität: Auto, High, Medium, Low oder Custom. Auto passt sie an die Geschwindigkeit "
     "des Netzwerks an."},
    {"vwr_desc_scaling",
     "Wie der Remotedesktop skaliert wird: FitAuto, FitAutoAspect, Fit, AspectFit, FitWidth, "
     "FitHeight, eine Größe wie 1280x800 oder ein Prozentsatz wie 50%%"},
    {"vwr_desc_scalingmonitors",
     "Die Skalierung einzelner Remotemonitore als durch Kommas getrennte Einträge "
     "Monitor=Skalierung."},
    {"vwr_desc_scrollwheelaccel",
     "Wie viele Schritte des Mausrads eine Bewegung sendet; 1.0 ist ein Schritt je Einheit."},
    {"vwr_desc_sendkeyevents", "Tastenanschläge an Tolmar Server senden."},
    {"vwr_desc_sendmediakeys",
     "Medientasten wie Wiedergabe/Pause direkt an Tolmar Server weitergeben."},
    {"vwr_desc_sendpointerevents", "Mausbewegungen und -klicks an Tolmar Server senden."},
    {"vwr_desc_sendspecialkeys", "Sondertasten direkt an Tolmar Server weitergeben."},
    {"vwr_desc_sendvolumekeys",
     "Tasten für Lauter/Leiser/Stumm direkt an Tolmar Server weitergeben."},
    {"vwr_desc_servercuttext",
     "Änderungen der Remote-Zwischenablage von Tolmar Server übernehmen."},
    {"vwr_desc_username",
     "Der Benutzername für die Authentifizierung bei Tolmar Server. $USER steht für Ihren "
     "Anmeldenamen."},
    {"vwr_desc_verifyid",
     "Wann vor dem Akzeptieren der Identität von Tolmar Server nachgefragt wird: 0=nie, 1 bis "
     "4=wenn sie nicht bestätigt werden kann, 5=immer."},
    {"vwr_desc_warnunencrypted", "Vor einer Verbindung ohne Verschlüsselung warnen."},
    {"vwr_enc_always_maximum", "Immer maximal"},
    {"vwr_enc_always_maximum_tip", "Nur Verschlüsselung höchster Stärke unterstützen"},
    {"vwr_enc_always_on", "Immer ein"},
    {"vwr_enc_always_on_tip", "Keine unverschlüsselten Verbindungen unterstützen"},
    {"vwr_enc_prefer_off", "Bevorzugt aus"},
    {"vwr_enc_prefer_off_tip", "Wenn möglich eine unverschlüsselte Verbindung verwenden"},
    {"vwr_enc_prefer_on", "Bevorzugt ein"},
    {"vwr_enc_prefer_on_tip", "Wenn möglich eine verschlüsselte Verbindung verwenden"},
    {"vwr_enc_server_choose", "Tolmar Server entscheiden lassen"},
    {"vwr_enc_server_choose_tip", "Die Verschlüsselungseinstellung von Tolmar Server verwenden"},
    {"vwr_enc_tip_fmt", "%1$S: %2$S"},
    {"vwr_enc_tip_header", "Verschlüsselungseinstellungen festlegen:"},
    {"vwr_no_answer", "Der Computer hat nicht geantwortet."},
    {"vwr_no_connection_method", "Keine Verbindungsmethode für diesen Server verfügbar."},
    {"vwr_not_responding", "Reagiert nicht"},
    {"vwr_protocol_error", "Der Server hat etwas gesendet, das dieser Viewer nicht versteht."},
    {"vwr_viewer_app_name_r", "Tessaly® Rezuroz"},
    {"vwr_viewer_closed", "Tessaly Rezuroz hat die Verbindung getrennt."},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"vwr_connection_lost", "Se perdió la conexión con %1$S."},
    {"vwr_desc_bumpscrollspeed",
     "La velocidad con que se desplaza la vista cuando el puntero toca el borde de la ventana, de "
     "1 a 100."},
    {"vwr_desc_clientcuttext", "Enviar los cambios del portapapeles local a Tolmar Server."},
    {"vwr_desc_enablechat", "Permitir el chat con el usuario del equipo remoto."},
    {"vwr_desc_encryption",
     "Cifrado de la conexión: Server, AlwaysMaximum, AlwaysOn, PreferOn o PreferOff."},
    {"vwr_desc_handshaketimeout",
     "Segundos que la conexión puede esperar sin avanzar antes de rendirse; 0 espera sin límite."},
    {"vwr_desc_idhash", "La firma esperada de la identidad de Tolmar Server."},
    {"vwr_desc_maxclipboardkeystrokes",
     "El texto más largo del portapapeles, en caracteres, que se pega como pulsaciones de teclas."},
    {"vwr_desc_notrespondingtimeout",
     "Segundos que una petición de imagen puede quedar sin respuesta antes de que la ventana "
     "muestre «No responde»; 0 lo desactiva."},
    {"vwr_desc_passwordkeystrokesenable",
     "Habilitar la escritura de la contraseña guardada como pulsaciones de teclas. 0=deshabilitar, "
     "1=habilitar, 2=habilitar cuando se muestra el escritorio de inicio de sesión."},
    {"vwr_desc_passwordkeystrokestime",
     "El número de segundos tras la conexión durante los que la contraseña guardada puede "
     "escribirse como pulsaciones de teclas."},
    {"vwr_desc_quality",
     "La calidad de imagen: Auto, High, Medium, Low o Custom. Auto la adapta a la velocidad de la "
     "red."},
    {"vwr_desc_scaling",
     "Cómo se escala el escritorio remoto: FitAuto, FitAutoAspect, Fit, AspectFit, FitWidth, "
     "FitHeight, un tamaño como 1280x800 o un porcentaje como 50%%"},
    {"vwr_desc_scalingmonitors",
     "El escalado de monitores remotos individuales, como entradas monitor=escalado separadas por "
     "comas."},
    {"vwr_desc_scrollwheelaccel",
     "Cuántos pasos de rueda envía un desplazamiento; 1.0 es un paso por unidad."},
    {"vwr_desc_sendkeyevents", "Enviar las pulsaciones de teclas a Tolmar Server."},
    {"vwr_desc_sendmediakeys",
     "Pasar las teclas multimedia como reproducir/pausa directamente a Tolmar Server."},
    {"vwr_desc_sendpointerevents", "Enviar los movimientos y clics del ratón a Tolmar Server."},
    {"vwr_desc_sendspecialkeys", "Pasar las teclas especiales directamente a Tolmar Server."},
    {"vwr_desc_sendvolumekeys",
     "Pasar las teclas de subir/bajar/silenciar volumen directamente a Tolmar Server."},
    {"vwr_desc_servercuttext", "Aceptar los cambios del portapapeles remoto de Tolmar Server."},
    {"vwr_desc_username",
     "El nombre de usuario para autenticarse en Tolmar Server. $USER representa su nombre de "
     "inicio de sesión."},
    {"vwr_desc_verifyid",
     "Cuándo preguntar antes de aceptar la identidad de Tolmar Server: 0=nunca, 1 a 4=cuando no se "
     "pueda confirmar, 5=siempre."},
    {"vwr_desc_warnunencrypted", "Advertir antes de conectarse sin cifrado."},
    {"vwr_enc_always_maximum", "Siempre máximo"},
    {"vwr_enc_always_maximum_tip", "Admitir solo cifrado de máxima seguridad"},
    {"vwr_enc_always_on", "Siempre activado"},
    {"vwr_enc_always_on_tip", "No admitir conexiones sin cifrar"},
    {"vwr_enc_prefer_off", "Preferir desactivado"},
    {"vwr_enc_prefer_off_tip", "Usar una conexión sin cifrar si es posible"},
    {"vwr_enc_prefer_on", "Preferir activado"},
    {"vwr_enc_prefer_on_tip", "Usar una conexión cifrada si es posible"},
    {"vwr_enc_server_choose", "Dejar que elija Tolmar Server"},
    {"vwr_enc_server_choose_tip", "Usar la preferencia de cifrado de Tolmar Server"},
    {"vwr_enc_tip_fmt", "%1$S: %2$S"},
    {"vwr_enc_tip_header", "Configurar el cifrado:"},
    {"vwr_no_answer", "El equipo no respondió."},
    {"vwr_no_connection_method", "No hay ningún método de conexión disponible para este servidor."},
    {"vwr_not_responding", "No responde"},
    {"vwr_protocol_error", "El servidor envió algo que este visor no entiende."},
    {"vwr_viewer_app_name_r", "Tessaly® Rezuroz"},
    {"vwr_viewer_closed", "Tessaly Rezuroz cerró la conexión."},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"vwr_connection_lost", "La connexion à %1$S a été perdue."},
    {"vwr_desc_bumpscrollspeed",
     "La vitesse de défilement de la vue lorsque le pointeur touche le bord de la fenêtre, de 1 à "
     "100."},
    {"vwr_desc_clientcuttext",
     "Envoyer les modifications du presse-papiers local à Tolmar Server."},
    {"vwr_desc_enablechat", "Autoriser la discussion avec l'utilisateur de l'ordinateur distant."},
    {"vwr_desc_encryption",
     "Chiffrement de la connexion : Server, AlwaysMaximum, AlwaysOn, PreferOn ou PreferOff."},
    {"vwr_desc_handshaketimeout",
     "Le nombre de secondes pendant lesquelles la connexion peut attendre sans progresser avant "
     "d'abandonner ; 0 attend sans limite."},
    {"vwr_desc_idhash", "La signature attendue de l'identité de Tolmar Server."},
    {"vwr_desc_maxclipboardkeystrokes",
     "Le plus long texte du presse-papiers, en caractères, collé sous forme de frappes."},
    {"vwr_desc_notrespondingtimeout",
     "Le nombre de secondes pendant lesquelles une demande d'image peut rester sans réponse avant "
     "que la fenêtre affiche « Ne répond pas » ; 0 le désactive."},
    {"vwr_desc_passwordkeystrokesenable",
     "Activer la saisie du mot de passe enregistré sous forme de frappes. 0=désactiver, 1=activer, "
     "2=activer lorsque le bureau d'ouverture de session est affiché."},
    {"vwr_desc_passwordkeystrokestime",
     "Le nombre de secondes après la connexion pendant lesquelles le mot de passe enregistré peut "
     "être saisi sous forme de frappes."},
    {"vwr_desc_quality",
     "La qualité d'image : Auto, High, Medium, Low ou Custom. Auto l'adapte à la vitesse du "
     "réseau."},
    {"vwr_desc_scaling",
     "Mise à l'échelle du bureau distant : FitAuto, FitAutoAspect, Fit, AspectFit, FitWidth, "
     "FitHeight, une taille comme 1280x800 ou un pourcentage comme 50%%"},
    {"vwr_desc_scalingmonitors",
     "La mise à l'échelle de chaque moniteur distant, en entrées moniteur=échelle séparées par des "
     "virgules."},
    {"vwr_desc_scrollwheelaccel",
     "Nombre de crans de molette envoyés par défilement ; 1.0 fait un cran par unité."},
    {"vwr_desc_sendkeyevents", "Envoyer les frappes au clavier à Tolmar Server."},
    {"vwr_desc_sendmediakeys",
     "Transmettre directement à Tolmar Server les touches multimédias comme lecture/pause."},
    {"vwr_desc_sendpointerevents", "Envoyer les mouvements et clics de la souris à Tolmar Server."},
    {"vwr_desc_sendspecialkeys", "Transmettre directement les touches spéciales à Tolmar Server."},
    {"vwr_desc_sendvolumekeys",
     "Transmettre directement à Tolmar Server les touches de volume haut/bas/muet."},
    {"vwr_desc_servercuttext",
     "Accepter les modifications du presse-papiers distant de Tolmar Server."},
    {"vwr_desc_username",
     "Le nom d'utilisateur pour s'authentifier auprès de Tolmar Server. $USER représente votre nom "
     "de connexion."},
    {"vwr_desc_verifyid",
     "Quand demander avant d'accepter l'identité de Tolmar Server : 0=jamais, 1 à 4=quand elle ne "
     "peut pas être confirmée, 5=toujours."},
    {"vwr_desc_warnunencrypted", "Avertir avant une connexion sans chiffrement."},
    {"vwr_enc_always_maximum", "Toujours maximal"},
    {"vwr_enc_always_maximum_tip", "Ne prendre en charge que le chiffrement le plus fort"},
    {"vwr_enc_always_on", "Toujours activé"},
    {"vwr_enc_always_on_tip", "Ne pas prendre en charge les connexions non chiffrées"},
    {"vwr_enc_prefer_off", "De préférence désactivé"},
    {"vwr_enc_prefer_off_tip", "Utiliser une connexion non chiffrée si possible"},
    {"vwr_enc_prefer_on", "De préférence activé"},
    {"vwr_enc_prefer_on_tip", "Utiliser une connexion chiffrée si possible"},
    {"vwr_enc_server_choose", "Laisser Tolmar Server choisir"},
    {"vwr_enc_server_choose_tip", "Utiliser la préférence de chiffrement de Tolmar Server"},
    {"vwr_enc_tip_fmt", "%1$S : %2$S"},
    {"vwr_enc_tip_header", "Configurer le chiffrement :"},
    {"vwr_no_answer", "L'ordinateur n'a pas répondu."},
    {"vwr_no_connection_method", "Aucune méthode de connexion n'est disponible pour ce serveur."},
    {"vwr_not_responding", "Ne répond pas"},
    {"vwr_protocol_error", "Le serveur a envoyé quelque chose que ce visualiseur ne comprend pas."},
    {"vwr_viewer_app_name_r", "Tessaly® Rezuroz"},
    {"vwr_viewer_closed", "Tessaly Rezuroz a fermé la connexion."},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"vwr_connection_lost", "The connection to %1$S was lost."},
    {"vwr_desc_bumpscrollspeed",
     "How fast the view scrolls when the pointer touches the edge of the window, from 1 to 100."},
    {"vwr_desc_clientcuttext", "Send changes of the local clipboard to Tolmar Server."},
    {"vwr_desc_enablechat", "Allow chat with the user of the remote computer."},
    {"vwr_desc_encryption",
     "Encryption of the connection: Server, AlwaysMaximum, AlwaysOn, PreferOn or PreferOff."},
    {"vwr_desc_handshaketimeout",
     "Seconds the connection may wait without progress before it gives up; 0 waits for ever."},
    {"vwr_desc_idhash", "The expected signature of the identity of Tolmar Server."},
    {"vwr_desc_maxclipboardkeystrokes",
     "The largest clipboard text, in characters, that is pasted as keystrokes."},
    {"vwr_desc_notrespondingtimeout",
     "Seconds a request for the picture may go unanswered before the window shows \"Not "
     "responding\"; 0 turns this off."},
    {"vwr_desc_passwordkeystrokesenable",
     "Enable typing the stored password as keystrokes. 0=disable, 1=enable, 2=enable when showing "
     "the logon desktop."},
    {"vwr_desc_passwordkeystrokestime",
     "The number of seconds after connecting during which the stored password may be typed as "
     "keystrokes."},
    {"vwr_desc_quality",
     "The picture quality: Auto, High, Medium, Low or Custom. Auto adapts it to the speed of the "
     "network."},
    {"vwr_desc_scaling",
     "How the remote desktop is scaled: FitAuto, FitAutoAspect, Fit, AspectFit, FitWidth, "
     "FitHeight, a size such as 1280x800, or a percentage such as 50%%"},
    {"vwr_desc_scalingmonitors",
     "The scaling of single remote monitors, as monitor=scaling entries separated by commas."},
    {"vwr_desc_scrollwheelaccel", "How many wheel steps a scroll sends; 1.0 is one step per unit."},
    {"vwr_desc_sendkeyevents", "Send keystrokes to Tolmar Server."},
    {"vwr_desc_sendmediakeys", "Pass media keys like play/pause directly to Tolmar Server."},
    {"vwr_desc_sendpointerevents", "Send mouse movements and clicks to Tolmar Server."},
    {"vwr_desc_sendspecialkeys", "Pass special keys directly to Tolmar Server."},
    {"vwr_desc_sendvolumekeys", "Pass volume up/down/mute keys directly to Tolmar Server."},
    {"vwr_desc_servercuttext", "Accept changes of the remote clipboard from Tolmar Server."},
    {"vwr_desc_username",
     "The user name to authenticate to Tolmar Server with. $USER stands for your login name."},
    {"vwr_desc_verifyid",
     "When to ask before accepting the identity of Tolmar Server: 0=never, 1 to 4=when it cannot "
     "be confirmed, 5=always."},
    {"vwr_desc_warnunencrypted", "Warn before connecting without encryption."},
    {"vwr_enc_always_maximum", "Always maximum"},
    {"vwr_enc_always_maximum_tip", "Support only maximum-strength encryption"},
    {"vwr_enc_always_on", "Always on"},
    {"vwr_enc_always_on_tip", "Do not support unencrypted connections"},
    {"vwr_enc_prefer_off", "Prefer off"},
    {"vwr_enc_prefer_off_tip", "Use an unencrypted connection if possible"},
    {"vwr_enc_prefer_on", "Prefer on"},
    {"vwr_enc_prefer_on_tip", "Use an encrypted connection if possible"},
    {"vwr_enc_server_choose", "Let Tolmar Server choose"},
    {"vwr_enc_server_choose_tip", "Use Tolmar Server's encryption preference"},
    {"vwr_enc_tip_fmt", "%1$S: %2$S"},
    {"vwr_enc_tip_header", "Configure encryption settings:"},
    {"vwr_no_answer", "The computer did not answer."},
    {"vwr_no_connection_method", "No connection method is available for this server."},
    {"vwr_not_responding", "Not responding"},
    {"vwr_protocol_error", "The server sent something this viewer does not understand."},
    {"vwr_viewer_app_name_r", "Tessaly® Rezuroz"},
    {"vwr_viewer_closed", "Tessaly Rezuroz closed the connection."},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"vwr_connection_lost", "A conexão com %1$S foi perdida."},
    {"vwr_desc_bumpscrollspeed",
     "A velocidade de rolagem da exibição quando o ponteiro toca a borda da janela, de 1 a 100."},
    {"vwr_desc_clientcuttext",
     "Enviar as alterações da área de transferência local ao Tolmar Server."},
    {"vwr_desc_enablechat", "Permitir o chat com o usuário do computador remoto."},
    {"vwr_desc_encryption",
     "Criptografia da conexão: Server, AlwaysMaximum, AlwaysOn, PreferOn ou PreferOff."},
    {"vwr_desc_handshaketimeout",
     "Segundos que a conexão pode esperar sem progresso antes de desistir; 0 espera para sempre."},
    {"vwr_desc_idhash", "A assinatura esperada da identidade do Tolmar Server."},
    {"vwr_desc_maxclipboardkeystrokes",
     "O maior texto da área de transferência, em caracteres, colado como pressionamentos de "
     "teclas."},
    {"vwr_desc_notrespondingtimeout",
     "Segundos que um pedido de imagem pode ficar sem resposta antes de a janela mostrar \"Não "
     "está respondendo\"; 0 desativa isso."},
    {"vwr_desc_passwordkeystrokesenable",
     "Ativar a digitação da senha salva como pressionamentos de teclas. 0=desativar, 1=ativar, "
     "2=ativar quando a área de trabalho de logon for exibida."},
    {"vwr_desc_passwordkeystrokestime",
     "O número de segundos após a conexão durante os quais a senha salva pode ser digitada como "
     "pressionamentos de teclas."},
    {"vwr_desc_quality",
     "A qualidade da imagem: Auto, High, Medium, Low ou Custom. Auto a adapta à velocidade da "
     "rede."},
    {"vwr_desc_scaling",
     "Como a área de trabalho remota é dimensionada: FitAuto, FitAutoAspect, Fit, AspectFit, "
     "FitWidth, FitHeight, um tamanho como 1280x800 ou uma porcentagem como 50%%"},
    {"vwr_desc_scalingmonitors",
     "O dimensionamento de monitores remotos individuais, como entradas monitor=dimensionamento "
     "separadas por vírgulas."},
    {"vwr_desc_scrollwheelaccel",
     "Quantos passos da roda um deslocamento envia; 1.0 é um passo por unidade."},
    {"vwr_desc_sendkeyevents", "Enviar pressionamentos de teclas ao Tolmar Server."},
    {"vwr_desc_sendmediakeys",
     "Passar as teclas de mídia como reproduzir/pausar diretamente ao Tolmar Server."},
    {"vwr_desc_sendpointerevents", "Enviar movimentos e cliques do mouse ao Tolmar Server."},
    {"vwr_desc_sendspecialkeys", "Passar as teclas especiais diretamente ao Tolmar Server."},
    {"vwr_desc_sendvolumekeys",
     "Passar as teclas de aumentar/diminuir/silenciar volume diretamente ao Tolmar Server."},
    {"vwr_desc_servercuttext",
     "Aceitar as alterações da área de transferência remota do Tolmar Server."},
    {"vwr_desc_username",
     "O nome de usuário para autenticar no Tolmar Server. $USER representa seu nome de login."},
    {"vwr_desc_verifyid",
     "Quando perguntar antes de aceitar a identidade do Tolmar Server: 0=nunca, 1 a 4=quando não "
     "puder ser confirmada, 5=sempre."},
    {"vwr_desc_warnunencrypted", "Avisar antes de conectar sem criptografia."},
    {"vwr_enc_always_maximum", "Sempre máxima"},
    {"vwr_enc_always_maximum_tip", "Oferecer suporte somente à criptografia de força máxima"},
    {"vwr_enc_always_on", "Sempre ativada"},
    {"vwr_enc_always_on_tip", "Não oferecer suporte a conexões não criptografadas"},
    {"vwr_enc_prefer_off", "Preferir desativada"},
    {"vwr_enc_prefer_off_tip", "Usar uma conexão não criptografada se possível"},
    {"vwr_enc_prefer_on", "Preferir ativada"},
    {"vwr_enc_prefer_on_tip", "Usar uma conexão criptografada se possível"},
    {"vwr_enc_server_choose", "Deixar o Tolmar Server escolher"},
    {"vwr_enc_server_choose_tip", "Usar a preferência de criptografia do Tolmar Server"},
    {"vwr_enc_tip_fmt", "%1$S: %2$S"},
    {"vwr_enc_tip_header", "Configurar a criptografia:"},
    {"vwr_no_answer", "O computador não respondeu."},
    {"vwr_no_connection_method", "Nenhum método de conexão está disponível para este servidor."},
    {"vwr_not_responding", "Não está respondendo"},
    {"vwr_protocol_error", "O servidor enviou algo que este visualizador não entende."},
    {"vwr_viewer_app_name_r", "Tessaly® Rezuroz"},
    {"vwr_viewer_closed", "O Tessaly Rezuroz encerrou a conexão."},
};

constexpr loc::CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

constexpr loc::Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

}  // namespace

void registerMessages() { loc::registerCatalogue(gCount, kCatalogue); }

const loc::Catalogue& catalogue() { return kCatalogue; }

}  // namespace vwr
