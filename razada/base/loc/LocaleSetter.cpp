/*
 * Runs each thread under its own chain of locale switches, above one process-wide locale. A
 * LocaleSetter splits its request into names, probeLocale tests them with the system, and a
 * PosixLocaleHolder applies the first one found, while the list also fills a translation map. The
 * chain hangs on tCurrentSetter and needs no lock. The process locale and the probe cache are
 * shared, each under its own mutex, and the two mutexes are never held together.
 */
#include "loc/LocaleSetter.h"

#include <langinfo.h>

#include <atomic>
#include <cstring>
#include <map>

#include "loc/Locales.h"
#include "loc/Localize.h"
#include "loc/TransMap.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "plat/unix/Threading.h"

namespace loc {

namespace {

// Null on a thread without a setter; a new thread does not inherit the chain of the one that
// started it.
thread_local LocaleSetter* tCurrentSetter = nullptr;

struct Variant {
  const char* codeset;
  uint32_t kind;
};

// Tried in order, so the first spelling the system opens is the one that ends up in the record.
constexpr Variant kUtf8Variants[] = {{"UTF-8", kCodesetUtf8},
                                     {"utf-8", kCodesetUtf8},
                                     {"UTF8", kCodesetUtf8},
                                     {"utf8", kCodesetUtf8}};
constexpr Variant kSingleByteVariants[] = {
    {"ISO-8859-1", kCodesetLatin1},  {"ISO8859-1", kCodesetLatin1},  {"iso88591", kCodesetLatin1},
    {"ISO-8859-15", kCodesetLatin1}, {"ISO8859-15", kCodesetLatin1}, {"US-ASCII", kCodesetAscii}};

// processMutex guards process and cacheMutex guards cache; cacheHits is atomic because it is read
// without a lock.
struct LocaleState {
  plat::Mutex processMutex;
  LocaleRecord process;
  plat::Mutex cacheMutex;
  std::map<plat::String, LocaleRecord> cache;
  std::atomic<int> cacheHits{0};
};

LocaleState& state() {
  // Never destroyed: threads may switch locales until the process ends.
  static LocaleState* s = new LocaleState;
  return *s;
}

// The system's locale objects are tested with newlocale rather than
// setlocale, so a probe never changes the locale of the process, nor of any
// thread that follows it.
locale_t openLocale(int mask, const char* name) {
  // An empty name is refused because newlocale would take it to mean the locale set in the
  // environment.
  if (!name || !*name) return nullptr;
  return newlocale(mask, name, static_cast<locale_t>(nullptr));
}

// Compares without case, '-' and '_': "ISO-8859-15" becomes "iso885915", whose first 8 characters
// match "iso88591", giving kCodesetLatin1. "ANSI_X3.4-1968" becomes "ansix3.41968" and gives
// kCodesetAscii.
uint32_t classifyCodeset(const char* codeset) {
  plat::DString norm;
  for (const char* p = codeset; *p; p++) {
    char c = *p;
    if (c == '-' || c == '_') continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    norm.appendChar(c);
  }
  const char* n = norm.c_str();
  if (std::strcmp(n, "utf8") == 0) return kCodesetUtf8;
  if (std::strncmp(n, "iso88591", 8) == 0) return kCodesetLatin1;
  if (std::strstr(n, "ascii") || std::strcmp(n, "isoir6") == 0 || std::strcmp(n, "646") == 0 ||
      std::strncmp(n, "iso646", 6) == 0 || std::strncmp(n, "ansix3.4", 8) == 0)
    return kCodesetAscii;
  return kCodesetOther;
}

// The codeset kind of a name the system accepts for character types, or
// -1 when it does not accept it.
int64_t probeName(const char* name) {
  locale_t loc = openLocale(LC_CTYPE_MASK, name);
  if (!loc) return -1;
  // Read before freelocale, since the text may belong to the locale object.
  plat::String codeset(nl_langinfo_l(CODESET, loc));
  freelocale(loc);
  if (!codeset.get() || !*codeset.get()) {
    const char* dot = std::strchr(name, '.');
    codeset = dot ? plat::String(dot + 1, static_cast<int>(std::strcspn(dot + 1, "@")))
                  : plat::String("");
  }
  return classifyCodeset(codeset.c_str());
}

template <size_t N>
bool tryVariants(const char* name, const Variant (&variants)[N], LocaleRecord& record) {
  // Replaces the codeset but keeps the modifier: "de_DE.ISO8859-15@euro" is first tried as
  // "de_DE.UTF-8@euro". The record is written only on success, so the caller's values survive a
  // failure.
  size_t baseLen = std::strcspn(name, ".@");
  const char* at = std::strchr(name, '@');
  for (const Variant& v : variants) {
    plat::DString candidate;
    candidate.append(name, static_cast<int>(baseLen)).appendChar('.').append(v.codeset);
    if (at) candidate.append(at);
    if (locale_t loc = openLocale(LC_MESSAGES_MASK, candidate.c_str())) {
      freelocale(loc);
      record.name = candidate.take();
      record.kind = v.kind;
      return true;
    }
  }
  return false;
}

// The first name of the list the system has, else "C"; unsupported names
// are logged.
LocaleRecord chooseFromList(const std::vector<plat::String>& names) {
  LocaleRecord record;
  for (const plat::String& name : names) {
    if (probeLocale(name.get(), record)) return record;
    locLog().info("No OS support for locale \"%s\"", name.c_str());
  }
  // Probing "C" too fills in its codeset, and may yield "C.UTF-8" where the system has that.
  if (!probeLocale("C", record)) record = LocaleRecord();
  return record;
}

void storeProcessLocale(const LocaleRecord& record) {
  LocaleState& st = state();
  plat::MutexLock lock(st.processMutex);
  st.process = record;
}

}  // namespace

// PosixLocaleHolder

PosixLocaleHolder::PosixLocaleHolder(const char* name)
    : previous_(uselocale(static_cast<locale_t>(nullptr))) {
  created_ = openLocale(LC_ALL_MASK, name);
  // When the name cannot be opened, the thread keeps the locale it had.
  if (created_) uselocale(created_);
}

PosixLocaleHolder::~PosixLocaleHolder() {
  // The switch back comes first, as a locale must not be freed while a thread uses it.
  uselocale(previous_);
  if (created_) freelocale(created_);
}

// LocaleSetter

LocaleSetter::LocaleSetter(const char* requested) : previous_(tCurrentSetter) {
  if (requested && *requested) {
    requested_ = plat::String(requested);
    locLog().verbose("setting locale %s", requested);
  }
  tCurrentSetter = this;

  if (!requested_) {
    // Without a request map_ stays null and only the record is taken over.
    record_ = previous_ ? previous_->record_ : processLocale();
  } else {
    std::vector<plat::String> names;
    parseLocaleList(requested_.get(), names);
    record_ = chooseFromList(names);
    map_ = std::make_unique<TransMap>();
    // Gets the list even when the system has none of its names and record_ fell back to "C".
    Localize::instance().updateTransMap(names, map_.get());
  }
  holder_ = std::make_unique<PosixLocaleHolder>(record_.name.c_str());
}

LocaleSetter::~LocaleSetter() {
  LocaleSetter* thrInst = tCurrentSetter;
  // Destroying an outer setter first would restore the wrong locale and leave tCurrentSetter
  // pointing to a dead object.
  PLAT_ASSERT(thrInst == this);
  tCurrentSetter = previous_;
  if (requested_) locLog().verbose("restoring locale");
  holder_.reset();
  map_.reset();
}

LocaleSetter* LocaleSetter::current() { return tCurrentSetter; }

// Probing and the process locale

bool probeLocale(const char* name, LocaleRecord& record) {
  if (!name) return false;
  LocaleState& st = state();
  {
    plat::MutexLock lock(st.cacheMutex);
    // Keyed by the name asked for, not the one found: "de_DE" may map to "de_DE.UTF-8".
    auto it = st.cache.find(plat::String(name));
    if (it != st.cache.end()) {
      record = it->second;
      st.cacheHits++;
      return true;
    }
  }

  LocaleRecord found;
  found.name = plat::String(name);
  int64_t own = probeName(name);
  found.kind = own < 0 ? kCodesetOther : static_cast<uint32_t>(own);
  // A Latin-1 "de_DE" becomes "de_DE.UTF-8" if that exists, else stays as it is; a name of unknown
  // codeset, or one the system refused, must find a variant.
  if (found.kind != kCodesetUtf8) {
    bool ok = tryVariants(name, kUtf8Variants, found);
    if (!ok) {
      if (found.kind == kCodesetLatin1 || found.kind == kCodesetAscii) {
        ok = true;  // accepted as it is
      } else {
        ok = tryVariants(name, kSingleByteVariants, found);
      }
    }
    // Failures are not cached, so such a name is probed afresh each time.
    if (!ok) return false;
  }

  plat::MutexLock lock(st.cacheMutex);
  st.cache[plat::String(name)] = found;
  record = found;
  return true;
}

void setProcessLocale(const std::vector<plat::String>& list) {
  storeProcessLocale(chooseFromList(list));
}

void setProcessLocaleFromSystem(std::vector<plat::String>& list) {
  // Names already in the list are kept but not probed.
  size_t first = list.size();
  systemLocaleList(list);
  LocaleRecord record;
  bool found = false;
  for (size_t i = first; i < list.size() && !found; i++) {
    found = probeLocale(list[i].get(), record);
    if (!found) {
      // Second try with the language part alone, before moving to the next name.
      LocaleParts parts = splitLocaleName(list[i].get());
      plat::String withRegion = composeLocaleName(parts.language.get(), nullptr, nullptr, nullptr);
      found = withRegion && probeLocale(withRegion.get(), record);
    }
  }
  if (!found && !probeLocale("C", record)) record = LocaleRecord();
  storeProcessLocale(record);
}

LocaleRecord processLocale() {
  LocaleState& st = state();
  plat::MutexLock lock(st.processMutex);
  return st.process;
}

LocaleRecord currentLocaleRecord() {
  // Without a setter this ignores the process locale, unlike LocaleSetter(nullptr).
  if (LocaleSetter* s = tCurrentSetter) return s->record();
  return LocaleRecord();
}

plat::DString& wordWrap(plat::DString& text, int width, int indent) {
  // Inside another setter this takes that setter's locale; the process locale applies only when
  // there is none.
  LocaleSetter setter(nullptr);
  text.wordWrap(width, indent);
  return text;
}

void detail::clearProbeCache() {
  LocaleState& st = state();
  plat::MutexLock lock(st.cacheMutex);
  st.cache.clear();
  st.cacheHits = 0;
}

int detail::probeCacheHits() { return state().cacheHits.load(); }

}  // namespace loc
