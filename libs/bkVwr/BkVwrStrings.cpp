#include "bkVwr/BkVwrStrings.h"

namespace bkVwr {

namespace {

RegisterMessages gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"bkVwr_audit_server_technician_reconnected", "Techniker erneut verbunden"},
    {"bkVwr_audit_technician_reconnected", "Techniker erneut verbunden"},
    {"bkVwr_connectingdlg_cancel", "Abbrechen"},
    {"bkVwr_connectingdlg_download_html_fmt", "Download-URL: <b>%S</b>"},
    {"bkVwr_connectingdlg_instr_head", "Schritte zum Verbinden"},
    {"bkVwr_connectingdlg_instr_step1", "Bitten Sie den Endbenutzer, die Download-URL aufzurufen"},
    {"bkVwr_connectingdlg_instr_step2",
     "Bitten Sie den Endbenutzer, die Einmal-App herunterzuladen"},
    {"bkVwr_connectingdlg_instr_step3",
     "Lesen Sie dem Endbenutzer den 9-stelligen Sitzungscode vor"},
    {"bkVwr_connectingdlg_instr_step4",
     "Warten Sie, bis der Endbenutzer den Sitzungscode eingibt und sich verbindet"},
    {"bkVwr_connectingdlg_waiting_for_code", "Warten auf Code..."},
    {"bkVwr_error_encryption",
     "Die gewählte Verschlüsselungseinstellung wird von diesem Team nicht unterstützt."},
    {"bkVwr_error_not_technician", "Sie müssen ein benannter Techniker dieses Teams sein."},
    {"bkVwr_error_server_reconnect", "Der Server verbindet sich erneut mit der Sitzung"},
    {"bkVwr_error_time_out_on_join",
     "Zeitüberschreitung beim Warten auf den Beitritt der Gegenseite"},
    {"bkVwr_error_time_out_on_rejoin",
     "Zeitüberschreitung beim Warten auf den erneuten Beitritt der Gegenseite"},
    {"teams_dlg_bold_blurb", "Wählen Sie das Team, dem diese Sitzung zugeordnet werden soll."},
    {"teams_dlg_lower_blurb", "So wird der Sitzungsverlauf online korrekt aktualisiert."},
    {"teams_dlg_title", "Team auswählen"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"bkVwr_audit_server_technician_reconnected", "Technician reconnected"},
    {"bkVwr_audit_technician_reconnected", "Technician reconnected"},
    {"bkVwr_connectingdlg_cancel", "Cancel"},
    {"bkVwr_connectingdlg_download_html_fmt", "Download URL: <b>%S</b>"},
    {"bkVwr_connectingdlg_instr_head", "Steps to connect"},
    {"bkVwr_connectingdlg_instr_step1", "Ask the end user to navigate to the download URL"},
    {"bkVwr_connectingdlg_instr_step2", "Ask the end user to download the disposable app"},
    {"bkVwr_connectingdlg_instr_step3", "Read out the 9 digit session code to the end user"},
    {"bkVwr_connectingdlg_instr_step4",
     "Wait for the end user to enter the session code and connect"},
    {"bkVwr_connectingdlg_waiting_for_code", "Waiting for code..."},
    {"bkVwr_error_encryption", "Your chosen encryption setting is not supported by this team."},
    {"bkVwr_error_not_technician", "You must be a named technician for this team."},
    {"bkVwr_error_server_reconnect", "The server is reconnecting to the session"},
    {"bkVwr_error_time_out_on_join", "Timed out waiting for peer to join"},
    {"bkVwr_error_time_out_on_rejoin", "Timed out waiting for peer to rejoin"},
    {"teams_dlg_bold_blurb", "Choose the team you wish this session to be associated with."},
    {"teams_dlg_lower_blurb", "This ensures the session history is updated correctly online."},
    {"teams_dlg_title", "Choose a team"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"bkVwr_audit_server_technician_reconnected", "El técnico se ha vuelto a conectar"},
    {"bkVwr_audit_technician_reconnected", "El técnico se ha vuelto a conectar"},
    {"bkVwr_connectingdlg_cancel", "Cancelar"},
    {"bkVwr_connectingdlg_download_html_fmt", "URL de descarga: <b>%S</b>"},
    {"bkVwr_connectingdlg_instr_head", "Pasos para conectarse"},
    {"bkVwr_connectingdlg_instr_step1", "Pida al usuario final que vaya a la URL de descarga"},
    {"bkVwr_connectingdlg_instr_step2",
     "Pida al usuario final que descargue la aplicación desechable"},
    {"bkVwr_connectingdlg_instr_step3",
     "Lea en voz alta al usuario final el código de sesión de 9 dígitos"},
    {"bkVwr_connectingdlg_instr_step4",
     "Espere a que el usuario final introduzca el código de sesión y se conecte"},
    {"bkVwr_connectingdlg_waiting_for_code", "Esperando el código..."},
    {"bkVwr_error_encryption", "Este equipo no admite la configuración de cifrado elegida."},
    {"bkVwr_error_not_technician", "Debe ser un técnico designado de este equipo."},
    {"bkVwr_error_server_reconnect", "El servidor se está volviendo a conectar a la sesión"},
    {"bkVwr_error_time_out_on_join",
     "Se agotó el tiempo de espera para que el otro extremo se una"},
    {"bkVwr_error_time_out_on_rejoin",
     "Se agotó el tiempo de espera para que el otro extremo vuelva a unirse"},
    {"teams_dlg_bold_blurb", "Elija el equipo al que desea asociar esta sesión."},
    {"teams_dlg_lower_blurb", "Así el historial de sesiones se actualiza correctamente en línea."},
    {"teams_dlg_title", "Elegir un equipo"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"bkVwr_audit_server_technician_reconnected", "Technicien reconnecté"},
    {"bkVwr_audit_technician_reconnected", "Technicien reconnecté"},
    {"bkVwr_connectingdlg_cancel", "Annuler"},
    {"bkVwr_connectingdlg_download_html_fmt", "URL de téléchargement : <b>%S</b>"},
    {"bkVwr_connectingdlg_instr_head", "Étapes de connexion"},
    {"bkVwr_connectingdlg_instr_step1",
     "Demandez à l'utilisateur final d'ouvrir l'URL de téléchargement"},
    {"bkVwr_connectingdlg_instr_step2",
     "Demandez à l'utilisateur final de télécharger l'application jetable"},
    {"bkVwr_connectingdlg_instr_step3",
     "Lisez le code de session à 9 chiffres à l'utilisateur final"},
    {"bkVwr_connectingdlg_instr_step4",
     "Attendez que l'utilisateur final saisisse le code de session et se connecte"},
    {"bkVwr_connectingdlg_waiting_for_code", "En attente du code..."},
    {"bkVwr_error_encryption",
     "Le paramètre de chiffrement choisi n'est pas pris en charge par cette équipe."},
    {"bkVwr_error_not_technician", "Vous devez être un technicien nommé de cette équipe."},
    {"bkVwr_error_server_reconnect", "Le serveur se reconnecte à la session"},
    {"bkVwr_error_time_out_on_join", "Délai dépassé en attendant que le correspondant rejoigne"},
    {"bkVwr_error_time_out_on_rejoin",
     "Délai dépassé en attendant que le correspondant rejoigne à nouveau"},
    {"teams_dlg_bold_blurb", "Choisissez l'équipe à laquelle associer cette session."},
    {"teams_dlg_lower_blurb",
     "Ainsi, l'historique des sessions est correctement mis à jour en ligne."},
    {"teams_dlg_title", "Choisir une équipe"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"bkVwr_audit_server_technician_reconnected", "Técnico reconectado"},
    {"bkVwr_audit_technician_reconnected", "Técnico reconectado"},
    {"bkVwr_connectingdlg_cancel", "Cancelar"},
    {"bkVwr_connectingdlg_download_html_fmt", "URL de download: <b>%S</b>"},
    {"bkVwr_connectingdlg_instr_head", "Passos para conectar"},
    {"bkVwr_connectingdlg_instr_step1", "Peça ao usuário final para acessar a URL de download"},
    {"bkVwr_connectingdlg_instr_step2",
     "Peça ao usuário final para baixar o aplicativo descartável"},
    {"bkVwr_connectingdlg_instr_step3",
     "Leia para o usuário final o código de sessão de 9 dígitos"},
    {"bkVwr_connectingdlg_instr_step4",
     "Aguarde o usuário final digitar o código de sessão e se conectar"},
    {"bkVwr_connectingdlg_waiting_for_code", "Aguardando o código..."},
    {"bkVwr_error_encryption",
     "A configuração de criptografia escolhida não é compatível com esta equipe."},
    {"bkVwr_error_not_technician", "Você precisa ser um técnico nomeado desta equipe."},
    {"bkVwr_error_server_reconnect", "O servidor está se reconectando à sessão"},
    {"bkVwr_error_time_out_on_join", "Tempo esgotado aguardando a entrada do par"},
    {"bkVwr_error_time_out_on_rejoin", "Tempo esgotado aguardando o par entrar novamente"},
    {"teams_dlg_bold_blurb", "Escolha a equipe à qual deseja associar esta sessão."},
    {"teams_dlg_lower_blurb",
     "Isso garante que o histórico da sessão seja atualizado corretamente online."},
    {"teams_dlg_title", "Escolher uma equipe"},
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

}  // namespace bkVwr
