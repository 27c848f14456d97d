#include "chat/ChatStrings.h"

namespace chat {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"chat_app_name_r", "Tessaly® Rezuroz Chat"},
    {"chat_cchatgui_header",
     "Geben Sie unten Text ein, um mit der Person am Host-Computer oder mit anderen darüber "
     "Tolmar verbundenen Personen zu chatten."},
    {"chat_cchatgui_send", "Senden"},
    {"chat_cfeaturechat_param_enable",
     "Einem verbundenen Benutzer von Tolmar Viewer das Chatten erlauben, sofern Tolmar Server "
     "diese Funktion bietet."},
    {"chat_chatrender_unknown_remote_user", "Tolmar Viewer"},
    {"chat_chatwindowimpl_local_format", "%S (lokal)"},
    {"chat_chatwindowimpl_menu_options", "&Optionen..."},
    {"chat_chatwindowimpl_menu_tools", "E&xtras"},
    {"chat_chatwindowimpl_title", "Tolmar Server - Chat"},
    {"chat_cmodulechat_f8menu", "Ch&at..."},
    {"chat_cmodulechat_ti", "Chat"},
    {"chat_optionsdlg_days", "Tage"},
    {"chat_optionsdlg_file_filter", "XML-Dateien"},
    {"chat_optionsdlg_history", "Chatverlauf"},
    {"chat_optionsdlg_keep_history", "Aufzubewahrender Verlauf:"},
    {"chat_optionsdlg_log_browse", "&Durchsuchen..."},
    {"chat_optionsdlg_log_browse_title", "Protokoll speichern unter"},
    {"chat_optionsdlg_log_file", "Protokolldatei:"},
    {"chat_optionsdlg_log_history", "Chatverlauf &protokollieren"},
    {"chat_optionsdlg_messages", "Nachrichten"},
    {"chat_optionsdlg_title", "Tessaly Server - Chatoptionen"},
    {"chat_param_enable", "Verbundenen Benutzern von Tolmar Viewer das Chatten erlauben."},
    {"chat_permission_desc", "Mit anderen Benutzern chatten"},
    {"chat_suimodulechat_mi", "Chat..."},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"chat_app_name_r", "Chat de Tessaly® Rezuroz"},
    {"chat_cchatgui_header",
     "Escriba a continuación para chatear con la persona del equipo host o con otras personas "
     "conectadas a él mediante Tolmar."},
    {"chat_cchatgui_send", "Enviar"},
    {"chat_cfeaturechat_param_enable",
     "Permitir que un usuario conectado de Tolmar Viewer chatee, si Tolmar Server ofrece esta "
     "función."},
    {"chat_chatrender_unknown_remote_user", "Tolmar Viewer"},
    {"chat_chatwindowimpl_local_format", "%S (local)"},
    {"chat_chatwindowimpl_menu_options", "&Opciones..."},
    {"chat_chatwindowimpl_menu_tools", "&Herramientas"},
    {"chat_chatwindowimpl_title", "Tolmar Server - Chat"},
    {"chat_cmodulechat_f8menu", "Ch&at..."},
    {"chat_cmodulechat_ti", "Chat"},
    {"chat_optionsdlg_days", "días"},
    {"chat_optionsdlg_file_filter", "Archivos XML"},
    {"chat_optionsdlg_history", "Historial del chat"},
    {"chat_optionsdlg_keep_history", "Historial que se conservará:"},
    {"chat_optionsdlg_log_browse", "&Examinar..."},
    {"chat_optionsdlg_log_browse_title", "Guardar registro en"},
    {"chat_optionsdlg_log_file", "Archivo de registro:"},
    {"chat_optionsdlg_log_history", "&Registrar el historial del chat"},
    {"chat_optionsdlg_messages", "mensajes"},
    {"chat_optionsdlg_title", "Tessaly Server - Opciones de chat"},
    {"chat_param_enable", "Permitir que los usuarios conectados de Tolmar Viewer chateen."},
    {"chat_permission_desc", "Chatear con otros usuarios"},
    {"chat_suimodulechat_mi", "Chat..."},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"chat_app_name_r", "Chat Tessaly® Rezuroz"},
    {"chat_cchatgui_header",
     "Tapez ci-dessous pour discuter avec la personne qui se trouve devant l'ordinateur hôte "
     "ou avec d'autres personnes qui y sont connectées via Tolmar."},
    {"chat_cchatgui_send", "Envoyer"},
    {"chat_cfeaturechat_param_enable",
     "Autoriser un utilisateur connecté de Tolmar Viewer à discuter, si Tolmar Server offre "
     "cette fonctionnalité."},
    {"chat_chatrender_unknown_remote_user", "Tolmar Viewer"},
    {"chat_chatwindowimpl_local_format", "%S (local)"},
    {"chat_chatwindowimpl_menu_options", "&Options..."},
    {"chat_chatwindowimpl_menu_tools", "&Outils"},
    {"chat_chatwindowimpl_title", "Tolmar Server - Chat"},
    {"chat_cmodulechat_f8menu", "Discussi&on..."},
    {"chat_cmodulechat_ti", "Discussion"},
    {"chat_optionsdlg_days", "jours"},
    {"chat_optionsdlg_file_filter", "Fichiers XML"},
    {"chat_optionsdlg_history", "Historique des discussions"},
    {"chat_optionsdlg_keep_history", "Historique à conserver :"},
    {"chat_optionsdlg_log_browse", "&Parcourir..."},
    {"chat_optionsdlg_log_browse_title", "Enregistrer le journal dans"},
    {"chat_optionsdlg_log_file", "Fichier journal :"},
    {"chat_optionsdlg_log_history", "&Journaliser l'historique des discussions"},
    {"chat_optionsdlg_messages", "messages"},
    {"chat_optionsdlg_title", "Tessaly Server - Options de discussion"},
    {"chat_param_enable", "Autoriser les utilisateurs connectés de Tolmar Viewer à discuter."},
    {"chat_permission_desc", "Discuter avec d'autres utilisateurs"},
    {"chat_suimodulechat_mi", "Discussion..."},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"chat_app_name_r", "Tessaly® Rezuroz Chat"},
    {"chat_cchatgui_header",
     "Type below to chat with the person at the host computer or with other people connected "
     "to it via Tolmar."},
    {"chat_cchatgui_send", "Send"},
    {"chat_cfeaturechat_param_enable",
     "Allow a connected Tolmar Viewer user to chat, if Tolmar Server provides this feature."},
    {"chat_chatrender_unknown_remote_user", "Tolmar Viewer"},
    {"chat_chatwindowimpl_local_format", "%S (Local)"},
    {"chat_chatwindowimpl_menu_options", "&Options..."},
    {"chat_chatwindowimpl_menu_tools", "&Tools"},
    {"chat_chatwindowimpl_title", "Tolmar Server - Chat"},
    {"chat_cmodulechat_f8menu", "Ch&at..."},
    {"chat_cmodulechat_ti", "Chat"},
    {"chat_optionsdlg_days", "days"},
    {"chat_optionsdlg_file_filter", "XML files"},
    {"chat_optionsdlg_history", "Chat history"},
    {"chat_optionsdlg_keep_history", "History to keep:"},
    {"chat_optionsdlg_log_browse", "&Browse..."},
    {"chat_optionsdlg_log_browse_title", "Save log to"},
    {"chat_optionsdlg_log_file", "Log file:"},
    {"chat_optionsdlg_log_history", "&Log chat history"},
    {"chat_optionsdlg_messages", "messages"},
    {"chat_optionsdlg_title", "Tessaly Server - Chat options"},
    {"chat_param_enable", "Allow connected Tolmar Viewer users to chat."},
    {"chat_permission_desc", "Chat with other users"},
    {"chat_suimodulechat_mi", "Chat..."},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"chat_app_name_r", "Chat do Tessaly® Rezuroz"},
    {"chat_cchatgui_header",
     "Digite abaixo para conversar com a pessoa no computador host ou com outras pessoas "
     "conectadas a ele pelo Tolmar."},
    {"chat_cchatgui_send", "Enviar"},
    {"chat_cfeaturechat_param_enable",
     "Permitir que um usuário conectado do Tolmar Viewer converse por chat, se o Tolmar "
     "Server oferecer esse recurso."},
    {"chat_chatrender_unknown_remote_user", "Tolmar Viewer"},
    {"chat_chatwindowimpl_local_format", "%S (local)"},
    {"chat_chatwindowimpl_menu_options", "&Opções..."},
    {"chat_chatwindowimpl_menu_tools", "&Ferramentas"},
    {"chat_chatwindowimpl_title", "Tolmar Server - Chat"},
    {"chat_cmodulechat_f8menu", "Ch&at..."},
    {"chat_cmodulechat_ti", "Chat"},
    {"chat_optionsdlg_days", "dias"},
    {"chat_optionsdlg_file_filter", "Arquivos XML"},
    {"chat_optionsdlg_history", "Histórico do chat"},
    {"chat_optionsdlg_keep_history", "Histórico a manter:"},
    {"chat_optionsdlg_log_browse", "&Procurar..."},
    {"chat_optionsdlg_log_browse_title", "Salvar log em"},
    {"chat_optionsdlg_log_file", "Arquivo de log:"},
    {"chat_optionsdlg_log_history", "&Registrar o histórico do chat"},
    {"chat_optionsdlg_messages", "mensagens"},
    {"chat_optionsdlg_title", "Tessaly Server - Opções de chat"},
    {"chat_param_enable", "Permitir que usuários conectados do Tolmar Viewer conversem por chat."},
    {"chat_permission_desc", "Conversar com outros usuários"},
    {"chat_suimodulechat_mi", "Chat..."},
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

}  // namespace chat
