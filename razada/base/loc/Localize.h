#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "loc/TransMap.h"
#include "loc/Translation.h"
#include "plat/ConfigParameter.h"
#include "plat/String.h"
#include "plat/unix/Threading.h"

namespace plat {
class LogSrc;
}

namespace loc {

// The process-wide store of translated texts: one table per language or
// locale name, filled by the message catalogues at load time and by
// translation files later, and the lookup maps built from it.
class Localize : public plat::ParameterChangedCallback {
 public:
  static Localize& instance();

  // A catalogue text; neither string is copied, both must live until the
  // process ends. The first text given for a language and identifier stays.
  // Texts that come grouped by language and ascending by identifier are
  // added in constant time each.
  void add(const char* language, const char* id, const char* text);
  // A text from a translation file: copied, replacing any earlier text.
  void setText(const char* language, const char* id, const char* text);

  // Follows the Locale parameter from now on and sets the folders of the
  // translation files; each rebuilds the locale list and the process map.
  void init(const std::vector<plat::String>& folders);
  void setStringDirs(const std::vector<plat::String>& folders);
  void reload();
  // Brings the map (the calling thread's current one when null) up to date
  // with the locale list, reading the translation files not read yet.
  void updateTransMap(const std::vector<plat::String>& locales, TransMap* map);
  void rebuildTransMap(TransMap* map);

  // The locale list of the last reload.
  std::vector<plat::String> locales();
  // Changes with every reload of that list: a cache of what follows from it
  // asks this rather than for the list.
  uint64_t localesVersion() const { return localesVersion_.load(std::memory_order_acquire); }
  // That list joined with ":", null when it is empty.
  plat::String localesText();
  std::vector<plat::String> stringDirs();

  // The store lock: held by every lookup, file load and rebuild.
  plat::Mutex& mutex() { return mutex_; }

  // The text a table holds for an identifier, or null (for tests and tools).
  const char* tableText(const char* language, const char* id);

  void parameterChanged(plat::ConfigParameter* param, int priority) override;

 private:
  using Table = std::map<const char*, Translation, StrLess>;

  Localize();
  ~Localize() override;

  Table& table(const char* language);
  Translation* findIn(const char* language, const char* key);
  bool loadFiles(const std::vector<plat::String>& names);

  friend const char* translatePlural(const char* id, uint32_t count, const char* file, int line);

  plat::Mutex mutex_;
  std::map<plat::String, Table> tables_;
  std::vector<plat::String> locales_;
  std::atomic<uint64_t> localesVersion_{0};
  std::vector<plat::String> stringDirs_;
  std::set<plat::String> loadedLocales_;
  // Copies of identifiers read from files, and texts replaced while a caller
  // may still use them; both kept until the process ends.
  std::vector<plat::String> ownedIds_;
  std::vector<plat::String> retired_;
  // Where the last catalogue text went.
  plat::String lastLanguage_;
  Table* lastTable_ = nullptr;
  Table::iterator lastPos_;
  plat::String lastLogged_;
  bool registered_ = false;
};

// The log source "Localize" of the whole library.
plat::LogSrc& locLog();

// The text of an identifier in the calling thread's current map. `raw` when
// the caller formats it against arguments. An identifier with no text is
// reported ("Missing translation") and returned itself; the file and line
// name the caller in that report (the file may be null).
const char* translate(const char* id, const char* file, int line, bool raw);
// As translate, but null and no report when there is no text.
const char* findTranslation(const char* id, bool raw);
// The plural form ("<id>_sing" or "<id>_many" by the locale's rule) of an
// identifier, always raw; the identifier itself after the report "Missing
// plural translation" when no locale has a form.
const char* translatePlural(const char* id, uint32_t count, const char* file, int line);
// "sing" or "many" for the count in the locale's language.
const char* pluralSuffix(const char* locale, uint32_t count);
// Logs `<what> for "<id>"` (and " (file:line)") at error level; returns the id.
const char* reportMissing(const char* what, const char* id, const char* file, int line);

}  // namespace loc

// A text shown as it is, and a text to be formatted against arguments.
#define LOC_TEXT(id) ::loc::translate((id), __FILE__, __LINE__, false)
#define LOC_RAW(id) ::loc::translate((id), __FILE__, __LINE__, true)
#define LOC_PLURAL(id, count) ::loc::translatePlural((id), (count), __FILE__, __LINE__)
