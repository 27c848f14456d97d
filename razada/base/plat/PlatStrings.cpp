#include "plat/PlatStrings.h"

namespace plat {

namespace {

RegisterStrings gRegister;

uint32_t gCount = 0;

constexpr loc::CatalogueEntry kDe[] = {
    {"plat_bad_argument", "Ungültiges Argument '%S'."},
    {"plat_configuration_global_params", "Globale Parameter"},
    {"plat_configuration_help_default", "Standard"},
    {"plat_configuration_log_dests_title", "Protokollziele:"},
    {"plat_configuration_log_names_title", "Protokollnamen:"},
    {"plat_configuration_option_usage_only", "Optionen sind Parameter."},
    {"plat_configuration_option_usage_with_extra", "Optionen sind Parameter sowie die folgenden:"},
    {"plat_configuration_param_usage",
     "Parameter können mit -<param> eingeschaltet oder mit -<param>=0 ausgeschaltet "
     "werden\nWerte können als -<param> <Wert> angegeben werden\nAndere gültige Formen sind "
     "<param>=<Wert> -<param>=<Wert> --<param>=<Wert>\nBei Namen wird die Groß-/Kleinschreibung "
     "nicht beachtet.  Gültige Parameter sind unten aufgeführt."},
    {"plat_missing_argument", "Fehlendes Argument für '%S'."},
    {"plat_param_log", "Ereignisse im Format <log>:<ziel>:<stufe>[,...] protokollieren."},
    {"plat_param_log_keep_days", "Protokolldateien X Tage lang aufbewahren."},
    {"plat_param_logdir",
     "Verzeichnis, in dem die in eine Datei geleitete Protokollausgabe gespeichert wird."},
    {"plat_param_logfile",
     "Datei, in der die in eine Datei geleitete Protokollausgabe gespeichert wird."},
    {"plat_press_return_to_continue", "Drücken Sie die Eingabe-/Return-Taste, um fortzufahren"},
    {"plat_run_with_help", "Mit -help ausführen, um die Verwendung anzuzeigen."},
    {"plat_string_too_long", "Zeichenfolge zu lang"},
    {"plat_this_program_not_directly",
     "Dieses Programm ist nicht für den direkten Aufruf vorgesehen."},
    {"plat_usage_help", "[Erweiterte] Informationen zur Verwendung anzeigen."},
    {"plat_usage_label", "Verwendung:"},
};

constexpr loc::CatalogueEntry kEs[] = {
    {"plat_bad_argument", "Argumento no válido '%S'."},
    {"plat_configuration_global_params", "Parámetros globales"},
    {"plat_configuration_help_default", "predeterminado"},
    {"plat_configuration_log_dests_title", "Destinos de registro:"},
    {"plat_configuration_log_names_title", "Nombres de registro:"},
    {"plat_configuration_option_usage_only", "Las opciones son parámetros."},
    {"plat_configuration_option_usage_with_extra",
     "Las opciones son parámetros y también las siguientes:"},
    {"plat_configuration_param_usage",
     "Los parámetros se activan con -<param> o se desactivan con -<param>=0\nLos valores se "
     "especifican como -<param> <valor>\nOtras formas válidas son <param>=<valor> "
     "-<param>=<valor> --<param>=<valor>\nLos nombres no distinguen mayúsculas de minúsculas.  "
     "Los parámetros válidos se enumeran a continuación."},
    {"plat_missing_argument", "Falta el argumento de '%S'."},
    {"plat_param_log", "Registrar eventos con el formato <log>:<destino>:<nivel>[,...]."},
    {"plat_param_log_keep_days", "Conservar los archivos de registro durante X días."},
    {"plat_param_logdir",
     "Directorio en el que se guarda la salida de registro dirigida a un archivo."},
    {"plat_param_logfile",
     "Archivo en el que se guarda la salida de registro dirigida a un archivo."},
    {"plat_press_return_to_continue", "Pulse la tecla Intro/Retorno para continuar"},
    {"plat_run_with_help", "Ejecute con -help para ver el uso."},
    {"plat_string_too_long", "Cadena demasiado larga"},
    {"plat_this_program_not_directly",
     "Este programa no está pensado para ejecutarse directamente."},
    {"plat_usage_help", "Mostrar información de uso [avanzada]."},
    {"plat_usage_label", "Uso:"},
};

constexpr loc::CatalogueEntry kFr[] = {
    {"plat_bad_argument", "Argument incorrect '%S'."},
    {"plat_configuration_global_params", "Paramètres globaux"},
    {"plat_configuration_help_default", "par défaut"},
    {"plat_configuration_log_dests_title", "Destinations du journal :"},
    {"plat_configuration_log_names_title", "Noms des journaux :"},
    {"plat_configuration_option_usage_only", "Les options sont des paramètres."},
    {"plat_configuration_option_usage_with_extra",
     "Les options sont des paramètres, ainsi que les suivantes :"},
    {"plat_configuration_param_usage",
     "Les paramètres s'activent avec -<param> et se désactivent avec -<param>=0\nLes valeurs "
     "s'indiquent sous la forme -<param> <valeur>\nAutres formes valides : <param>=<valeur> "
     "-<param>=<valeur> --<param>=<valeur>\nLes noms ne tiennent pas compte de la casse.  Les "
     "paramètres valides sont listés ci-dessous."},
    {"plat_missing_argument", "Argument manquant pour '%S'."},
    {"plat_param_log", "Journaliser les événements au format <log>:<cible>:<niveau>[,...]."},
    {"plat_param_log_keep_days", "Conserver les fichiers journaux pendant X jours."},
    {"plat_param_logdir",
     "Répertoire où enregistrer la sortie du journal dirigée vers un fichier."},
    {"plat_param_logfile", "Fichier où enregistrer la sortie du journal dirigée vers un fichier."},
    {"plat_press_return_to_continue", "Appuyez sur la touche Entrée/Retour pour continuer"},
    {"plat_run_with_help", "Lancez avec -help pour l'utilisation."},
    {"plat_string_too_long", "Chaîne trop longue"},
    {"plat_this_program_not_directly", "Ce programme n'est pas destiné à être lancé directement."},
    {"plat_usage_help", "Afficher les informations d'utilisation [avancées]."},
    {"plat_usage_label", "Utilisation :"},
};

constexpr loc::CatalogueEntry kEn[] = {
    {"plat_bad_argument", "Bad argument '%S'."},
    {"plat_configuration_global_params", "Global parameters"},
    {"plat_configuration_help_default", "default"},
    {"plat_configuration_log_dests_title", "Log destinations:"},
    {"plat_configuration_log_names_title", "Log names:"},
    {"plat_configuration_option_usage_only", "Options are parameters."},
    {"plat_configuration_option_usage_with_extra",
     "Options are parameters, and also the following:"},
    {"plat_configuration_param_usage",
     "Parameters can be turned on with -<param> or off with -<param>=0\nValues can be specified "
     "as -<param> <value>\nOther valid forms are <param>=<value> -<param>=<value> "
     "--<param>=<value>\nNames are case-insensitive.  Valid parameters are listed below."},
    {"plat_missing_argument", "Missing argument to '%S'."},
    {"plat_param_log", "Record events in the format <log>:<target>:<level>[,...]."},
    {"plat_param_log_keep_days", "Keep log files for X days."},
    {"plat_param_logdir", "Directory in which to store log output directed to file."},
    {"plat_param_logfile", "File in which to store log output directed to file."},
    {"plat_press_return_to_continue", "Press Enter/Return key to continue"},
    {"plat_run_with_help", "Run with -help for usage."},
    {"plat_string_too_long", "String too long"},
    {"plat_this_program_not_directly", "This program is not intended to be run directly."},
    {"plat_usage_help", "Provide [advanced] usage information."},
    {"plat_usage_label", "Usage:"},
};

constexpr loc::CatalogueEntry kPt[] = {
    {"plat_bad_argument", "Argumento inválido '%S'."},
    {"plat_configuration_global_params", "Parâmetros globais"},
    {"plat_configuration_help_default", "padrão"},
    {"plat_configuration_log_dests_title", "Destinos de log:"},
    {"plat_configuration_log_names_title", "Nomes de log:"},
    {"plat_configuration_option_usage_only", "As opções são parâmetros."},
    {"plat_configuration_option_usage_with_extra",
     "As opções são parâmetros e também as seguintes:"},
    {"plat_configuration_param_usage",
     "Os parâmetros podem ser ativados com -<param> ou desativados com -<param>=0\nOs valores "
     "podem ser especificados como -<param> <valor>\nOutras formas válidas são <param>=<valor> "
     "-<param>=<valor> --<param>=<valor>\nOs nomes não diferenciam maiúsculas de minúsculas.  "
     "Os parâmetros válidos estão listados abaixo."},
    {"plat_missing_argument", "Argumento ausente para '%S'."},
    {"plat_param_log", "Registrar eventos no formato <log>:<destino>:<nível>[,...]."},
    {"plat_param_log_keep_days", "Manter os arquivos de log por X dias."},
    {"plat_param_logdir", "Diretório no qual armazenar a saída de log direcionada para arquivo."},
    {"plat_param_logfile", "Arquivo no qual armazenar a saída de log direcionada para arquivo."},
    {"plat_press_return_to_continue", "Pressione a tecla Enter/Return para continuar"},
    {"plat_run_with_help", "Execute com -help para ver o uso."},
    {"plat_string_too_long", "Cadeia de caracteres muito longa"},
    {"plat_this_program_not_directly", "Este programa não se destina a ser executado diretamente."},
    {"plat_usage_help", "Fornecer informações de uso [avançadas]."},
    {"plat_usage_label", "Uso:"},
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

}  // namespace plat
