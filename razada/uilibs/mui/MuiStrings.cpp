#include "mui/MuiStrings.h"

#include "mui/Mui.h"

namespace mui {

namespace {

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"mui_aboutdlg_title_fmt", "%S - Info"},
    {"mui_filedlg_notwritable_fmt",
     "%S kann nicht beschrieben werden. Bitte wählen Sie einen anderen Ort."},
    {"mui_filedlgtx_filter_alldirs", "Alle Verzeichnisse"},
    {"mui_filedlgtx_filter_alldirswithhidden", "Alle Verzeichnisse, einschließlich ausgeblendete"},
    {"mui_filedlgtx_filter_allfileswithhidden", "Alle Dateien, einschließlich ausgeblendete"},
    {"mui_filedlgtx_folder_label", "Ordner:"},
    {"mui_filedlgtx_modified_heading", "Geändert"},
    {"mui_filedlgtx_name_heading", "Name"},
    {"mui_filedlgtx_name_label", "Name:"},
    {"mui_filedlgtx_overwrite", "Die Datei ist bereits vorhanden. Möchten Sie sie überschreiben?"},
    {"mui_filedlgtx_place_home", "Start"},
    {"mui_filedlgtx_place_root", "Dateisystem-Root"},
    {"mui_filedlgtx_places_heading", "Orte"},
    {"mui_filedlgtx_show_label", "Anzeigen:"},
    {"mui_filedlgtx_size_heading", "Größe"},
    {"mui_filedlgtx_up_btn", "Nach oben"},
    {"mui_filedlgtxwin_filter_allfiles", "Alle Dateien"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"mui_aboutdlg_title_fmt", "%S: Acerca de"},
    {"mui_filedlg_notwritable_fmt", "No se puede escribir en %S. Elija otra ubicación."},
    {"mui_filedlgtx_filter_alldirs", "Todos los directorios"},
    {"mui_filedlgtx_filter_alldirswithhidden", "Todos los directorios, incluidos los ocultos"},
    {"mui_filedlgtx_filter_allfileswithhidden", "Todos los archivos, incluidos los ocultos"},
    {"mui_filedlgtx_folder_label", "Carpeta:"},
    {"mui_filedlgtx_modified_heading", "Modificado"},
    {"mui_filedlgtx_name_heading", "Nombre"},
    {"mui_filedlgtx_name_label", "Nombre:"},
    {"mui_filedlgtx_overwrite", "El archivo ya existe. ¿Desea sobreescribirlo?"},
    {"mui_filedlgtx_place_home", "Inicio"},
    {"mui_filedlgtx_place_root", "Raíz del sistema de archivos"},
    {"mui_filedlgtx_places_heading", "Posiciones"},
    {"mui_filedlgtx_show_label", "Mostrar:"},
    {"mui_filedlgtx_size_heading", "Tamaño"},
    {"mui_filedlgtx_up_btn", "Arriba"},
    {"mui_filedlgtxwin_filter_allfiles", "Todos los archivos"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"mui_aboutdlg_title_fmt", "%S - À propos"},
    {"mui_filedlg_notwritable_fmt",
     "Impossible d'écrire dans %S. Choisissez un autre emplacement."},
    {"mui_filedlgtx_filter_alldirs", "Tous les répertoires"},
    {"mui_filedlgtx_filter_alldirswithhidden", "Tous les répertoires, y compris masqués"},
    {"mui_filedlgtx_filter_allfileswithhidden", "Tous les fichiers, y compris masqués"},
    {"mui_filedlgtx_folder_label", "Dossier :"},
    {"mui_filedlgtx_modified_heading", "Modifié"},
    {"mui_filedlgtx_name_heading", "Nom"},
    {"mui_filedlgtx_name_label", "Nom :"},
    {"mui_filedlgtx_overwrite", "Le fichier existe déjà. Souhaitez-vous l'écraser ?"},
    {"mui_filedlgtx_place_home", "Accueil"},
    {"mui_filedlgtx_place_root", "Racine du système de fichiers"},
    {"mui_filedlgtx_places_heading", "Lieux"},
    {"mui_filedlgtx_show_label", "Afficher :"},
    {"mui_filedlgtx_size_heading", "Taille"},
    {"mui_filedlgtx_up_btn", "Haut"},
    {"mui_filedlgtxwin_filter_allfiles", "Tous les fichiers"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"mui_aboutdlg_title_fmt", "%S - About"},
    {"mui_filedlg_notwritable_fmt", "%S cannot be written to. Please choose another place."},
    {"mui_filedlgtx_filter_alldirs", "All directories"},
    {"mui_filedlgtx_filter_alldirswithhidden", "All directories, including hidden"},
    {"mui_filedlgtx_filter_allfileswithhidden", "All files, including hidden"},
    {"mui_filedlgtx_folder_label", "Folder:"},
    {"mui_filedlgtx_modified_heading", "Modified"},
    {"mui_filedlgtx_name_heading", "Name"},
    {"mui_filedlgtx_name_label", "Name:"},
    {"mui_filedlgtx_overwrite", "File already exists. Do you wish to overwrite?"},
    {"mui_filedlgtx_place_home", "Home"},
    {"mui_filedlgtx_place_root", "Filesystem root"},
    {"mui_filedlgtx_places_heading", "Places"},
    {"mui_filedlgtx_show_label", "Show:"},
    {"mui_filedlgtx_size_heading", "Size"},
    {"mui_filedlgtx_up_btn", "Up"},
    {"mui_filedlgtxwin_filter_allfiles", "All files"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"mui_aboutdlg_title_fmt", "%S - Sobre"},
    {"mui_filedlg_notwritable_fmt", "Não é possível gravar em %S. Escolha outro local."},
    {"mui_filedlgtx_filter_alldirs", "Todos os diretórios"},
    {"mui_filedlgtx_filter_alldirswithhidden", "Todos os diretórios, inclusive os ocultos"},
    {"mui_filedlgtx_filter_allfileswithhidden", "Todos os arquivos, inclusive os ocultos"},
    {"mui_filedlgtx_folder_label", "Pasta:"},
    {"mui_filedlgtx_modified_heading", "Modificado"},
    {"mui_filedlgtx_name_heading", "Nome"},
    {"mui_filedlgtx_name_label", "Nome:"},
    {"mui_filedlgtx_overwrite", "Arquivo já existente. Deseja sobrescrevê-lo?"},
    {"mui_filedlgtx_place_home", "Página inicial"},
    {"mui_filedlgtx_place_root", "Raiz do sistema de arquivos"},
    {"mui_filedlgtx_places_heading", "Locais"},
    {"mui_filedlgtx_show_label", "Mostrar:"},
    {"mui_filedlgtx_size_heading", "Tamanho"},
    {"mui_filedlgtx_up_btn", "Para cima"},
    {"mui_filedlgtxwin_filter_allfiles", "Todos os arquivos"},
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

}  // namespace mui
