#include "print/PrintStrings.h"

namespace print {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"print_c_param_changeserverdefaultprinter",
     "Wenn Drucken aktiviert ist, anfordern, dass der Standarddrucker des Tolmar Server-Computers "
     "auf den Standarddrucker dieses Computers geändert wird."},
    {"print_c_param_enableremoteprinting",
     "Einem verbundenen Benutzer von Tolmar Viewer erlauben, auf einem lokalen Drucker zu drucken, "
     "sofern Tolmar Server diese Funktion bietet."},
    {"print_c_param_scaleprintoutput",
     "Druckausgabe auf das Papierformat des Druckers dieses Computers skalieren."},
    {"print_coptionsprint_default", "Als Standarddrucker auf Tolmar Server festlegen"},
    {"print_coptionsprint_disabled_info",
     "Ihr Drucker wird nicht freigegeben.\n\nDrucken ist nicht verfügbar."},
    {"print_coptionsprint_enabled", "Meinen Standarddrucker freigeben"},
    {"print_coptionsprint_enabled_default_info",
     "Ihr Standarddrucker wird als „%S“ freigegeben.\n\nDieser Drucker wird zum Standarddrucker "
     "des Tolmar Server-Computers, solange Sie verbunden sind."},
    {"print_coptionsprint_enabled_info",
     "Ihr Standarddrucker wird als „%S“ freigegeben.\n\nDer Standarddrucker von Tolmar Server "
     "wird nicht geändert."},
    {"print_coptionsprint_no_default_info",
     "Es gibt keinen Standarddrucker\n\nDrucken ist nur verfügbar, wenn Sie einen Drucker "
     "installieren, bevor Sie sich mit Tolmar Server verbinden."},
    {"print_coptionsprint_title", "Drucken"},
    {"print_coptionsprint_unavailable_cups_info",
     "Drucken ist nicht verfügbar, weil das Drucksystem CUPS auf diesem Computer nicht "
     "installiert ist."},
    {"print_optionsprinting_changedefault", "Änderung des Standarddruckers &zulassen"},
    {"print_optionsprinting_disabled", "Drucken ist global deaktiviert."},
    {"print_optionsprinting_enable_change",
     "Ändern Sie dies auf der Seite „Benutzer & Berechtigungen“"},
    {"print_optionsprinting_enabled", "Drucken ist global aktiviert."},
    {"print_optionsprinting_help_default",
     "Der Standarddrucker dieses Computers wird auf den lokalen Drucker des ersten verbundenen "
     "Benutzers von Tolmar Viewer geändert."},
    {"print_optionsprinting_help_not_default",
     "Der Standarddrucker dieses Computers wird nicht geändert. Verbundene Benutzer von Tolmar "
     "Viewer müssen ihren lokalen Drucker beim Drucken ausdrücklich auswählen."},
    {"print_optionsprinting_title", "Drucken"},
    {"print_param_allow_changedefaultprinter",
     "Wenn Drucken aktiviert ist, den Standarddrucker dieses Computers auf den lokalen Drucker des "
     "ersten verbundenen Benutzers von Tolmar Viewer ändern."},
    {"print_param_enableremoteprinting",
     "Verbundenen Benutzern von Tolmar Viewer erlauben, direkt auf ihren lokalen Druckern zu "
     "drucken."},
    {"print_permission_desc", "Auf einem lokalen Drucker drucken"},
    {"print_printerdriver_event_unavailable_desc",
     "Tolmar Printer Driver muss installiert sein, damit verbundene Benutzer von Tolmar Viewer "
     "drucken können."},
    {"print_printerdriver_event_unavailable_sol",
     "Dieses Problem lässt sich möglicherweise durch eine Neuinstallation von Tolmar Printer "
     "Driver beheben. Wenn diese Meldung weiterhin erscheint, stellen Sie sicher, dass der Dienst "
     "Windows-Druckwarteschlange läuft, oder starten Sie den Computer neu."},
    {"print_printerdriver_event_unavailable_title", "Tolmar Printer Driver ist nicht verfügbar"},
    {"print_printerdriver_install_error",
     "Beim Starten des Tolmar-Installationsprogramms ist ein Fehler aufgetreten. Wenden Sie sich "
     "an den technischen Support von Tessaly."},
    {"print_progressdlg_cancel", "Abbrechen"},
    {"print_progressdlg_text", "Druckauftrag wird übertragen"},
    {"print_progressdlg_title", "Druckfortschritt"},
    {"print_suggested_printer_name", "%1$S über Tolmar von %2$S"},
    {"print_viewer_busy",
     "Ein Druckvorgang läuft. Wenn Sie Tolmar Viewer jetzt schließen, wird er abgebrochen. "
     "Möchten Sie das Programm wirklich beenden?"},
    {"print_viewer_failed", "Drucken fehlgeschlagen: %S"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"print_c_param_changeserverdefaultprinter",
     "Si la impresión está activada, solicitar que la impresora predeterminada del equipo de "
     "Tolmar Server pase a ser la impresora predeterminada de este equipo."},
    {"print_c_param_enableremoteprinting",
     "Permitir que un usuario conectado de Tolmar Viewer imprima en una impresora local, si Tolmar "
     "Server ofrece esta función."},
    {"print_c_param_scaleprintoutput",
     "Ajustar la impresión al tamaño de papel de la impresora de este equipo."},
    {"print_coptionsprint_default", "Convertirla en la impresora predeterminada de Tolmar Server"},
    {"print_coptionsprint_disabled_info",
     "Su impresora no se compartirá.\n\nLa impresión no estará disponible."},
    {"print_coptionsprint_enabled", "Compartir mi impresora predeterminada"},
    {"print_coptionsprint_enabled_default_info",
     "Su impresora predeterminada se compartirá como «%S».\n\nEsta impresora será la impresora "
     "predeterminada del equipo de Tolmar Server mientras esté conectado."},
    {"print_coptionsprint_enabled_info",
     "Su impresora predeterminada se compartirá como «%S».\n\nNo se cambiará la impresora "
     "predeterminada de Tolmar Server."},
    {"print_coptionsprint_no_default_info",
     "No hay ninguna impresora predeterminada\n\nLa impresión no estará disponible a menos que "
     "instale una impresora antes de conectarse a Tolmar Server."},
    {"print_coptionsprint_title", "Impresión"},
    {"print_coptionsprint_unavailable_cups_info",
     "La impresión no está disponible porque el sistema de impresión CUPS no está instalado en "
     "este equipo."},
    {"print_optionsprinting_changedefault", "&Permitir cambiar la impresora predeterminada"},
    {"print_optionsprinting_disabled", "La impresión está desactivada de forma global."},
    {"print_optionsprinting_enable_change", "Cámbielo en la página Usuarios y permisos"},
    {"print_optionsprinting_enabled", "La impresión está activada de forma global."},
    {"print_optionsprinting_help_default",
     "La impresora predeterminada de este equipo pasará a ser la impresora local del primer "
     "usuario de Tolmar Viewer que se conecte."},
    {"print_optionsprinting_help_not_default",
     "No se cambiará la impresora predeterminada de este equipo. Los usuarios conectados de Tolmar "
     "Viewer deben elegir expresamente su impresora local al imprimir."},
    {"print_optionsprinting_title", "Impresión"},
    {"print_param_allow_changedefaultprinter",
     "Si la impresión está activada, cambiar la impresora predeterminada de este equipo a la "
     "impresora local del primer usuario de Tolmar Viewer que se conecte."},
    {"print_param_enableremoteprinting",
     "Permitir que los usuarios conectados de Tolmar Viewer impriman directamente en sus "
     "impresoras locales."},
    {"print_permission_desc", "Imprimir en una impresora local"},
    {"print_printerdriver_event_unavailable_desc",
     "Tolmar Printer Driver debe estar instalado para que los usuarios conectados de Tolmar Viewer "
     "puedan imprimir."},
    {"print_printerdriver_event_unavailable_sol",
     "Puede que este problema se resuelva reinstalando Tolmar Printer Driver. Si este mensaje "
     "persiste, asegúrese de que el servicio Cola de impresión de Windows se esté ejecutando o "
     "reinicie el equipo."},
    {"print_printerdriver_event_unavailable_title", "Tolmar Printer Driver no está disponible"},
    {"print_printerdriver_install_error",
     "Se produjo un error al iniciar el instalador de Tolmar. Póngase en contacto con el soporte "
     "técnico de Tessaly."},
    {"print_progressdlg_cancel", "Cancelar"},
    {"print_progressdlg_text", "Transfiriendo el trabajo de impresión"},
    {"print_progressdlg_title", "Progreso de la impresión"},
    {"print_suggested_printer_name", "%1$S mediante Tolmar desde %2$S"},
    {"print_viewer_busy",
     "Hay una impresión en curso. Si cierra Tolmar Viewer ahora, se cancelará. ¿Seguro que desea "
     "salir?"},
    {"print_viewer_failed", "Error de impresión: %S"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"print_c_param_changeserverdefaultprinter",
     "Si l'impression est activée, demander que l'imprimante par défaut de l'ordinateur Tolmar "
     "Server devienne l'imprimante par défaut de cet ordinateur."},
    {"print_c_param_enableremoteprinting",
     "Autoriser un utilisateur connecté de Tolmar Viewer à imprimer sur une imprimante locale, si "
     "Tolmar Server propose cette fonction."},
    {"print_c_param_scaleprintoutput",
     "Adapter l'impression au format de papier de l'imprimante de cet ordinateur."},
    {"print_coptionsprint_default", "En faire l'imprimante par défaut sur Tolmar Server"},
    {"print_coptionsprint_disabled_info",
     "Votre imprimante ne sera pas partagée.\n\nL'impression ne sera pas disponible."},
    {"print_coptionsprint_enabled", "Partager mon imprimante par défaut"},
    {"print_coptionsprint_enabled_default_info",
     "Votre imprimante par défaut sera partagée sous le nom « %S ».\n\nCette imprimante deviendra "
     "l'imprimante par défaut de l'ordinateur Tolmar Server pendant votre connexion."},
    {"print_coptionsprint_enabled_info",
     "Votre imprimante par défaut sera partagée sous le nom « %S ».\n\nL'imprimante par défaut de "
     "Tolmar Server ne sera pas modifiée."},
    {"print_coptionsprint_no_default_info",
     "Il n'y a pas d'imprimante par défaut\n\nL'impression ne sera disponible que si vous "
     "installez une imprimante avant de vous connecter à Tolmar Server."},
    {"print_coptionsprint_title", "Impression"},
    {"print_coptionsprint_unavailable_cups_info",
     "L'impression n'est pas disponible car le système d'impression CUPS n'est pas installé sur "
     "cet ordinateur."},
    {"print_optionsprinting_changedefault",
     "&Autoriser la modification de l'imprimante par défaut"},
    {"print_optionsprinting_disabled", "L'impression est désactivée globalement."},
    {"print_optionsprinting_enable_change",
     "Modifiez ce réglage sur la page Utilisateurs et autorisations"},
    {"print_optionsprinting_enabled", "L'impression est activée globalement."},
    {"print_optionsprinting_help_default",
     "L'imprimante par défaut de cet ordinateur deviendra l'imprimante locale du premier "
     "utilisateur de Tolmar Viewer qui se connecte."},
    {"print_optionsprinting_help_not_default",
     "L'imprimante par défaut de cet ordinateur ne sera pas modifiée. Les utilisateurs connectés "
     "de Tolmar Viewer doivent choisir explicitement leur imprimante locale au moment "
     "d'imprimer."},
    {"print_optionsprinting_title", "Impression"},
    {"print_param_allow_changedefaultprinter",
     "Si l'impression est activée, remplacer l'imprimante par défaut de cet ordinateur par "
     "l'imprimante locale du premier utilisateur de Tolmar Viewer qui se connecte."},
    {"print_param_enableremoteprinting",
     "Autoriser les utilisateurs connectés de Tolmar Viewer à imprimer directement sur leurs "
     "imprimantes locales."},
    {"print_permission_desc", "Imprimer sur une imprimante locale"},
    {"print_printerdriver_event_unavailable_desc",
     "Tolmar Printer Driver doit être installé pour que les utilisateurs connectés de Tolmar "
     "Viewer puissent imprimer."},
    {"print_printerdriver_event_unavailable_sol",
     "Il est possible de résoudre ce problème en réinstallant Tolmar Printer Driver. Si ce "
     "message persiste, vérifiez que le service Spouleur d'impression de Windows est en cours "
     "d'exécution, ou redémarrez l'ordinateur."},
    {"print_printerdriver_event_unavailable_title", "Tolmar Printer Driver n'est pas disponible"},
    {"print_printerdriver_install_error",
     "Une erreur s'est produite au lancement du programme d'installation de Tolmar. Veuillez "
     "contacter l'assistance technique de Tessaly."},
    {"print_progressdlg_cancel", "Annuler"},
    {"print_progressdlg_text", "Transfert du travail d'impression"},
    {"print_progressdlg_title", "Progression de l'impression"},
    {"print_suggested_printer_name", "%1$S via Tolmar depuis %2$S"},
    {"print_viewer_busy",
     "Une impression est en cours. Si vous fermez Tolmar Viewer maintenant, elle sera annulée. "
     "Voulez-vous vraiment quitter ?"},
    {"print_viewer_failed", "Échec de l'impression : %S"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"print_c_param_changeserverdefaultprinter",
     "If printing is enabled, request to change the Tolmar Server computer's default printer to "
     "the default printer of this computer."},
    {"print_c_param_enableremoteprinting",
     "Allow a connected Tolmar Viewer user to print to a local printer, if Tolmar Server provides "
     "this feature."},
    {"print_c_param_scaleprintoutput",
     "Scale print output to the paper size of this computer's printer."},
    {"print_coptionsprint_default", "Make it the default printer on Tolmar Server"},
    {"print_coptionsprint_disabled_info",
     "Your printer will not be shared.\n\nPrinting will not be available."},
    {"print_coptionsprint_enabled", "Share my default printer"},
    {"print_coptionsprint_enabled_default_info",
     "Your default printer will be shared as '%S'.\n\nThis printer will be made the Tolmar Server "
     "computer's default printer while you are connected."},
    {"print_coptionsprint_enabled_info",
     "Your default printer will be shared as '%S'.\n\nThe Tolmar Server's default printer will "
     "not be changed."},
    {"print_coptionsprint_no_default_info",
     "There is no default printer\n\nPrinting will not be available unless you install a printer "
     "before you connect to Tolmar Server."},
    {"print_coptionsprint_title", "Printing"},
    {"print_coptionsprint_unavailable_cups_info",
     "Printing is not available because the CUPS print system is not installed on this "
     "computer."},
    {"print_optionsprinting_changedefault", "&Allow the default printer to be changed"},
    {"print_optionsprinting_disabled", "Printing is globally disabled."},
    {"print_optionsprinting_enable_change", "Change this on the Users & Permissions page"},
    {"print_optionsprinting_enabled", "Printing is globally enabled."},
    {"print_optionsprinting_help_default",
     "This computer's default printer will be changed to the local printer of the first Tolmar "
     "Viewer user who connects."},
    {"print_optionsprinting_help_not_default",
     "This computer's default printer will not be changed. Connected Tolmar Viewer users must "
     "explicitly select their local printer at print time."},
    {"print_optionsprinting_title", "Printing"},
    {"print_param_allow_changedefaultprinter",
     "If printing is enabled, change this computer's default printer to the local printer of the "
     "first Tolmar Viewer user who connects."},
    {"print_param_enableremoteprinting",
     "Allow connected Tolmar Viewer users to print directly to their local printers."},
    {"print_permission_desc", "Print to a local printer"},
    {"print_printerdriver_event_unavailable_desc",
     "Tolmar Printer Driver must be installed in order that connected Tolmar Viewer users can "
     "print."},
    {"print_printerdriver_event_unavailable_sol",
     "It may be possible to resolve this issue by re-installing Tolmar Printer Driver. If this "
     "message persists, ensure the Windows Print Spooler service is running, or reboot the "
     "computer."},
    {"print_printerdriver_event_unavailable_title", "Tolmar Printer Driver is not available"},
    {"print_printerdriver_install_error",
     "An error occurred launching the Tolmar installer. Please contact Tessaly Technical Support "
     "for assistance."},
    {"print_progressdlg_cancel", "Cancel"},
    {"print_progressdlg_text", "Transferring Print Job"},
    {"print_progressdlg_title", "Print Progress"},
    {"print_suggested_printer_name", "%1$S via Tolmar from %2$S"},
    {"print_viewer_busy",
     "A print operation is in progress. If you close Tolmar Viewer now, it will be cancelled. Are "
     "you sure you want to quit?"},
    {"print_viewer_failed", "Printing failed: %S"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"print_c_param_changeserverdefaultprinter",
     "Se a impressão estiver ativada, solicitar que a impressora padrão do computador do Tolmar "
     "Server passe a ser a impressora padrão deste computador."},
    {"print_c_param_enableremoteprinting",
     "Permitir que um usuário conectado do Tolmar Viewer imprima em uma impressora local, se o "
     "Tolmar Server oferecer este recurso."},
    {"print_c_param_scaleprintoutput",
     "Ajustar a impressão ao tamanho de papel da impressora deste computador."},
    {"print_coptionsprint_default", "Torná-la a impressora padrão no Tolmar Server"},
    {"print_coptionsprint_disabled_info",
     "Sua impressora não será compartilhada.\n\nA impressão não estará disponível."},
    {"print_coptionsprint_enabled", "Compartilhar minha impressora padrão"},
    {"print_coptionsprint_enabled_default_info",
     "Sua impressora padrão será compartilhada como '%S'.\n\nEsta impressora será a impressora "
     "padrão do computador do Tolmar Server enquanto você estiver conectado."},
    {"print_coptionsprint_enabled_info",
     "Sua impressora padrão será compartilhada como '%S'.\n\nA impressora padrão do Tolmar Server "
     "não será alterada."},
    {"print_coptionsprint_no_default_info",
     "Não há impressora padrão\n\nA impressão não estará disponível a menos que você instale uma "
     "impressora antes de se conectar ao Tolmar Server."},
    {"print_coptionsprint_title", "Impressão"},
    {"print_coptionsprint_unavailable_cups_info",
     "A impressão não está disponível porque o sistema de impressão CUPS não está instalado neste "
     "computador."},
    {"print_optionsprinting_changedefault", "&Permitir que a impressora padrão seja alterada"},
    {"print_optionsprinting_disabled", "A impressão está desativada globalmente."},
    {"print_optionsprinting_enable_change", "Altere isto na página Usuários e permissões"},
    {"print_optionsprinting_enabled", "A impressão está ativada globalmente."},
    {"print_optionsprinting_help_default",
     "A impressora padrão deste computador passará a ser a impressora local do primeiro usuário "
     "do Tolmar Viewer que se conectar."},
    {"print_optionsprinting_help_not_default",
     "A impressora padrão deste computador não será alterada. Os usuários conectados do Tolmar "
     "Viewer devem escolher explicitamente sua impressora local ao imprimir."},
    {"print_optionsprinting_title", "Impressão"},
    {"print_param_allow_changedefaultprinter",
     "Se a impressão estiver ativada, alterar a impressora padrão deste computador para a "
     "impressora local do primeiro usuário do Tolmar Viewer que se conectar."},
    {"print_param_enableremoteprinting",
     "Permitir que os usuários conectados do Tolmar Viewer imprimam diretamente em suas "
     "impressoras locais."},
    {"print_permission_desc", "Imprimir em uma impressora local"},
    {"print_printerdriver_event_unavailable_desc",
     "O Tolmar Printer Driver deve estar instalado para que os usuários conectados do Tolmar "
     "Viewer possam imprimir."},
    {"print_printerdriver_event_unavailable_sol",
     "Talvez seja possível resolver este problema reinstalando o Tolmar Printer Driver. Se esta "
     "mensagem persistir, verifique se o serviço Spooler de Impressão do Windows está em execução "
     "ou reinicie o computador."},
    {"print_printerdriver_event_unavailable_title", "O Tolmar Printer Driver não está disponível"},
    {"print_printerdriver_install_error",
     "Ocorreu um erro ao iniciar o instalador do Tolmar. Entre em contato com o suporte técnico da "
     "Tessaly."},
    {"print_progressdlg_cancel", "Cancelar"},
    {"print_progressdlg_text", "Transferindo trabalho de impressão"},
    {"print_progressdlg_title", "Progresso da impressão"},
    {"print_suggested_printer_name", "%1$S via Tolmar de %2$S"},
    {"print_viewer_busy",
     "Há uma impressão em andamento. Se você fechar o Tolmar Viewer agora, ela será cancelada. "
     "Tem certeza de que deseja sair?"},
    {"print_viewer_failed", "Falha na impressão: %S"},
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

}  // namespace print
