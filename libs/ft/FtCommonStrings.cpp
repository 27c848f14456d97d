#include "ft/FtCommonStrings.h"

namespace ftCommon {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"ftCommon_audit_created_dir", "Vom Techniker erstellter Ordner:"},
    {"ftCommon_audit_deleted_path", "Vom Techniker gelöscht:"},
    {"ftCommon_audit_downloaded_files", "Vom Techniker heruntergeladene Dateien:"},
    {"ftCommon_audit_downloaded_files_cancelled", "Datei-Download abgebrochen:"},
    {"ftCommon_audit_downloaded_files_failed", "Datei-Download fehlgeschlagen:"},
    {"ftCommon_audit_renamed_path", "Vom Techniker umbenannt:"},
    {"ftCommon_audit_uploaded_files", "Vom Techniker hochgeladene Dateien:"},
    {"ftCommon_audit_uploaded_files_cancelled", "Datei-Upload abgebrochen:"},
    {"ftCommon_audit_uploaded_files_failed", "Datei-Upload fehlgeschlagen:"},
    {"ftCommon_client_param_sharefiles",
     "Einem verbundenen Benutzer die Dateiübertragung in beide Richtungen erlauben, sofern "
     "Tolmar Server diese Funktion bietet."},
    {"ftCommon_param_sharefiles",
     "Verbundenen Benutzern von Tolmar Viewer die Dateiübertragung erlauben."},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"ftCommon_audit_created_dir", "Carpeta creada por el técnico:"},
    {"ftCommon_audit_deleted_path", "Eliminado por el técnico:"},
    {"ftCommon_audit_downloaded_files", "Archivos descargados por el técnico:"},
    {"ftCommon_audit_downloaded_files_cancelled", "Descarga de archivos cancelada:"},
    {"ftCommon_audit_downloaded_files_failed", "Error al descargar archivos:"},
    {"ftCommon_audit_renamed_path", "Renombrado por el técnico:"},
    {"ftCommon_audit_uploaded_files", "Archivos cargados por el técnico:"},
    {"ftCommon_audit_uploaded_files_cancelled", "Carga de archivos cancelada:"},
    {"ftCommon_audit_uploaded_files_failed", "Error al cargar archivos:"},
    {"ftCommon_client_param_sharefiles",
     "Permitir que un usuario conectado transfiera archivos en ambas direcciones, si Tolmar "
     "Server ofrece esta función."},
    {"ftCommon_param_sharefiles",
     "Permitir que los usuarios conectados de Tolmar Viewer transfieran archivos."},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"ftCommon_audit_created_dir", "Dossier créé par le technicien :"},
    {"ftCommon_audit_deleted_path", "Supprimé par le technicien :"},
    {"ftCommon_audit_downloaded_files", "Fichiers téléchargés par le technicien :"},
    {"ftCommon_audit_downloaded_files_cancelled", "Annulation du téléchargement :"},
    {"ftCommon_audit_downloaded_files_failed", "Échec du téléchargement :"},
    {"ftCommon_audit_renamed_path", "Renommé par le technicien :"},
    {"ftCommon_audit_uploaded_files", "Fichiers chargés par le technicien :"},
    {"ftCommon_audit_uploaded_files_cancelled", "Annulation du chargement :"},
    {"ftCommon_audit_uploaded_files_failed", "Échec du chargement :"},
    {"ftCommon_client_param_sharefiles",
     "Autoriser un utilisateur connecté à transférer des fichiers dans les deux sens, si "
     "Tolmar Server offre cette fonctionnalité."},
    {"ftCommon_param_sharefiles",
     "Autoriser les utilisateurs connectés de Tolmar Viewer à transférer des fichiers."},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"ftCommon_audit_created_dir", "Technician created folder:"},
    {"ftCommon_audit_deleted_path", "Technician deleted:"},
    {"ftCommon_audit_downloaded_files", "Technician downloaded files:"},
    {"ftCommon_audit_downloaded_files_cancelled", "File download cancelled:"},
    {"ftCommon_audit_downloaded_files_failed", "File download failed:"},
    {"ftCommon_audit_renamed_path", "Technician renamed:"},
    {"ftCommon_audit_uploaded_files", "Technician uploaded files:"},
    {"ftCommon_audit_uploaded_files_cancelled", "File upload cancelled:"},
    {"ftCommon_audit_uploaded_files_failed", "File upload failed:"},
    {"ftCommon_client_param_sharefiles",
     "Allow a connected user to transfer files in either direction, if Tolmar Server provides "
     "this feature."},
    {"ftCommon_param_sharefiles", "Allow connected Tolmar Viewer users to transfer files."},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"ftCommon_audit_created_dir", "Pasta criada pelo técnico:"},
    {"ftCommon_audit_deleted_path", "Excluído pelo técnico:"},
    {"ftCommon_audit_downloaded_files", "Arquivos baixados pelo técnico:"},
    {"ftCommon_audit_downloaded_files_cancelled", "Download de arquivos cancelado:"},
    {"ftCommon_audit_downloaded_files_failed", "Falha no download de arquivos:"},
    {"ftCommon_audit_renamed_path", "Renomeado pelo técnico:"},
    {"ftCommon_audit_uploaded_files", "Arquivos carregados pelo técnico:"},
    {"ftCommon_audit_uploaded_files_cancelled", "Upload de arquivos cancelado:"},
    {"ftCommon_audit_uploaded_files_failed", "Falha no upload de arquivos:"},
    {"ftCommon_client_param_sharefiles",
     "Permitir que um usuário conectado transfira arquivos em qualquer direção, se o Tolmar "
     "Server oferecer esse recurso."},
    {"ftCommon_param_sharefiles",
     "Permitir que usuários conectados do Tolmar Viewer transfiram arquivos."},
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

}  // namespace ftCommon
