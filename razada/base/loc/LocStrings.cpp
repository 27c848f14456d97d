/*
 * Holds the library's own message texts as constant tables in five languages and feeds them to the
 * translation store. Loading needs no explicit call: gRegister is constructed while the program
 * loads and calls registerStrings, which passes gCount and kCatalogue to registerCatalogue.
 * Whichever RegisterStrings object is constructed first, here or in another source file, does the
 * loading, and later ones only raise gCount. The tables share one set of 27 identifiers, so 5
 * times 27, or 135, texts reach the store.
 */
#include "loc/LocStrings.h"

namespace loc {

namespace {

// May stand above the data it leads to: gCount and the constexpr tables are constant-initialised,
// so they have their values before constructors like this one run, in whatever order the source
// files are initialised.
RegisterStrings gRegister;

// Must keep a constant initialiser. Were it set by run-time code, a registration from another
// source file could come first, have its count wiped, and the texts would be added a second time.
uint32_t gCount = 0;

// Byte order puts loc_time_tomorrow before loc_timedate_separator, because '_' (0x5F) is below 'd'
// (0x64). The conversion letter fixes the argument type: "%D GB/s" takes an integer, while "%S GB"
// takes a number already turned into text, so "1,5" gives "1,5 GB". An integer given to "%S GB"
// would come out as "%%S GB" and be logged.
constexpr CatalogueEntry kDe[] = {
    {"loc_byterate_gibi_many", "%D GB/s"},
    {"loc_byterate_gibi_sing", "%D GB/s"},
    {"loc_byterate_kibi_many", "%D KB/s"},
    {"loc_byterate_kibi_sing", "%D KB/s"},
    {"loc_byterate_mebi_many", "%D MB/s"},
    {"loc_byterate_mebi_sing", "%D MB/s"},
    {"loc_byterate_unit_many", "%D Bytes/s"},
    {"loc_byterate_unit_sing", "%D Byte/s"},
    {"loc_bytesize_gibi_decimal", "%S GB"},
    {"loc_bytesize_kibi_decimal", "%S KB"},
    {"loc_bytesize_mebi_decimal", "%S MB"},
    {"loc_bytesize_tebi_decimal", "%S TB"},
    {"loc_bytesize_unit_many", "%D Bytes"},
    {"loc_bytesize_unit_sing", "%D Byte"},
    {"loc_param_locale",
     "Zu verwendendes Gebietsschema. Geben Sie en_US, de_DE, es_ES, fr_FR oder pt_BR an, oder "
     "lassen Sie das Feld leer, um das Gebietsschema des Benutzers oder des Systems zu verwenden."},
    {"loc_period_day_many", "%D Tage"},
    {"loc_period_day_sing", "%D Tag"},
    {"loc_period_hour_many", "%D Stunden"},
    {"loc_period_hour_sing", "%D Stunde"},
    {"loc_period_minute_many", "%D Minuten"},
    {"loc_period_minute_sing", "%D Minute"},
    {"loc_period_second_many", "%D Sekunden"},
    {"loc_period_second_sing", "%D Sekunde"},
    {"loc_time_tomorrow", "morgen"},
    {"loc_time_yesterday", "gestern"},
    {"loc_timedate_separator", "%1$S, %2$S"},
    {"loc_timezone_separator", "%1$S %2$S"},
};

// The text of loc_param_locale is a run of adjacent literals that the compiler joins, so each
// piece but the last ends in its own space, and a comma between pieces would break the entry.
// Accented letters lie outside the conversions and are copied as they are: 3 with "%D días" gives
// "3 días".
constexpr CatalogueEntry kEs[] = {
    {"loc_byterate_gibi_many", "%D GB/s"},
    {"loc_byterate_gibi_sing", "%D GB/s"},
    {"loc_byterate_kibi_many", "%D KB/s"},
    {"loc_byterate_kibi_sing", "%D KB/s"},
    {"loc_byterate_mebi_many", "%D MB/s"},
    {"loc_byterate_mebi_sing", "%D MB/s"},
    {"loc_byterate_unit_many", "%D bytes/s"},
    {"loc_byterate_unit_sing", "%D byte/s"},
    {"loc_bytesize_gibi_decimal", "%S GB"},
    {"loc_bytesize_kibi_decimal", "%S KB"},
    {"loc_bytesize_mebi_decimal", "%S MB"},
    {"loc_bytesize_tebi_decimal", "%S TB"},
    {"loc_bytesize_unit_many", "%D bytes"},
    {"loc_bytesize_unit_sing", "%D byte"},
    {"loc_param_locale",
     "Configuración regional que se usará. Especifique en_US, de_DE, es_ES, fr_FR o pt_BR, o "
     "déjelo "
     "vacío para usar la configuración regional del usuario o del sistema, según corresponda."},
    {"loc_period_day_many", "%D días"},
    {"loc_period_day_sing", "%D día"},
    {"loc_period_hour_many", "%D horas"},
    {"loc_period_hour_sing", "%D hora"},
    {"loc_period_minute_many", "%D minutos"},
    {"loc_period_minute_sing", "%D minuto"},
    {"loc_period_second_many", "%D segundos"},
    {"loc_period_second_sing", "%D segundo"},
    {"loc_time_tomorrow", "mañana"},
    {"loc_time_yesterday", "ayer"},
    {"loc_timedate_separator", "%1$S, %2$S"},
    {"loc_timezone_separator", "%1$S %2$S"},
};

// No plural rule is kept here; the caller picks the _sing or _many identifier. Both must exist
// even where their texts agree, as with "%D Go/s", because others differ, as "%D octet" and "%D
// octets" do.
constexpr CatalogueEntry kFr[] = {
    {"loc_byterate_gibi_many", "%D Go/s"},
    {"loc_byterate_gibi_sing", "%D Go/s"},
    {"loc_byterate_kibi_many", "%D Ko/s"},
    {"loc_byterate_kibi_sing", "%D Ko/s"},
    {"loc_byterate_mebi_many", "%D Mo/s"},
    {"loc_byterate_mebi_sing", "%D Mo/s"},
    {"loc_byterate_unit_many", "%D octets/s"},
    {"loc_byterate_unit_sing", "%D octet/s"},
    {"loc_bytesize_gibi_decimal", "%S Go"},
    {"loc_bytesize_kibi_decimal", "%S Ko"},
    {"loc_bytesize_mebi_decimal", "%S Mo"},
    {"loc_bytesize_tebi_decimal", "%S To"},
    {"loc_bytesize_unit_many", "%D octets"},
    {"loc_bytesize_unit_sing", "%D octet"},
    {"loc_param_locale",
     "Paramètres régionaux à utiliser. Indiquez en_US, de_DE, es_ES, fr_FR ou pt_BR, ou laissez "
     "vide pour utiliser les paramètres régionaux de l'utilisateur ou du système, selon le cas."},
    {"loc_period_day_many", "%D jours"},
    {"loc_period_day_sing", "%D jour"},
    {"loc_period_hour_many", "%D heures"},
    {"loc_period_hour_sing", "%D heure"},
    {"loc_period_minute_many", "%D minutes"},
    {"loc_period_minute_sing", "%D minute"},
    {"loc_period_second_many", "%D secondes"},
    {"loc_period_second_sing", "%D seconde"},
    {"loc_time_tomorrow", "demain"},
    {"loc_time_yesterday", "hier"},
    {"loc_timedate_separator", "%1$S, %2$S"},
    {"loc_timezone_separator", "%1$S %2$S"},
};

// An identifier needs the same argument types in all five tables, since callers pass the same
// arguments whatever the language. A mismatch in one table would show up only when that language
// is in use.
constexpr CatalogueEntry kEn[] = {
    {"loc_byterate_gibi_many", "%D GB/s"},
    {"loc_byterate_gibi_sing", "%D GB/s"},
    {"loc_byterate_kibi_many", "%D KB/s"},
    {"loc_byterate_kibi_sing", "%D KB/s"},
    {"loc_byterate_mebi_many", "%D MB/s"},
    {"loc_byterate_mebi_sing", "%D MB/s"},
    {"loc_byterate_unit_many", "%D bytes/s"},
    {"loc_byterate_unit_sing", "%D byte/s"},
    {"loc_bytesize_gibi_decimal", "%S GB"},
    {"loc_bytesize_kibi_decimal", "%S KB"},
    {"loc_bytesize_mebi_decimal", "%S MB"},
    {"loc_bytesize_tebi_decimal", "%S TB"},
    {"loc_bytesize_unit_many", "%D bytes"},
    {"loc_bytesize_unit_sing", "%D byte"},
    {"loc_param_locale",
     "Locale to use. Specify one of en_US, de_DE, es_ES, fr_FR, or pt_BR, or leave empty to select "
     "the user or system locale as appropriate."},
    {"loc_period_day_many", "%D days"},
    {"loc_period_day_sing", "%D day"},
    {"loc_period_hour_many", "%D hours"},
    {"loc_period_hour_sing", "%D hour"},
    {"loc_period_minute_many", "%D minutes"},
    {"loc_period_minute_sing", "%D minute"},
    {"loc_period_second_many", "%D seconds"},
    {"loc_period_second_sing", "%D second"},
    {"loc_time_tomorrow", "tomorrow"},
    {"loc_time_yesterday", "yesterday"},
    {"loc_timedate_separator", "%1$S, %2$S"},
    {"loc_timezone_separator", "%1$S %2$S"},
};

// The separators number their arguments because a conversion without a number is accepted only
// when there is exactly one argument. With "a" and "b", "%1$S, %2$S" gives "a, b"; a translation
// may also swap the numbers to reverse the order.
constexpr CatalogueEntry kPt[] = {
    {"loc_byterate_gibi_many", "%D GB/s"},
    {"loc_byterate_gibi_sing", "%D GB/s"},
    {"loc_byterate_kibi_many", "%D KB/s"},
    {"loc_byterate_kibi_sing", "%D KB/s"},
    {"loc_byterate_mebi_many", "%D MB/s"},
    {"loc_byterate_mebi_sing", "%D MB/s"},
    {"loc_byterate_unit_many", "%D bytes/s"},
    {"loc_byterate_unit_sing", "%D byte/s"},
    {"loc_bytesize_gibi_decimal", "%S GB"},
    {"loc_bytesize_kibi_decimal", "%S KB"},
    {"loc_bytesize_mebi_decimal", "%S MB"},
    {"loc_bytesize_tebi_decimal", "%S TB"},
    {"loc_bytesize_unit_many", "%D bytes"},
    {"loc_bytesize_unit_sing", "%D byte"},
    {"loc_param_locale",
     "Localidade a ser usada. Especifique en_US, de_DE, es_ES, fr_FR ou pt_BR, ou deixe em branco "
     "para selecionar a localidade do usuário ou do sistema, conforme apropriado."},
    {"loc_period_day_many", "%D dias"},
    {"loc_period_day_sing", "%D dia"},
    {"loc_period_hour_many", "%D horas"},
    {"loc_period_hour_sing", "%D hora"},
    {"loc_period_minute_many", "%D minutos"},
    {"loc_period_minute_sing", "%D minuto"},
    {"loc_period_second_many", "%D segundos"},
    {"loc_period_second_sing", "%D segundo"},
    {"loc_time_tomorrow", "amanhã"},
    {"loc_time_yesterday", "ontem"},
    {"loc_timedate_separator", "%1$S, %2$S"},
    {"loc_timezone_separator", "%1$S %2$S"},
};

// The macro takes the entry count from sizeof, so it must be given the array itself, not a pointer
// to it. A new text then needs no count changed, but a new table is registered only once it has a
// row here.
constexpr CatalogueLanguage kLanguages[] = {
    LOC_CATALOGUE_LANGUAGE("de", kDe), LOC_CATALOGUE_LANGUAGE("es", kEs),
    LOC_CATALOGUE_LANGUAGE("fr", kFr), LOC_CATALOGUE_LANGUAGE("en", kEn),
    LOC_CATALOGUE_LANGUAGE("pt", kPt),
};

// Refers to kLanguages rather than holding the rows, which is sound because both last as long as
// the program.
constexpr Catalogue kCatalogue = {kLanguages, sizeof kLanguages / sizeof kLanguages[0]};

}  // namespace

// Can be called repeatedly: the first call adds the texts, and the rest change nothing but gCount.
void registerStrings() { registerCatalogue(gCount, kCatalogue); }

// Gives access to the tables without registering them or touching gCount.
const Catalogue& catalogue() { return kCatalogue; }

}  // namespace loc
