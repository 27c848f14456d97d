#include "loc/Locales.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "loc/LocStrings.h"
#include "loc/LocaleSetter.h"
#include "loc/Localize.h"
#include "plat/DString.h"
#include "plat/StrUtil.h"
#include "plat/unix/Threading.h"

namespace loc {

namespace {

RegisterStrings gRegisterStrings;

plat::StringParameter gLocaleParam("Locale", plat::LocDesc("loc_param_locale"), "");

struct Region {
  const char* language;
  const char* region;
};

// Sorted by language for bisection.
constexpr Region kDefaultRegions[] = {
    {"af", "ZA"}, {"be", "BY"}, {"bg", "BG"}, {"ca", "ES"}, {"cs", "CZ"}, {"da", "DK"},
    {"de", "DE"}, {"dz", "BT"}, {"el", "GR"}, {"en", "US"}, {"es", "ES"}, {"et", "EE"},
    {"fa", "IR"}, {"fi", "FI"}, {"fo", "FO"}, {"fr", "FR"}, {"ga", "IE"}, {"gu", "IN"},
    {"he", "IL"}, {"hi", "IN"}, {"hr", "HR"}, {"hu", "HU"}, {"hy", "AM"}, {"is", "IS"},
    {"it", "IT"}, {"iu", "CA"}, {"ja", "JP"}, {"ka", "GE"}, {"ko", "KR"}, {"lt", "LT"},
    {"lv", "LV"}, {"mk", "MK"}, {"mr", "IN"}, {"mt", "MT"}, {"nb", "NO"}, {"ne", "NP"},
    {"nl", "NL"}, {"nn", "NO"}, {"pl", "PL"}, {"pt", "BR"}, {"ro", "RO"}, {"ru", "RU"},
    {"sk", "SK"}, {"sl", "SI"}, {"sr", "RS"}, {"sv", "SE"}, {"th", "TH"}, {"to", "TO"},
    {"tr", "TR"}, {"uk", "UA"}, {"ur", "PK"}, {"uz", "UZ"}, {"vi", "VN"}, {"zh", "CN"},
};

// The user's settings, read once and kept until a test changes the source.
struct SystemState {
  plat::Mutex mutex;
  SystemLocalesSource source = nullptr;
  bool fetched = false;
  SystemLocales settings;
  PublishedLocales published;
};

SystemState& systemState() {
  static SystemState* s = new SystemState;
  return *s;
}

SystemLocales fetchSystemLocales() {
  SystemState& st = systemState();
  plat::MutexLock lock(st.mutex);
  if (!st.fetched) {
    st.settings = st.source ? st.source() : environmentLocales();
    st.fetched = true;
  }
  return st.settings;
}

bool isLetters(const char* start, size_t n) {
  if (n < 1 || n > 16) return false;
  for (size_t i = 0; i < n; i++)
    if (!((start[i] >= 'A' && start[i] <= 'Z') || (start[i] >= 'a' && start[i] <= 'z')))
      return false;
  return true;
}

bool isCodesetChars(const char* start, size_t n) {
  if (n < 1 || n > 16) return false;
  for (size_t i = 0; i < n; i++) {
    char c = start[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_'))
      return false;
  }
  return true;
}

// Language and country of a system identifier in its canonical form, as
// ICU makes it ("de_DE.UTF-8@euro" -> de, DE; "pt-BR" -> pt, BR).
bool canonicalComponents(const char* id, plat::String& language, plat::String& country) {
  if (!id || !*id) return false;
  char canonical[ULOC_FULLNAME_CAPACITY];
  char lang[ULOC_LANG_CAPACITY];
  char ctry[ULOC_COUNTRY_CAPACITY];
  UErrorCode err = U_ZERO_ERROR;
  uloc_canonicalize(id, canonical, sizeof canonical, &err);
  if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING) return false;
  err = U_ZERO_ERROR;
  int32_t n = uloc_getLanguage(canonical, lang, sizeof lang, &err);
  if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING || n <= 0) return false;
  err = U_ZERO_ERROR;
  int32_t c = uloc_getCountry(canonical, ctry, sizeof ctry, &err);
  if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING) c = 0;
  language = plat::String(lang, n);
  country = c > 0 ? plat::String(ctry, c) : plat::String();
  return true;
}

// "C", "POSIX" and their codeset forms name no language.
bool namesLanguage(const char* value) {
  if (!value || !*value) return false;
  size_t n = std::strcspn(value, ".@");
  return !((n == 1 && value[0] == 'C') || (n == 5 && std::strncmp(value, "POSIX", 5) == 0));
}

const char* firstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return nullptr;
}

}  // namespace

plat::StringParameter& localeParam() { return gLocaleParam; }

LocaleParts splitLocaleName(const char* name) {
  LocaleParts parts;
  if (!name) return parts;
  size_t n = std::strcspn(name, "_-.@");
  parts.language = plat::String(name, static_cast<int>(n));
  parts.separator = name[n];
  if (name[n] == '_' || name[n] == '-') {
    const char* region = name + n + 1;
    parts.region = plat::String(region, static_cast<int>(std::strcspn(region, ".@")));
  }
  return parts;
}

const char* defaultRegion(const char* language) {
  if (!language) return nullptr;
  const Region* begin = std::begin(kDefaultRegions);
  const Region* end = std::end(kDefaultRegions);
  const Region* it = std::lower_bound(begin, end, language, [](const Region& r, const char* l) {
    return std::strcmp(r.language, l) < 0;
  });
  return (it != end && std::strcmp(it->language, language) == 0) ? it->region : nullptr;
}

plat::String composeLocaleName(const char* language, const char* region, const char* matchLanguage,
                               const char* matchRegion, char separator) {
  if (!language || !*language) return plat::String();
  if (!region) {
    if (matchRegion && matchLanguage && std::strcmp(language, matchLanguage) == 0)
      region = matchRegion;
    else
      region = defaultRegion(language);
  }
  if (!region || !*region) return plat::String(language);
  plat::DString name;
  name.append(language).appendChar(separator).append(region);
  return name.take();
}

void parseLocaleList(const char* text, LocaleList& list, const char* matchLanguage,
                     const char* matchRegion) {
  if (!text) return;
  const char* p = text;
  while (*p) {
    size_t n = std::strcspn(p, ":");
    if (n > 0) {
      plat::String entry(p, static_cast<int>(n));
      LocaleParts parts = splitLocaleName(entry.get());
      plat::String name = composeLocaleName(parts.language.get(), parts.region.get(), matchLanguage,
                                            matchRegion, '_');
      if (name) list.push_back(std::move(name));
    }
    p += n;
    if (*p == ':') p++;
  }
}

LocaleList expandLocaleList(const LocaleList& list) {
  LocaleList out;
  for (const plat::String& name : list) {
    out.push_back(name);
    const char* s = name.c_str();
    size_t n = std::strcspn(s, "_-");
    if (s[n] && s[n + 1]) out.emplace_back(s, static_cast<int>(n));
  }
  out.emplace_back("en_US");
  out.emplace_back("en");
  return out;
}

SystemLocales environmentLocales() {
  SystemLocales settings;
  const char* messages = firstSet({"LC_ALL", "LC_MESSAGES", "LANG"});
  if (namesLanguage(messages)) settings.preferred.emplace_back(messages);
  const char* formats = firstSet({"LC_ALL", "LC_TIME", "LANG"});
  if (namesLanguage(formats)) settings.current = plat::String(formats);
  return settings;
}

void setSystemLocalesSource(SystemLocalesSource source) {
  SystemState& st = systemState();
  plat::MutexLock lock(st.mutex);
  st.source = source;
  st.fetched = false;
}

void systemLocaleList(LocaleList& list) {
  SystemLocales settings = fetchSystemLocales();
  if (settings.preferred.empty()) return;

  plat::String language, country;
  if (settings.current && canonicalComponents(settings.preferred[0].get(), language, country)) {
    plat::String currentLanguage, region;
    canonicalComponents(settings.current.get(), currentLanguage, region);
    plat::String name = composeLocaleName(language.get(), region.get(), nullptr, nullptr, '_');
    LocaleRecord record;
    if (name && probeLocale(name.get(), record)) list.push_back(std::move(name));
  }
  size_t count = std::min<size_t>(settings.preferred.size(), 5);
  for (size_t i = 0; i < count; i++) {
    if (!canonicalComponents(settings.preferred[i].get(), language, country)) continue;
    plat::String name = composeLocaleName(language.get(), country.get(), nullptr, nullptr, '_');
    if (name) list.push_back(std::move(name));
  }
}

void publishLocales(const LocaleList& list) {
  if (list.empty()) return;
  PublishedLocales published;
  published.locale = list[0];
  for (const plat::String& name : list)
    if (std::strchr(name.c_str(), '_')) published.languages.push_back(name);
  SystemState& st = systemState();
  plat::MutexLock lock(st.mutex);
  st.published = std::move(published);
}

PublishedLocales publishedLocales() {
  SystemState& st = systemState();
  plat::MutexLock lock(st.mutex);
  return st.published;
}

plat::String currentLocaleNames() {
  for (LocaleSetter* s = LocaleSetter::current(); s; s = s->previous())
    if (s->requested()) return plat::String(s->requested());
  return Localize::instance().localesText();
}

bool languagesFromEnvironment(const char* locale, LocaleList& list) {
  const char* languages = std::getenv("LANGUAGE");
  if (!languages || !*languages) return false;
  LocaleParts parts = splitLocaleName(locale);
  parseLocaleList(languages, list, parts.language.get(), parts.region.get());
  return !list.empty();
}

namespace {

// The shared cleaning of both list forms; `codesetAfterRegion` keeps a
// codeset that follows a territory too.
plat::String cleanList(const char* text, int maxCount, bool dropCodeset, bool codesetAfterRegion) {
  plat::DString out;
  int count = 0;
  const char* p = text ? text : "";
  while (*p) {
    size_t len = std::strcspn(p, ":");
    plat::String entry(p, static_cast<int>(len));
    p += len;
    if (*p == ':') p++;

    const char* e = entry.c_str();
    size_t langLen = std::strcspn(e, "_-.@");
    if (!isLetters(e, langLen)) continue;
    if (count >= maxCount) break;
    count++;
    if (out.length()) out.appendChar(':');
    out.append(e, static_cast<int>(langLen));
    const char* rest = e + langLen;
    if (*rest == '_' || *rest == '-') {
      const char* region = rest + 1;
      size_t regionLen = std::strcspn(region, ".@");
      if (isLetters(region, regionLen))
        out.appendChar('_').append(region, static_cast<int>(regionLen));
      rest = region + regionLen;
      if (!codesetAfterRegion) continue;
    }
    if (*rest == '.' && !dropCodeset) {
      const char* codeset = rest + 1;
      size_t codesetLen = std::strcspn(codeset, "@");
      if (isCodesetChars(codeset, codesetLen))
        out.appendChar('.').append(codeset, static_cast<int>(codesetLen));
    }
  }
  return out.length() ? out.take() : plat::String();
}

}  // namespace

plat::String& sanitizeLocaleList(plat::String& result, const char* text, int maxCount,
                                 bool dropCodeset) {
  result = cleanList(text, maxCount, dropCodeset, false);
  return result;
}

plat::String cleanLocaleList(const char* text, int maxCount, bool dropCodeset) {
  return cleanList(text, maxCount, dropCodeset, true);
}

}  // namespace loc
