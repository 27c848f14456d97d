#pragma once

#include <vector>

#include "plat/ConfigParameter.h"
#include "plat/String.h"

namespace loc {

using LocaleList = std::vector<plat::String>;

// The Locale parameter: one locale name or several separated by ":"; empty
// follows the system.
plat::StringParameter& localeParam();

// A locale name split into its language (before the first of "_-.@") and,
// when that separator is "_" or "-", its region (up to the first of ".@").
struct LocaleParts {
  plat::String language;
  plat::String region;  // null when the name has no region
  char separator = 0;   // the character after the language, 0 at the end
};
LocaleParts splitLocaleName(const char* name);

// The usual region of a language ("de" -> "DE"), or null.
const char* defaultRegion(const char* language);
// "<language><separator><region>", the region filled in when absent (from
// the match values when the language matches, else the default region);
// the language alone without a known region; null without a language.
plat::String composeLocaleName(const char* language, const char* region, const char* matchLanguage,
                               const char* matchRegion, char separator = '_');
// Appends the canonical name of each ":"-separated entry; codesets and
// modifiers are dropped.
void parseLocaleList(const char* text, LocaleList& list, const char* matchLanguage = nullptr,
                     const char* matchRegion = nullptr);
// The lookup list: each name, then its language alone when it has a region;
// then "en_US" and "en".
LocaleList expandLocaleList(const LocaleList& list);
// Appends the names that follow from the user's language and region settings.
void systemLocaleList(LocaleList& list);
// Makes the list known to the rest of the process (see publishedLocales).
void publishLocales(const LocaleList& list);
// The innermost locale a thread asked for, else the store's list joined with ":".
plat::String currentLocaleNames();
// Appends the canonical names of LANGUAGE, whose entries of the given
// locale's language take its region; true when the list is not empty then.
bool languagesFromEnvironment(const char* locale, LocaleList& list);
// A cleaned ":"-separated list of at most maxCount names; null when none remains.
plat::String& sanitizeLocaleList(plat::String& result, const char* text, int maxCount,
                                 bool dropCodeset);
// The same, except that a name with a territory keeps its codeset too
// ("de_DE.UTF-8@euro" gives "de_DE.UTF-8"): the form locale variables take
// when they are handed to a process that runs with other rights.
plat::String cleanLocaleList(const char* text, int maxCount, bool dropCodeset);

// What was last published: the first name of the list, and every name that
// has a region. Linux has no per-process user defaults to write them to.
struct PublishedLocales {
  plat::String locale;
  LocaleList languages;
};
PublishedLocales publishedLocales();

// The user's settings as the system gives them: preferred languages, most
// preferred first, and the locale whose region the user chose for formats.
// On Linux: the messages locale (LC_ALL, else LC_MESSAGES, else LANG) and
// the formats locale (LC_ALL, else LC_TIME, else LANG); "C" and "POSIX"
// count as unset.
struct SystemLocales {
  LocaleList preferred;
  plat::String current;
};
using SystemLocalesSource = SystemLocales (*)();
SystemLocales environmentLocales();
// Test seam: where the settings come from (null restores the environment);
// the settings are read again at the next need.
void setSystemLocalesSource(SystemLocalesSource source);

}  // namespace loc
