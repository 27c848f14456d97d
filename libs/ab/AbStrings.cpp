#include "ab/AbStrings.h"

namespace ab {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"ab_details_list_labels", "Labels"},
    {"ab_details_list_last_connected", "Zuletzt verbunden"},
    {"ab_details_list_last_seen", "Online/Offline seit"},
    {"ab_details_list_name", "Name"},
    {"ab_filter_addrbook", "Adressbuch"},
    {"ab_filter_menu_delete", "Label löschen"},
    {"ab_filter_menu_edit", "Label bearbeiten..."},
    {"ab_filter_menu_new", "Neues Label..."},
    {"ab_list_delete_conn_msg", "Möchten Sie die Verbindung wirklich löschen?"},
    {"ab_list_delete_conn_title", "Verbindung löschen"},
    {"ab_list_empty_ab_signed_in",
     "Installieren Sie Tolmar Server auf Computern, damit sie automatisch als Teil Ihres "
     "Teams angezeigt werden."},
    {"ab_list_empty_entries_for_servers",
     "Melden Sie sich bei Ihrem Tessaly-Konto an, um Teamcomputer automatisch zu erkennen."},
    {"ab_list_empty_labels_instruction",
     "Ziehen Sie einen Computer aus Ihrem Adressbuch auf dieses Label."},
    {"ab_list_empty_online_status", "Keine Computer entsprechen dem aktuellen Filter."},
    {"ab_list_empty_sign_in_to",
     "Alternativ können Sie die IP-Adresse oder den Hostnamen von Tolmar Server in die "
     "Suchleiste eingeben, um eine direkte Verbindung herzustellen."},
    {"ab_list_empty_to_connect", "Ihr Adressbuch enthält zurzeit keine Computer."},
    {"ab_list_empty_to_group", "Diese Gruppe enthält zurzeit keine Computer."},
    {"ab_list_empty_to_label", "Keinem Computer ist dieses Label zugewiesen."},
    {"ab_list_empty_to_team", "Dieses Team enthält zurzeit keine Computer."},
    {"ab_list_incomplete",
     "Weitere Einträge finden Sie, indem Sie nach dem Namen von Tolmar Server suchen."},
    {"ab_list_menu_connect", "&Rezuroz"},
    {"ab_list_menu_delete", "&Löschen"},
    {"ab_list_menu_details_view", "Details"},
    {"ab_list_menu_duplicate", "&Duplizieren"},
    {"ab_list_menu_icon_view", "Symbole"},
    {"ab_list_menu_props", "E&igenschaften..."},
    {"ab_list_menu_rename", "&Umbenennen"},
    {"ab_m2fa_placeholder_desc",
     "Sie müssen die Bestätigung in zwei Schritten für Ihr Tessaly-Konto aktivieren und sich "
     "erneut anmelden, um auf die Computer dieses Teams zuzugreifen."},
    {"ab_m2fa_placeholder_link", "So aktivieren Sie die Bestätigung in zwei Schritten"},
    {"ab_m2fa_placeholder_title", "Bestätigung in zwei Schritten erforderlich"},
    {"ab_m2fa_sidebar_warning_tooltip",
     "Sie müssen die Bestätigung in zwei Schritten für Ihr Tessaly-Konto aktivieren und sich "
     "erneut anmelden, um auf die Computer dieses Teams zuzugreifen."},
    {"ab_offlineteams_param",
     "Ordner für Offline-Teamcomputer, durch Kommas getrennt. Verwenden Sie die "
     "URL-Prozentkodierung %%2C für ein Komma und %%25 für ein Prozentzeichen"},
    {"ab_offlineteams_team", "Offline-Team:"},
    {"ab_psl_passwordmastertimeout",
     "Die Zeit in Sekunden, für die das Masterkennwort zwischengespeichert wird."},
    {"ab_psm_keychainlocked", "Der Schlüsselbund ist gesperrt."},
    {"ab_psm_passwordkeychain",
     "Name oder Pfad des Schlüsselbunds zum Schutz gespeicherter Kennwörter oder leer, um den "
     "Standardschlüsselbund zu verwenden."},
    {"ab_restricted_placeholder_desc", "Der Zugriff auf dieses Team wird verweigert."},
    {"ab_restricted_placeholder_link", "Konto online verwalten"},
    {"ab_restricted_placeholder_title", "Zugriff verweigert"},
    {"ab_sbox_connect_to", "Rezuroz mit Adresse oder Hostname „%S“"},
    {"ab_sbox_placeholder", "Tolmar Server-Adresse eingeben oder suchen"},
    {"ab_signin_accept_terms",
     "Ihr Tessaly-Konto muss die Nutzungsbedingungen akzeptieren. Melden Sie sich im "
     "Browser beim Kontoportal an, akzeptieren Sie dort die Bedingungen und melden "
     "Sie sich dann hier erneut an."},
    {"ab_unknown_restriction_sidebar_warning_tooltip",
     "Der Zugriff auf dieses Team wird verweigert. Sie können den Zugriff online "
     "konfigurieren."},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"ab_details_list_labels", "Etiquetas"},
    {"ab_details_list_last_connected", "Última conexión"},
    {"ab_details_list_last_seen", "En línea/Sin conexión desde"},
    {"ab_details_list_name", "Nombre"},
    {"ab_filter_addrbook", "Libreta de direcciones"},
    {"ab_filter_menu_delete", "Eliminar etiqueta"},
    {"ab_filter_menu_edit", "Editar etiqueta..."},
    {"ab_filter_menu_new", "Nueva etiqueta..."},
    {"ab_list_delete_conn_msg", "¿Seguro que desea eliminar la conexión?"},
    {"ab_list_delete_conn_title", "Eliminar conexión"},
    {"ab_list_empty_ab_signed_in",
     "Instale Tolmar Server en los equipos para que aparezcan automáticamente como parte de "
     "su equipo."},
    {"ab_list_empty_entries_for_servers",
     "Inicie sesión en su cuenta de Tessaly para descubrir automáticamente los equipos del "
     "equipo de trabajo."},
    {"ab_list_empty_labels_instruction",
     "Arrastre un equipo desde la libreta de direcciones y suéltelo en esta etiqueta."},
    {"ab_list_empty_online_status", "No hay ningún equipo que coincida con el filtro actual."},
    {"ab_list_empty_sign_in_to",
     "También puede escribir la dirección IP o el nombre de host de Tolmar Server en la barra "
     "de búsqueda para conectarse directamente."},
    {"ab_list_empty_to_connect", "Actualmente no hay ningún equipo en su libreta de direcciones."},
    {"ab_list_empty_to_group", "Actualmente no hay ningún equipo en este grupo."},
    {"ab_list_empty_to_label", "Ningún equipo tiene aplicada esta etiqueta."},
    {"ab_list_empty_to_team", "Actualmente no hay ningún equipo en este equipo de trabajo."},
    {"ab_list_incomplete", "Hay más entradas disponibles si busca el nombre de Tolmar Server."},
    {"ab_list_menu_connect", "&Rezuroz"},
    {"ab_list_menu_delete", "&Eliminar"},
    {"ab_list_menu_details_view", "Detalles"},
    {"ab_list_menu_duplicate", "&Duplicar"},
    {"ab_list_menu_icon_view", "Iconos"},
    {"ab_list_menu_props", "&Propiedades..."},
    {"ab_list_menu_rename", "Cam&biar nombre"},
    {"ab_m2fa_placeholder_desc",
     "Debe activar la verificación en dos pasos en su cuenta de Tessaly y volver a iniciar "
     "sesión para acceder a los equipos de este equipo de trabajo."},
    {"ab_m2fa_placeholder_link", "Cómo activar la verificación en dos pasos"},
    {"ab_m2fa_placeholder_title", "Se requiere verificación en dos pasos"},
    {"ab_m2fa_sidebar_warning_tooltip",
     "Debe activar la verificación en dos pasos en su cuenta de Tessaly y volver a iniciar "
     "sesión para acceder a los equipos de este equipo de trabajo."},
    {"ab_offlineteams_param",
     "Carpetas para los equipos de trabajo sin conexión, separadas por comas. Use la "
     "codificación porcentual de URL %%2C y %%25 para una coma y un signo de porcentaje "
     "literales, respectivamente"},
    {"ab_offlineteams_team", "Equipo de trabajo sin conexión:"},
    {"ab_psl_passwordmastertimeout",
     "Tiempo en segundos durante el que se guarda en caché la contraseña maestra."},
    {"ab_psm_keychainlocked", "El llavero está bloqueado."},
    {"ab_psm_passwordkeychain",
     "Nombre o ruta del llavero que se usará para proteger las contraseñas guardadas, o vacío "
     "para usar el llavero predeterminado."},
    {"ab_restricted_placeholder_desc", "Se ha denegado el acceso a este equipo de trabajo."},
    {"ab_restricted_placeholder_link", "Administrar la cuenta en línea"},
    {"ab_restricted_placeholder_title", "Acceso denegado"},
    {"ab_sbox_connect_to", "Rezuroz con la dirección o el nombre de host \"%S\""},
    {"ab_sbox_placeholder", "Escriba una dirección de Tolmar Server o busque"},
    {"ab_signin_accept_terms",
     "Su cuenta de Tessaly debe aceptar los términos de uso. Inicie sesión en el "
     "portal de la cuenta desde el navegador, acepte allí los términos y vuelva a "
     "iniciar sesión aquí."},
    {"ab_unknown_restriction_sidebar_warning_tooltip",
     "Se ha denegado el acceso a este equipo de trabajo. Puede configurar el acceso en línea."},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"ab_details_list_labels", "Libellés"},
    {"ab_details_list_last_connected", "Dernière connexion"},
    {"ab_details_list_last_seen", "En ligne/Hors ligne depuis"},
    {"ab_details_list_name", "Nom"},
    {"ab_filter_addrbook", "Carnet d'adresses"},
    {"ab_filter_menu_delete", "Supprimer le libellé"},
    {"ab_filter_menu_edit", "Modifier le libellé..."},
    {"ab_filter_menu_new", "Nouveau libellé..."},
    {"ab_list_delete_conn_msg", "Voulez-vous vraiment supprimer la connexion ?"},
    {"ab_list_delete_conn_title", "Supprimer la connexion"},
    {"ab_list_empty_ab_signed_in",
     "Installez Tolmar Server sur des ordinateurs pour qu'ils apparaissent automatiquement "
     "dans votre équipe."},
    {"ab_list_empty_entries_for_servers",
     "Connectez-vous à votre compte Tessaly pour découvrir automatiquement les ordinateurs de "
     "l'équipe."},
    {"ab_list_empty_labels_instruction",
     "Faites glisser un ordinateur de votre carnet d'adresses sur ce libellé."},
    {"ab_list_empty_online_status", "Aucun ordinateur ne correspond au filtre actuel."},
    {"ab_list_empty_sign_in_to",
     "Vous pouvez aussi saisir l'adresse IP ou le nom d'hôte de Tolmar Server dans la barre "
     "de recherche pour vous connecter directement."},
    {"ab_list_empty_to_connect",
     "Votre carnet d'adresses ne contient aucun ordinateur pour le moment."},
    {"ab_list_empty_to_group", "Ce groupe ne contient aucun ordinateur pour le moment."},
    {"ab_list_empty_to_label", "Aucun ordinateur ne porte ce libellé."},
    {"ab_list_empty_to_team", "Cette équipe ne contient aucun ordinateur pour le moment."},
    {"ab_list_incomplete",
     "D'autres entrées sont disponibles en recherchant le nom de Tolmar Server."},
    {"ab_list_menu_connect", "&Rezuroz"},
    {"ab_list_menu_delete", "&Supprimer"},
    {"ab_list_menu_details_view", "Détails"},
    {"ab_list_menu_duplicate", "&Dupliquer"},
    {"ab_list_menu_icon_view", "Icônes"},
    {"ab_list_menu_props", "P&ropriétés..."},
    {"ab_list_menu_rename", "&Renommer"},
    {"ab_m2fa_placeholder_desc",
     "Vous devez activer la validation en deux étapes pour votre compte Tessaly et vous "
     "reconnecter pour accéder aux ordinateurs de cette équipe."},
    {"ab_m2fa_placeholder_link", "Comment activer la validation en deux étapes"},
    {"ab_m2fa_placeholder_title", "Validation en deux étapes requise"},
    {"ab_m2fa_sidebar_warning_tooltip",
     "Vous devez activer la validation en deux étapes pour votre compte Tessaly et vous "
     "reconnecter pour accéder aux ordinateurs de cette équipe."},
    {"ab_offlineteams_param",
     "Dossier(s) pour les ordinateurs d'équipe hors ligne, séparés par des virgules. Utilisez "
     "l'encodage URL en pourcentage %%2C et %%25 pour une virgule et un signe pourcentage "
     "littéraux, respectivement"},
    {"ab_offlineteams_team", "Équipe hors ligne :"},
    {"ab_psl_passwordmastertimeout",
     "Durée en secondes de mise en cache du mot de passe principal."},
    {"ab_psm_keychainlocked", "Le trousseau est verrouillé."},
    {"ab_psm_passwordkeychain",
     "Nom ou chemin du trousseau à utiliser pour protéger les mots de passe enregistrés, ou "
     "vide pour utiliser le trousseau par défaut."},
    {"ab_restricted_placeholder_desc", "L'accès à cette équipe est refusé."},
    {"ab_restricted_placeholder_link", "Gérer le compte en ligne"},
    {"ab_restricted_placeholder_title", "Accès refusé"},
    {"ab_sbox_connect_to", "Rezuroz vers l'adresse ou le nom d'hôte « %S »"},
    {"ab_sbox_placeholder", "Saisissez une adresse Tolmar Server ou effectuez une recherche"},
    {"ab_signin_accept_terms",
     "Votre compte Tessaly doit accepter les conditions d'utilisation. "
     "Connectez-vous au portail du compte dans votre navigateur, acceptez-y les "
     "conditions, puis reconnectez-vous ici."},
    {"ab_unknown_restriction_sidebar_warning_tooltip",
     "L'accès à cette équipe est refusé. Vous pouvez configurer l'accès en ligne."},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"ab_details_list_labels", "Labels"},
    {"ab_details_list_last_connected", "Last Connected"},
    {"ab_details_list_last_seen", "Online/Offline Since"},
    {"ab_details_list_name", "Name"},
    {"ab_filter_addrbook", "Address book"},
    {"ab_filter_menu_delete", "Delete label"},
    {"ab_filter_menu_edit", "Edit label..."},
    {"ab_filter_menu_new", "New label..."},
    {"ab_list_delete_conn_msg", "Are you sure you want to delete the connection?"},
    {"ab_list_delete_conn_title", "Delete connection"},
    {"ab_list_empty_ab_signed_in",
     "Install Tolmar Server on computers to have them automatically appear as part of your "
     "team."},
    {"ab_list_empty_entries_for_servers",
     "Sign in to your Tessaly account to automatically discover team computers."},
    {"ab_list_empty_labels_instruction",
     "Drag and drop a computer onto this label from your Address book."},
    {"ab_list_empty_online_status", "There are no computers matching the current filter."},
    {"ab_list_empty_sign_in_to",
     "Alternatively, enter the Tolmar Server IP address or hostname in the Search bar to "
     "connect directly."},
    {"ab_list_empty_to_connect", "There are no computers in your address book at present."},
    {"ab_list_empty_to_group", "There are no computers in this group at present."},
    {"ab_list_empty_to_label", "No computers have this label applied."},
    {"ab_list_empty_to_team", "There are no computers in this team at present."},
    {"ab_list_incomplete", "More entries are available by searching for Tolmar Server's name."},
    {"ab_list_menu_connect", "&Rezuroz"},
    {"ab_list_menu_delete", "&Delete"},
    {"ab_list_menu_details_view", "Details"},
    {"ab_list_menu_duplicate", "D&uplicate"},
    {"ab_list_menu_icon_view", "Icons"},
    {"ab_list_menu_props", "Pr&operties..."},
    {"ab_list_menu_rename", "&Rename"},
    {"ab_m2fa_placeholder_desc",
     "You must enable 2-step verification for your Tessaly account and sign in again to "
     "access the computers in this team."},
    {"ab_m2fa_placeholder_link", "See how to enable 2-step verification"},
    {"ab_m2fa_placeholder_title", "2-Step Verification Required"},
    {"ab_m2fa_sidebar_warning_tooltip",
     "You must enable 2-step verification for your Tessaly account and sign in again to "
     "access the computers in this team."},
    {"ab_offlineteams_param",
     "Folder(s) for offline team computers, separated by commas. Use URL percent encoding "
     "%%2C and %%25 for a literal comma and percent respectively"},
    {"ab_offlineteams_team", "Offline Team:"},
    {"ab_psl_passwordmastertimeout", "The time in seconds to cache the master password."},
    {"ab_psm_keychainlocked", "The keychain is locked."},
    {"ab_psm_passwordkeychain",
     "The name or path to the keychain to use to protect stored passwords, or empty to use "
     "the default keychain."},
    {"ab_restricted_placeholder_desc", "Access to this team is denied."},
    {"ab_restricted_placeholder_link", "Manage account online"},
    {"ab_restricted_placeholder_title", "Access Denied"},
    {"ab_sbox_connect_to", "Rezuroz to address or hostname \"%S\""},
    {"ab_sbox_placeholder", "Enter a Tolmar Server address or search"},
    {"ab_signin_accept_terms",
     "Your Tessaly account must accept the terms of use. Sign in to the account "
     "portal in your browser, accept the terms there, then sign in here again."},
    {"ab_unknown_restriction_sidebar_warning_tooltip",
     "Access to this team is denied. You may configure access online."},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"ab_details_list_labels", "Rótulos"},
    {"ab_details_list_last_connected", "Última conexão"},
    {"ab_details_list_last_seen", "Online/Offline desde"},
    {"ab_details_list_name", "Nome"},
    {"ab_filter_addrbook", "Catálogo de endereços"},
    {"ab_filter_menu_delete", "Excluir rótulo"},
    {"ab_filter_menu_edit", "Editar rótulo..."},
    {"ab_filter_menu_new", "Novo rótulo..."},
    {"ab_list_delete_conn_msg", "Tem certeza de que deseja excluir a conexão?"},
    {"ab_list_delete_conn_title", "Excluir conexão"},
    {"ab_list_empty_ab_signed_in",
     "Instale o Tolmar Server nos computadores para que eles apareçam automaticamente como "
     "parte da sua equipe."},
    {"ab_list_empty_entries_for_servers",
     "Entre na sua conta Tessaly para descobrir automaticamente os computadores da equipe."},
    {"ab_list_empty_labels_instruction",
     "Arraste um computador do seu catálogo de endereços e solte-o neste rótulo."},
    {"ab_list_empty_online_status", "Não há computadores que correspondam ao filtro atual."},
    {"ab_list_empty_sign_in_to",
     "Como alternativa, digite o endereço IP ou o nome do host do Tolmar Server na barra de "
     "pesquisa para se conectar diretamente."},
    {"ab_list_empty_to_connect", "No momento, não há computadores no seu catálogo de endereços."},
    {"ab_list_empty_to_group", "No momento, não há computadores neste grupo."},
    {"ab_list_empty_to_label", "Nenhum computador tem este rótulo aplicado."},
    {"ab_list_empty_to_team", "No momento, não há computadores nesta equipe."},
    {"ab_list_incomplete",
     "Mais entradas estão disponíveis pesquisando pelo nome do Tolmar Server."},
    {"ab_list_menu_connect", "&Rezuroz"},
    {"ab_list_menu_delete", "&Excluir"},
    {"ab_list_menu_details_view", "Detalhes"},
    {"ab_list_menu_duplicate", "&Duplicar"},
    {"ab_list_menu_icon_view", "Ícones"},
    {"ab_list_menu_props", "&Propriedades..."},
    {"ab_list_menu_rename", "&Renomear"},
    {"ab_m2fa_placeholder_desc",
     "Você precisa ativar a verificação em duas etapas na sua conta Tessaly e entrar "
     "novamente para acessar os computadores desta equipe."},
    {"ab_m2fa_placeholder_link", "Veja como ativar a verificação em duas etapas"},
    {"ab_m2fa_placeholder_title", "Verificação em duas etapas necessária"},
    {"ab_m2fa_sidebar_warning_tooltip",
     "Você precisa ativar a verificação em duas etapas na sua conta Tessaly e entrar "
     "novamente para acessar os computadores desta equipe."},
    {"ab_offlineteams_param",
     "Pasta(s) para computadores de equipes offline, separadas por vírgulas. Use a "
     "codificação percentual de URL %%2C e %%25 para uma vírgula e um sinal de porcentagem "
     "literais, respectivamente"},
    {"ab_offlineteams_team", "Equipe offline:"},
    {"ab_psl_passwordmastertimeout",
     "O tempo em segundos durante o qual a senha mestra fica em cache."},
    {"ab_psm_keychainlocked", "As chaves estão bloqueadas."},
    {"ab_psm_passwordkeychain",
     "O nome ou caminho das chaves a usar para proteger as senhas armazenadas, ou vazio para "
     "usar as chaves padrão."},
    {"ab_restricted_placeholder_desc", "O acesso a esta equipe foi negado."},
    {"ab_restricted_placeholder_link", "Gerenciar conta online"},
    {"ab_restricted_placeholder_title", "Acesso negado"},
    {"ab_sbox_connect_to", "Rezuroz para o endereço ou nome do host \"%S\""},
    {"ab_sbox_placeholder", "Digite um endereço do Tolmar Server ou pesquise"},
    {"ab_signin_accept_terms",
     "Sua conta Tessaly precisa aceitar os termos de uso. Entre no portal da conta "
     "no navegador, aceite os termos lá e depois entre aqui novamente."},
    {"ab_unknown_restriction_sidebar_warning_tooltip",
     "O acesso a esta equipe foi negado. Você pode configurar o acesso online."},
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

}  // namespace ab
