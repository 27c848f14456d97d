#include "ui/UiStrings.h"

namespace ui {

namespace {

uint32_t gCount = 0;
uint32_t gAppMenuBarCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"ui_button_apply", "Übernehmen"},
    {"ui_button_back", "< Zurück"},
    {"ui_button_cancel", "Abbrechen"},
    {"ui_button_continue", "Fortfahren"},
    {"ui_button_next", "Weiter >"},
    {"ui_button_no", "Nein"},
    {"ui_button_ok", "OK"},
    {"ui_button_open", "Öffnen"},
    {"ui_button_save", "Sichern"},
    {"ui_button_yes", "Ja"},
    {"ui_getfileorfolderdialog_all_files_filter", "Alle Dateien"},
    {"ui_getfileorfolderdialog_cannot_copy", "Dieser Ordner kann nicht gesendet werden"},
    {"ui_getfileorfolderdialog_entire_folder", "&Ganzen Ordner verwenden"},
    {"ui_getfileorfolderdialog_no_selection",
     "Bitte öffnen Sie den Ordner, den Sie senden möchten."},
    {"ui_getfileorfolderdialog_non_filesystem", "Nur Orte im Dateisystem werden unterstützt"},
    {"ui_getfileorfolderdialog_send_confirm", "Möchten Sie %S senden?"},
    {"ui_menu_about", "Ü&ber..."},
    {"ui_menu_edit", "&Bearbeiten"},
    {"ui_menu_file", "&Datei"},
    {"ui_menu_help", "&Hilfe"},
    {"ui_menu_view", "&Ansicht"},
    {"ui_menu_window", "&Fenster"},
    {"ui_wfiledialog_cancel", "Abbrechen"},
    {"ui_wfiledialog_ok", "OK"},
    {"ui_wfiledialog_path", "Pfad:"},
    {"ui_wfiledialog_show_hidden", "Verborgene Objekte anzeigen"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"ui_button_apply", "Aplicar"},
    {"ui_button_back", "< Atrás"},
    {"ui_button_cancel", "Cancelar"},
    {"ui_button_continue", "Continuar"},
    {"ui_button_next", "Siguiente >"},
    {"ui_button_no", "No"},
    {"ui_button_ok", "Aceptar"},
    {"ui_button_open", "Abrir"},
    {"ui_button_save", "Guardar"},
    {"ui_button_yes", "Sí"},
    {"ui_getfileorfolderdialog_all_files_filter", "Todos los archivos"},
    {"ui_getfileorfolderdialog_cannot_copy", "Esta carpeta no se puede enviar"},
    {"ui_getfileorfolderdialog_entire_folder", "Usar la carpeta &entera"},
    {"ui_getfileorfolderdialog_no_selection", "Abra la carpeta que desea enviar."},
    {"ui_getfileorfolderdialog_non_filesystem",
     "Solo se admiten ubicaciones del sistema de archivos"},
    {"ui_getfileorfolderdialog_send_confirm", "¿Desea enviar %S?"},
    {"ui_menu_about", "&Acerca de..."},
    {"ui_menu_edit", "&Edición"},
    {"ui_menu_file", "&Archivo"},
    {"ui_menu_help", "A&yuda"},
    {"ui_menu_view", "&Ver"},
    {"ui_menu_window", "V&entana"},
    {"ui_wfiledialog_cancel", "Cancelar"},
    {"ui_wfiledialog_ok", "Aceptar"},
    {"ui_wfiledialog_path", "Ruta:"},
    {"ui_wfiledialog_show_hidden", "Mostrar elementos ocultos"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"ui_button_apply", "Appliquer"},
    {"ui_button_back", "< Précédent"},
    {"ui_button_cancel", "Annuler"},
    {"ui_button_continue", "Continuer"},
    {"ui_button_next", "Suivant >"},
    {"ui_button_no", "Non"},
    {"ui_button_ok", "OK"},
    {"ui_button_open", "Ouvrir"},
    {"ui_button_save", "Enregistrer"},
    {"ui_button_yes", "Oui"},
    {"ui_getfileorfolderdialog_all_files_filter", "Tous les fichiers"},
    {"ui_getfileorfolderdialog_cannot_copy", "Ce dossier ne peut pas être envoyé"},
    {"ui_getfileorfolderdialog_entire_folder", "Utiliser le dossier &entier"},
    {"ui_getfileorfolderdialog_no_selection",
     "Veuillez ouvrir le dossier que vous souhaitez envoyer."},
    {"ui_getfileorfolderdialog_non_filesystem",
     "Seuls les emplacements du système de fichiers sont pris en charge"},
    {"ui_getfileorfolderdialog_send_confirm", "Voulez-vous envoyer %S ?"},
    {"ui_menu_about", "À &propos..."},
    {"ui_menu_edit", "&Édition"},
    {"ui_menu_file", "&Fichier"},
    {"ui_menu_help", "&Aide"},
    {"ui_menu_view", "&Affichage"},
    {"ui_menu_window", "Fe&nêtre"},
    {"ui_wfiledialog_cancel", "Annuler"},
    {"ui_wfiledialog_ok", "OK"},
    {"ui_wfiledialog_path", "Chemin :"},
    {"ui_wfiledialog_show_hidden", "Afficher les éléments masqués"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"ui_button_apply", "Apply"},
    {"ui_button_back", "< Back"},
    {"ui_button_cancel", "Cancel"},
    {"ui_button_continue", "Continue"},
    {"ui_button_next", "Next >"},
    {"ui_button_no", "No"},
    {"ui_button_ok", "OK"},
    {"ui_button_open", "Open"},
    {"ui_button_save", "Save"},
    {"ui_button_yes", "Yes"},
    {"ui_getfileorfolderdialog_all_files_filter", "All Files"},
    {"ui_getfileorfolderdialog_cannot_copy", "This folder cannot be sent"},
    {"ui_getfileorfolderdialog_entire_folder", "Use &Entire Folder"},
    {"ui_getfileorfolderdialog_no_selection", "Please navigate into the folder you want to send."},
    {"ui_getfileorfolderdialog_non_filesystem", "Only file-system locations are supported"},
    {"ui_getfileorfolderdialog_send_confirm", "Do you want to send %S?"},
    {"ui_menu_about", "&About..."},
    {"ui_menu_edit", "&Edit"},
    {"ui_menu_file", "&File"},
    {"ui_menu_help", "&Help"},
    {"ui_menu_view", "&View"},
    {"ui_menu_window", "&Window"},
    {"ui_wfiledialog_cancel", "Cancel"},
    {"ui_wfiledialog_ok", "OK"},
    {"ui_wfiledialog_path", "Path:"},
    {"ui_wfiledialog_show_hidden", "Show hidden items"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"ui_button_apply", "Aplicar"},
    {"ui_button_back", "< Voltar"},
    {"ui_button_cancel", "Cancelar"},
    {"ui_button_continue", "Continuar"},
    {"ui_button_next", "Avançar >"},
    {"ui_button_no", "Não"},
    {"ui_button_ok", "OK"},
    {"ui_button_open", "Abrir"},
    {"ui_button_save", "Salvar"},
    {"ui_button_yes", "Sim"},
    {"ui_getfileorfolderdialog_all_files_filter", "Todos os arquivos"},
    {"ui_getfileorfolderdialog_cannot_copy", "Esta pasta não pode ser enviada"},
    {"ui_getfileorfolderdialog_entire_folder", "Usar a pasta &inteira"},
    {"ui_getfileorfolderdialog_no_selection", "Abra a pasta que deseja enviar."},
    {"ui_getfileorfolderdialog_non_filesystem",
     "Somente locais do sistema de arquivos são compatíveis"},
    {"ui_getfileorfolderdialog_send_confirm", "Deseja enviar %S?"},
    {"ui_menu_about", "&Sobre..."},
    {"ui_menu_edit", "&Editar"},
    {"ui_menu_file", "&Arquivo"},
    {"ui_menu_help", "A&juda"},
    {"ui_menu_view", "E&xibir"},
    {"ui_menu_window", "&Janela"},
    {"ui_wfiledialog_cancel", "Cancelar"},
    {"ui_wfiledialog_ok", "OK"},
    {"ui_wfiledialog_path", "Caminho:"},
    {"ui_wfiledialog_show_hidden", "Mostrar itens ocultos"},
};

constexpr loc::CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

constexpr loc::Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

constexpr loc::CatalogueEntry kBarDe[] = {
    {"ui_appmenubar_appmenu_about", "Über %S"},
    {"ui_appmenubar_appmenu_hide", "%S ausblenden"},
    {"ui_appmenubar_appmenu_hideothers", "Andere ausblenden"},
    {"ui_appmenubar_appmenu_preferences", "Einstellungen …"},
    {"ui_appmenubar_appmenu_quit", "%S beenden"},
    {"ui_appmenubar_appmenu_showall", "Alle einblenden"},
    {"ui_appmenubar_editmenu_delete", "Löschen"},
    {"ui_appmenubar_editmenu_redo", "Wiederholen"},
    {"ui_appmenubar_editmenu_undo", "Widerrufen"},
    {"ui_appmenubar_windowmenu_bringalltofront", "Alle nach vorne bringen"},
    {"ui_appmenubar_windowmenu_close", "Schließen"},
    {"ui_appmenubar_windowmenu_minimize", "Minimieren"},
    {"ui_appmenubar_windowmenu_zoom", "Zoomen"},
};

constexpr loc::CatalogueEntry kBarEs[] = {
    {"ui_appmenubar_appmenu_about", "Acerca de %S"},
    {"ui_appmenubar_appmenu_hide", "Ocultar %S"},
    {"ui_appmenubar_appmenu_hideothers", "Ocultar otros"},
    {"ui_appmenubar_appmenu_preferences", "Preferencias..."},
    {"ui_appmenubar_appmenu_quit", "Salir de %S"},
    {"ui_appmenubar_appmenu_showall", "Mostrar todo"},
    {"ui_appmenubar_editmenu_delete", "Eliminar"},
    {"ui_appmenubar_editmenu_redo", "Rehacer"},
    {"ui_appmenubar_editmenu_undo", "Deshacer"},
    {"ui_appmenubar_windowmenu_bringalltofront", "Traer todo al frente"},
    {"ui_appmenubar_windowmenu_close", "Cerrar"},
    {"ui_appmenubar_windowmenu_minimize", "Minimizar"},
    {"ui_appmenubar_windowmenu_zoom", "Zoom"},
};

constexpr loc::CatalogueEntry kBarFr[] = {
    {"ui_appmenubar_appmenu_about", "À propos de %S"},
    {"ui_appmenubar_appmenu_hide", "Masquer %S"},
    {"ui_appmenubar_appmenu_hideothers", "Masquer les autres"},
    {"ui_appmenubar_appmenu_preferences", "Préférences…"},
    {"ui_appmenubar_appmenu_quit", "Quitter %S"},
    {"ui_appmenubar_appmenu_showall", "Tout afficher"},
    {"ui_appmenubar_editmenu_delete", "Supprimer"},
    {"ui_appmenubar_editmenu_redo", "Rétablir"},
    {"ui_appmenubar_editmenu_undo", "Annuler"},
    {"ui_appmenubar_windowmenu_bringalltofront", "Tout ramener au premier plan"},
    {"ui_appmenubar_windowmenu_close", "Fermer"},
    {"ui_appmenubar_windowmenu_minimize", "Réduire"},
    {"ui_appmenubar_windowmenu_zoom", "Agrandir"},
};

constexpr loc::CatalogueEntry kBarEn[] = {
    {"ui_appmenubar_appmenu_about", "About %S"},
    {"ui_appmenubar_appmenu_hide", "Hide %S"},
    {"ui_appmenubar_appmenu_hideothers", "Hide Others"},
    {"ui_appmenubar_appmenu_preferences", "Preferences..."},
    {"ui_appmenubar_appmenu_quit", "Quit %S"},
    {"ui_appmenubar_appmenu_showall", "Show All"},
    {"ui_appmenubar_editmenu_delete", "Delete"},
    {"ui_appmenubar_editmenu_redo", "Redo"},
    {"ui_appmenubar_editmenu_undo", "Undo"},
    {"ui_appmenubar_windowmenu_bringalltofront", "Bring All to Front"},
    {"ui_appmenubar_windowmenu_close", "Close"},
    {"ui_appmenubar_windowmenu_minimize", "Minimize"},
    {"ui_appmenubar_windowmenu_zoom", "Zoom"},
};

constexpr loc::CatalogueEntry kBarPt[] = {
    {"ui_appmenubar_appmenu_about", "Sobre o %S"},
    {"ui_appmenubar_appmenu_hide", "Ocultar %S"},
    {"ui_appmenubar_appmenu_hideothers", "Ocultar Outros"},
    {"ui_appmenubar_appmenu_preferences", "Preferências..."},
    {"ui_appmenubar_appmenu_quit", "Encerrar %S"},
    {"ui_appmenubar_appmenu_showall", "Mostrar Tudo"},
    {"ui_appmenubar_editmenu_delete", "Apagar"},
    {"ui_appmenubar_editmenu_redo", "Refazer"},
    {"ui_appmenubar_editmenu_undo", "Desfazer"},
    {"ui_appmenubar_windowmenu_bringalltofront", "Trazer Tudo para a Frente"},
    {"ui_appmenubar_windowmenu_close", "Fechar"},
    {"ui_appmenubar_windowmenu_minimize", "Minimizar"},
    {"ui_appmenubar_windowmenu_zoom", "Zoom"},
};

constexpr loc::CatalogueLanguage kBarLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kBarDe), LOC_CATALOGUE_LANGUAGE("es", kBarEs),
    LOC_CATALOGUE_LANGUAGE("fr", kBarFr), LOC_CATALOGUE_LANGUAGE("en", kBarEn),
    LOC_CATALOGUE_LANGUAGE("pt", kBarPt),
};

constexpr loc::Catalogue kBarCatalogue = {kBarLanguages,
                                          sizeof kBarLanguages / sizeof kBarLanguages[0]};

}  // namespace

void registerMessages() { loc::registerCatalogue(gCount, kCatalogue); }

const loc::Catalogue& catalogue() { return kCatalogue; }

void registerAppMenuBarMessages() { loc::registerCatalogue(gAppMenuBarCount, kBarCatalogue); }

const loc::Catalogue& appMenuBarCatalogue() { return kBarCatalogue; }

}  // namespace ui
