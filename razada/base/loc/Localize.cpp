/*
 * Keeps a table of texts per language or locale name and builds from them the maps that lookups
 * read. A reload turns the Locale parameter or the system settings into a locale list, publishes
 * it, reads the translation files that list needs and rebuilds the process map. Map entries point
 * into the tables, whose std::map nodes do not move, so a replaced text shows without a rebuild
 * but a new identifier needs one. One mutex guards tables, lists and lookups, and some methods
 * take it again while their caller holds it, so it must be recursive.
 */
#include "loc/Localize.h"

#include <cstring>
#include <utility>

#include "loc/FormatArgs.h"
#include "loc/LocStrings.h"
#include "loc/LocaleSetter.h"
#include "loc/Locales.h"
#include "loc/StringsFile.h"
#include "os/AppInfo.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "plat/Utf8.h"

namespace loc {

namespace {

void formatHook(plat::DString& out, const char* fmt, const FmtArg* args) {
  formatArgsAppend(out, fmt, args);
}

// No caller position is known here, so a missing text is reported without file and line.
const char* translateHook(const char* id) { return translate(id, nullptr, 0, false); }

// The platform base formats translated texts and descriptions, and the
// application identity its display name, through these hooks from load time on; the log source is
// listed from the start too.
struct Hooks {
  Hooks() {
    locLog();
    plat::setLocFormatter(formatHook);
    plat::setTextTranslator(translateHook);
    os::setAppTextTranslator(translateHook);
  }
} gHooks;

RegisterStrings gRegisterStrings;

}  // namespace

plat::LogSrc& locLog() {
  // Never destroyed: late destructors may still translate.
  static plat::LogSrc* log = new plat::LogSrc("Localize");
  return *log;
}

Localize::Localize() = default;
Localize::~Localize() = default;

Localize& Localize::instance() {
  // Lives until the process ends: returned texts belong to it.
  static Localize* store = new Localize;
  return *store;
}

Localize::Table& Localize::table(const char* language) {
  auto it = tables_.find(plat::String(language));
  if (it == tables_.end()) it = tables_.emplace(plat::String(language), Table()).first;
  return it->second;
}

// The last table and position are remembered between calls, so a run of texts of one language
// skips the table search.
void Localize::add(const char* language, const char* id, const char* text) {
  const char* str = text;
  PLAT_ASSERTF(plat::isValidUtf8(str), "Bad UTF-8 in %s", id);
  plat::MutexLock lock(mutex_);
  if (!lastTable_ || std::strcmp(lastLanguage_.c_str(), language) != 0) {
    lastTable_ = &table(language);
    lastLanguage_ = plat::String(language);
    // end() is the right hint for the first text of an ascending run into an empty table.
    lastPos_ = lastTable_->end();
  }
  // Ascending identifiers land right after the previous one.
  auto hint = lastPos_ == lastTable_->end() ? lastTable_->end() : std::next(lastPos_);
  // emplace_hint leaves an existing entry alone and returns its position, which is how the first
  // text given stays.
  lastPos_ = lastTable_->emplace_hint(hint, id, Translation(text));
}

void Localize::setText(const char* language, const char* id, const char* text) {
  plat::MutexLock lock(mutex_);
  Table& t = table(language);
  auto it = t.find(id);
  if (it == t.end()) {
    // The table's key is a bare pointer, and the caller's id may sit in a buffer that is reused,
    // as in parseStrings, so the key must point at the owned copy.
    ownedIds_.emplace_back(id);
    it = t.emplace(ownedIds_.back().get(), Translation("")).first;
  }
  // The earlier text goes to retired_ because translate hands out pointers that callers use after
  // the lock is released.
  it->second.replace(plat::String(text ? text : ""), retired_);
}

const char* Localize::tableText(const char* language, const char* id) {
  plat::MutexLock lock(mutex_);
  auto tit = tables_.find(plat::String(language));
  if (tit == tables_.end()) return nullptr;
  auto it = tit->second.find(id);
  return it == tit->second.end() ? nullptr : it->second.text();
}

Translation* Localize::findIn(const char* language, const char* key) {
  auto tit = tables_.find(plat::String(language));
  if (tit == tables_.end()) return nullptr;
  auto it = tit->second.find(key);
  return it == tit->second.end() ? nullptr : &it->second;
}

void Localize::init(const std::vector<plat::String>& folders) {
  // Registers once, so a second call to init changes the folders without doubling the callback.
  if (!registered_) {
    registered_ = true;
    localeParam().addCallback(this);
  }
  setStringDirs(folders);
}

void Localize::setStringDirs(const std::vector<plat::String>& folders) {
  {
    plat::MutexLock lock(mutex_);
    stringDirs_ = folders;
    // Forgetting what was read makes the reload below read every wanted locale again, now from the
    // new folders.
    loadedLocales_.clear();
  }
  reload();
}

void Localize::parameterChanged(plat::ConfigParameter*, int) { reload(); }

// With the parameter set to "de" the list becomes de_DE, en_US; with it empty the names come from
// the system.
void Localize::reload() {
  std::vector<plat::String> list;
  plat::String requested(localeParam().get());
  bool fromParam = requested.get() && *requested.get();
  if (fromParam)
    parseLocaleList(requested.get(), list);
  else
    setProcessLocaleFromSystem(list);
  // The list therefore always ends in en_US and is never empty after a reload.
  list.emplace_back("en_US");
  publishLocales(list);
  if (fromParam) setProcessLocale(list);
  {
    plat::MutexLock lock(mutex_);
    locales_ = list;
    // Raised under the same lock that replaces the list, so a reader that sees the new number and
    // then calls locales() gets that list or a later one.
    localesVersion_.fetch_add(1, std::memory_order_acq_rel);
  }
  updateTransMap(list, TransMap::process());

  plat::String joined = localesText();
  bool changed;
  {
    plat::MutexLock lock(mutex_);
    changed = !(joined == lastLogged_);
    if (changed) lastLogged_ = joined;
  }
  if (changed) locLog().info("Locales %s", joined.c_str());
}

// The caller must hold the store lock, since loadedLocales_ and stringDirs_ are used without
// taking it here.
bool Localize::loadFiles(const std::vector<plat::String>& names) {
  bool any = false;
  for (const plat::String& name : names) {
    // A name is marked before the search, so a locale without files is not looked for again until
    // the folders change.
    if (!loadedLocales_.insert(name).second) continue;
    // The resource goes first and the folders follow in order; as setText replaces, the last
    // folder that has a text wins.
    if (loadStringsFromResource(name.get(), *this)) any = true;
    for (const plat::String& dir : stringDirs_)
      if (loadStringsFromDir(dir.get(), name.get(), *this)) any = true;
  }
  return any;
}

void Localize::updateTransMap(const std::vector<plat::String>& locales, TransMap* map) {
  std::vector<plat::String> expanded = expandLocaleList(locales);
  plat::MutexLock lock(mutex_);
  if (!map) map = TransMap::current();
  bool read = loadFiles(expanded);
  // An unchanged list is not enough to skip the rebuild: a file just read may have added
  // identifiers the map lacks.
  if (!read && map->locales_ == expanded) return;
  map->locales_ = std::move(expanded);
  rebuildTransMap(map);
}

void Localize::rebuildTransMap(TransMap* map) {
  plat::MutexLock lock(mutex_);
  map->entries_.clear();
  plat::LogSrc& log = locLog();
  log.verbose("Updating %s TransMap with locales:", map->isProcess() ? "process" : "thread");
  for (const plat::String& name : map->locales_) {
    log.verbose(" %s", name.c_str());
    auto tit = tables_.find(name);
    if (tit == tables_.end()) continue;
    // emplace keeps an entry already there, so for de_DE, de, en_US a text in de_DE hides those of
    // the later names.
    for (auto& [id, translation] : tit->second) map->entries_.emplace(id, &translation);
  }
}

std::vector<plat::String> Localize::locales() {
  plat::MutexLock lock(mutex_);
  return locales_;
}

plat::String Localize::localesText() {
  plat::MutexLock lock(mutex_);
  if (locales_.empty()) return plat::String();
  plat::DString out;
  for (const plat::String& name : locales_) {
    if (out.length()) out.appendChar(':');
    out.append(name.c_str());
  }
  return out.take();
}

std::vector<plat::String> Localize::stringDirs() {
  plat::MutexLock lock(mutex_);
  return stringDirs_;
}

// Lookups

const char* findTranslation(const char* id, bool raw) {
  if (!id) return nullptr;
  Localize& store = Localize::instance();
  // Held across both the search and get, so that no rebuild or replacement happens in between.
  plat::MutexLock lock(store.mutex());
  Translation* t = TransMap::current()->find(id);
  return t ? t->get(raw, id) : nullptr;
}

const char* translate(const char* id, const char* file, int line, bool raw) {
  if (!id) return "";
  if (const char* text = findTranslation(id, raw)) return text;
  return reportMissing("Missing translation", id, file, line);
}

// Searches the tables directly, not the map, because the form depends on the locale being tried:
// for count 0, fr_FR looks for "<id>_sing" while en_US looks for "<id>_many". A table without the
// form passes the search on to the next locale.
const char* translatePlural(const char* id, uint32_t count, const char* file, int line) {
  if (!id) return "";
  Localize& store = Localize::instance();
  {
    plat::MutexLock lock(store.mutex_);
    for (const plat::String& name : TransMap::current()->locales()) {
      const char* n = name.c_str();
      Localize::Table* table = nullptr;
      auto tit = store.tables_.find(name);
      if (tit == store.tables_.end())
        tit = store.tables_.find(plat::String(n, static_cast<int>(std::strcspn(n, "_-.@"))));
      if (tit == store.tables_.end()) continue;
      table = &tit->second;
      char key[256];
      key[0] = 0;
      plat::strAppendf(key, sizeof key, "%s_%s", id, pluralSuffix(n, count));
      auto it = table->find(key);
      // Passes the stored key, as the local buffer is gone once this returns.
      if (it != table->end()) return it->second.get(true, it->first);
    }
  }
  return reportMissing("Missing plural translation", id, file, line);
}

const char* pluralSuffix(const char* locale, uint32_t count) {
  LocaleParts parts = splitLocaleName(locale);
  const char* lang = parts.language.c_str();
  const char* region = parts.region.get();
  bool zeroOrOne = count <= 1;
  if (std::strcmp(lang, "fr") == 0) return zeroOrOne ? "sing" : "many";
  if (std::strcmp(lang, "pt") == 0) {
    // Portuguese without a region counts as Brazilian, where 0 is singular too; pt_PT has the
    // singular for 1 alone.
    if (!region || std::strcmp(region, "BR") == 0) return zeroOrOne ? "sing" : "many";
    return count == 1 ? "sing" : "many";
  }
  if (std::strcmp(lang, "ja") == 0 || std::strcmp(lang, "ko") == 0 ||
      std::strcmp(lang, "vi") == 0 || std::strcmp(lang, "zh") == 0)
    return "many";
  return count == 1 ? "sing" : "many";
}

const char* reportMissing(const char* what, const char* id, const char* file, int line) {
  plat::DString text("%s for \"%s\"", what, id);
  if (file) text.appendf(" (%s:%d)", file, line);
  locLog().error("%s", text.c_str());
  return id;
}

}  // namespace loc
