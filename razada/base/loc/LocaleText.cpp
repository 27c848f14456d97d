#include "loc/LocaleText.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/unum.h>
#include <unicode/usearch.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "loc/Localize.h"
#include "plat/DString.h"
#include "plat/File.h"
#include "plat/PathName.h"
#include "plat/StrUtil.h"
#include "plat/Utf8.h"
#include "plat/unix/Threading.h"

namespace loc {

namespace {

using UText16 = std::vector<UChar>;

UText16 toUtf16(const char* text) {
  UText16 out;
  if (!text) return out;
  int32_t length = static_cast<int32_t>(std::strlen(text));
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  u_strFromUTF8WithSub(nullptr, 0, &needed, text, length, 0xFFFD, nullptr, &status);
  out.resize(static_cast<size_t>(needed) + 1);
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), needed + 1, &needed, text, length, 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(needed) : 0);
  return out;
}

plat::String toUtf8(const UChar* text, int32_t length) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  u_strToUTF8WithSub(nullptr, 0, &needed, text, length, 0xFFFD, nullptr, &status);
  std::unique_ptr<char[]> buf(new char[static_cast<size_t>(needed) + 1]);
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(buf.get(), needed + 1, &needed, text, length, 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return plat::String();
  buf[needed] = 0;
  return plat::String::adopt(buf.release());
}

// Full-width and half-width forms become their usual forms, so that the
// comparisons ignore width as they ignore nothing else.
UText16 foldWidth(const UText16& text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
  UText16 out;
  out.reserve(text.size());
  int32_t i = 0, n = static_cast<int32_t>(text.size());
  while (i < n) {
    UChar32 c;
    U16_NEXT(text.data(), i, n, c);
    int type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
    if (U_SUCCESS(status) && (type == U_DT_WIDE || type == U_DT_NARROW)) {
      UChar decomposed[8];
      UErrorCode s = U_ZERO_ERROR;
      int32_t len = unorm2_getRawDecomposition(nfkc, c, decomposed, 8, &s);
      if (U_SUCCESS(s) && len > 0) {
        out.insert(out.end(), decomposed, decomposed + len);
        continue;
      }
    }
    UChar units[2];
    int32_t k = 0;
    U16_APPEND_UNSAFE(units, k, c);
    out.insert(out.end(), units, units + k);
  }
  return out;
}

// Every full-width and half-width form lies in U+3000 or U+FF00 to U+FFEF.
bool mayHaveWidthForms(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (p[0] == 0xEF && p[1] >= 0xBC && p[1] <= 0xBF) return true;
    if (p[0] == 0xE3 && p[1] == 0x80 && p[2] == 0x80) return true;
  }
  return false;
}

UText16 folded(const char* text) {
  return text && mayHaveWidthForms(text) ? foldWidth(toUtf16(text)) : toUtf16(text);
}

// Collators for the user's locale, made once per locale name; they are used
// under the cache mutex.
enum CollatorKind { kOrder = 0, kEqual = 1, kEqualNoCase = 2, kCollatorKinds = 3 };

// Printable ASCII, the text of most computer names.
bool printableAscii(UChar c) { return c >= 0x20 && c <= 0x7E; }

struct LocaleCache {
  plat::Mutex mutex;
  plat::String name;
  UCollator* collators[kCollatorKinds] = {};
  // Counts the locale changes, which close the collators.
  uint64_t generation = 0;
  // The locale list's version the name was taken for (none yet: the most).
  uint64_t localesVersion = UINT64_MAX;
  // For the no-case collator, once asked: whether printable ASCII is plain
  // (plainAsciiSearch), and then each such character's class, the first
  // character it equals.
  int plainAscii = -1;
  char asciiClass[128] = {};
  // The same for the equality collator.
  int plainAsciiEqual = -1;
  char asciiClassEqual[128] = {};

  void reset() {
    for (UCollator*& c : collators) {
      if (c) ucol_close(c);
      c = nullptr;
    }
    plainAscii = -1;
    plainAsciiEqual = -1;
  }
};

LocaleCache& cache() {
  static LocaleCache* c = new LocaleCache;  // shared by every thread until exit
  return *c;
}

plat::String firstLocaleName() {
  std::vector<plat::String> list = Localize::instance().locales();
  if (list.empty() || !list.front().get() || !*list.front().get()) return plat::String("en_US");
  return list.front();
}

// The collator of that kind for the current locale; called with the mutex held.
UCollator* collator(LocaleCache& c, CollatorKind kind) {
  // The list is asked for only when it was reloaded.
  const uint64_t version = Localize::instance().localesVersion();
  if (version != c.localesVersion) {
    plat::String name = firstLocaleName();
    c.localesVersion = version;
    if (!(c.name == name)) {
      c.reset();
      c.name = name;
      c.generation++;
    }
  }
  if (!c.collators[kind]) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* coll = ucol_open(c.name.get(), &status);
    if (U_FAILURE(status)) {
      status = U_ZERO_ERROR;
      coll = ucol_open("", &status);
    }
    if (U_FAILURE(status)) return nullptr;
    ucol_setStrength(coll, kind == kEqualNoCase ? UCOL_SECONDARY : UCOL_TERTIARY);
    if (kind == kOrder) ucol_setAttribute(coll, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    c.collators[kind] = coll;
  }
  return c.collators[kind];
}

// Whether a collator's search of printable ASCII in printable ASCII is a
// plain search of the bytes mapped to their classes: every such character
// is one collation element (no contraction of them alone, no expansion),
// none is ignorable, and two are equal only as the classes say. True for
// English; not, say, for Danish ("aa" is a contraction) or for Turkish
// (I and i are two letters), whose texts go to the collator's own search.
bool plainAsciiSearch(const UCollator* coll, char (&classes)[128]) {
  UErrorCode status = U_ZERO_ERROR;
  USet* contractions = uset_openEmpty();
  USet* expansions = uset_openEmpty();
  ucol_getContractionsAndExpansions(coll, contractions, expansions, true, &status);
  bool plain = U_SUCCESS(status);
  for (USet* set : {contractions, expansions}) {
    const int32_t items = plain ? uset_getItemCount(set) : 0;
    for (int32_t i = 0; i < items && plain; ++i) {
      UChar32 start = 0, end = 0;
      UChar text[64];
      UErrorCode s = U_ZERO_ERROR;
      const int32_t length = uset_getItem(set, i, &start, &end, text, 64, &s);
      if (U_FAILURE(s)) {
        plain = false;
      } else if (length == 0) {
        // A range of single characters.
        if (start <= 0x7E && end >= 0x20) plain = false;
      } else {
        bool allAscii = true;
        for (int32_t k = 0; k < length; ++k) allAscii = allAscii && printableAscii(text[k]);
        if (allAscii) plain = false;
      }
    }
  }
  uset_close(contractions);
  uset_close(expansions);
  for (UChar c = 0x20; c <= 0x7E && plain; ++c) {
    const UChar none[1] = {0};
    if (ucol_strcoll(coll, &c, 1, none, 0) == UCOL_EQUAL) plain = false;
    classes[c] = char(c);
    for (UChar d = 0x20; d < c; ++d)
      if (ucol_strcoll(coll, &c, 1, &d, 1) == UCOL_EQUAL) {
        classes[c] = classes[d];
        break;
      }
  }
  return plain;
}

// Whether two texts of printable ASCII are equal by classes, as the
// collator whose classes they are would find them; -1 when either text is
// not all printable ASCII.
int plainAsciiEqual(const char* a, const char* b, const char (&classes)[128]) {
  for (;; ++a, ++b) {
    const auto x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (!x || !y) {
      // The rest of the longer must still be checked as ASCII.
      for (const char* rest = x ? a : b; *rest; ++rest)
        if (!printableAscii(static_cast<unsigned char>(*rest))) return -1;
      return !x && !y;
    }
    if (!printableAscii(x) || !printableAscii(y)) return -1;
    if (classes[x] != classes[y]) {
      // Unequal here; not an answer unless both are ASCII to the end.
      for (const char* rest : {a + 1, b + 1})
        for (; *rest; ++rest)
          if (!printableAscii(static_cast<unsigned char>(*rest))) return -1;
      return 0;
    }
  }
}

int collate(CollatorKind kind, const char* a, const char* b) {
  if (!mayHaveWidthForms(a) && !mayHaveWidthForms(b)) {
    LocaleCache& c = cache();
    plat::MutexLock lock(c.mutex);
    UCollator* coll = collator(c, kind);
    if (!coll) return std::strcmp(a, b);
    // Equality of printable ASCII where the collator's classes are plain
    // (English's are): a comparison of the classes, no collation.
    if (kind != kOrder) {
      int& plain = kind == kEqual ? c.plainAsciiEqual : c.plainAscii;
      char(&classes)[128] = kind == kEqual ? c.asciiClassEqual : c.asciiClass;
      if (plain < 0) plain = plainAsciiSearch(coll, classes) ? 1 : 0;
      if (plain == 1) {
        const int equal = plainAsciiEqual(a, b, classes);
        if (equal >= 0) return equal ? 0 : 1;
      }
    }
    UErrorCode status = U_ZERO_ERROR;
    return ucol_strcollUTF8(coll, a, -1, b, -1, &status);
  }
  UText16 fa = folded(a), fb = folded(b);
  LocaleCache& c = cache();
  plat::MutexLock lock(c.mutex);
  UCollator* coll = collator(c, kind);
  if (!coll) return std::strcmp(a, b);
  return ucol_strcoll(coll, fa.data(), static_cast<int32_t>(fa.size()), fb.data(),
                      static_cast<int32_t>(fb.size()));
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The position of the first occurrence of the part, or -1.
int32_t find(const char* text, const char* part, bool noCase) {
  UText16 t = folded(text), p = folded(part);
  if (p.empty()) return 0;
  if (t.empty()) return -1;
  LocaleCache& c = cache();
  plat::MutexLock lock(c.mutex);
  UCollator* coll = collator(c, noCase ? kEqualNoCase : kEqual);
  if (!coll) return -1;
  UErrorCode status = U_ZERO_ERROR;
  UStringSearch* search =
      usearch_openFromCollator(p.data(), static_cast<int32_t>(p.size()), t.data(),
                               static_cast<int32_t>(t.size()), coll, nullptr, &status);
  if (U_FAILURE(status)) return -1;
  int32_t at = usearch_first(search, &status);
  usearch_close(search);
  return U_SUCCESS(status) && at != USEARCH_DONE ? at : -1;
}

bool startsWithImpl(const char* text, const char* prefix, bool noCase) {
  if (!prefix || !*prefix) return true;
  if (!text) return false;
  return find(text, prefix, noCase) == 0;
}

bool containsImpl(const char* text, const char* part, bool noCase) {
  if (!part) return true;
  if (!text) return !*part;
  return find(text, part, noCase) >= 0;
}

plat::String mapCase(const char* text, bool upper) {
  if (!text) return plat::String();
  UText16 src = toUtf16(text);
  plat::String locale = firstLocaleName();
  int32_t n = static_cast<int32_t>(src.size());
  UText16 dest(src.size() + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t cap = static_cast<int32_t>(dest.size());
    int32_t len = upper ? u_strToUpper(dest.data(), cap, src.data(), n, locale.get(), &status)
                        : u_strToLower(dest.data(), cap, src.data(), n, locale.get(), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      dest.resize(static_cast<size_t>(len) + 1);
      continue;
    }
    if (U_FAILURE(status)) return plat::String();
    return toUtf8(dest.data(), len);
  }
  return plat::String();
}

plat::String formatNumber(bool integer, int32_t fractionDigits, double value) {
  plat::String locale = firstLocaleName();
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat* fmt = unum_open(UNUM_DECIMAL, nullptr, 0, locale.get(), nullptr, &status);
  if (U_FAILURE(status)) return plat::String();
  if (!integer && fractionDigits >= 0) {
    unum_setAttribute(fmt, UNUM_MIN_FRACTION_DIGITS, fractionDigits);
    unum_setAttribute(fmt, UNUM_MAX_FRACTION_DIGITS, fractionDigits);
  }
  UChar buf[128];
  int32_t len = integer ? unum_format(fmt, static_cast<int32_t>(value), buf, 128, nullptr, &status)
                        : unum_formatDouble(fmt, value, buf, 128, nullptr, &status);
  unum_close(fmt);
  if (U_FAILURE(status) || len <= 0 || len > 128) return plat::String();
  return toUtf8(buf, len);
}

bool pathExists(const char* path) {
  struct stat st {};
  return ::lstat(path, &st) == 0;
}

// The display form of one name: file names need not be valid UTF-8.
plat::String displayName(const char* name) {
  plat::DString d;
  d.append(name);
  d.makeValidUtf8();
  return d.take();
}

// Appends the components of a path; false when none could be found (a
// relative path with no existing part).
bool displayComponents(const char* path, std::vector<plat::String>& out) {
  plat::String clean = plat::normalisePath(path);
  if (pathExists(clean.get())) {
    plat::String absolute = clean;
    if (!plat::isAbsolutePath(clean.get())) {
      plat::String cwd = plat::getCwd();
      absolute = plat::normalisePath(plat::joinPath(cwd.get(), clean.get()).get());
    }
    out.emplace_back("/");
    plat::String copy = absolute;
    char* cursor = copy.buf();
    while (char* name = plat::strToken(cursor, '/', true))
      if (*name) out.push_back(displayName(name));
    return true;
  }
  if (std::strcmp(clean.get(), "/") == 0) {
    out.emplace_back("/");
    return true;
  }
  plat::String parent = plat::dirName(clean.get());
  bool found = false;
  if (std::strcmp(parent.get(), ".") != 0) found = displayComponents(parent.get(), out);
  plat::String last = plat::baseName(clean.get());
  out.push_back(last);
  return found;
}

}  // namespace

int compare(const char* a, const char* b) {
  if (!a || !b) return a ? 1 : (b ? -1 : 0);
  int c = sign(collate(kOrder, a, b));
  if (c == 0) c = sign(std::strcmp(a, b));  // different strings never compare equal
  return c;
}

std::string sortKey(const char* text) {
  std::string key;
  if (!text) return key;
  UText16 u = mayHaveWidthForms(text) ? folded(text) : toUtf16(text);
  {
    LocaleCache& c = cache();
    plat::MutexLock lock(c.mutex);
    if (UCollator* coll = collator(c, kOrder)) {
      // The length counts the key's closing zero byte, which no key holds
      // before its end: a shorter key that is a prefix sorts first.
      uint8_t buf[256];
      const int32_t length = static_cast<int32_t>(u.size());
      int32_t n = ucol_getSortKey(coll, u.data(), length, buf, sizeof buf);
      if (n > static_cast<int32_t>(sizeof buf)) {
        key.resize(static_cast<size_t>(n));
        ucol_getSortKey(coll, u.data(), length, reinterpret_cast<uint8_t*>(key.data()), n);
      } else {
        key.assign(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
      }
    }
  }
  // The text itself breaks ties, as compare's byte comparison does.
  if (key.empty()) key.push_back('\1');
  key.append(text);
  return key;
}

bool equals(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return collate(kEqual, a, b) == 0;
}

bool equalsNoCase(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return collate(kEqualNoCase, a, b) == 0;
}

bool startsWith(const char* text, const char* prefix) {
  return startsWithImpl(text, prefix, false);
}
bool startsWithNoCase(const char* text, const char* prefix) {
  return startsWithImpl(text, prefix, true);
}
bool contains(const char* text, const char* part) { return containsImpl(text, part, false); }
bool containsNoCase(const char* text, const char* part) { return containsImpl(text, part, true); }

NoCaseFinder::NoCaseFinder(const char* part) : anyText_(!part) {
  const UText16 p = folded(part);
  part_.assign(p.begin(), p.end());
}

NoCaseFinder::~NoCaseFinder() {
  if (search_) usearch_close(search_);
}

// The part's classes against the text's, where the text is all printable
// ASCII; -1 otherwise.
int NoCaseFinder::foundInAscii(const char* text) {
  std::string& t = asciiText_;
  t.clear();
  for (const char* p = text; *p; ++p) {
    const auto u = static_cast<unsigned char>(*p);
    if (!printableAscii(u)) return -1;
    t.push_back(classes_[u]);
  }
  return std::string_view(t).find(asciiPart_) != std::string_view::npos;
}

bool NoCaseFinder::foundIn(const char* text) {
  if (anyText_ || part_.empty()) return true;
  if (!text) return false;
  // While the locale list stays as it was, the classes copied last time
  // answer without the cache's lock: a filter asks this of each record.
  if (!asciiPart_.empty() && asciiVersion_ == Localize::instance().localesVersion()) {
    const int found = foundInAscii(text);
    if (found >= 0) return found;
  }
  LocaleCache& c = cache();
  plat::MutexLock lock(c.mutex);
  UCollator* coll = collator(c, kEqualNoCase);
  if (!coll) return false;
  if (c.plainAscii < 0) c.plainAscii = plainAsciiSearch(coll, c.asciiClass) ? 1 : 0;
  if (c.plainAscii == 1) {
    if (asciiGeneration_ != c.generation) {
      // The part in classes, or empty when it is not all printable ASCII.
      asciiPart_.clear();
      for (UChar u : part_) {
        if (!printableAscii(u)) {
          asciiPart_.clear();
          break;
        }
        asciiPart_.push_back(c.asciiClass[u]);
      }
      asciiGeneration_ = c.generation;
      std::memcpy(classes_, c.asciiClass, sizeof classes_);
    }
    asciiVersion_ = c.localesVersion;
    if (!asciiPart_.empty()) {
      const int found = foundInAscii(text);
      if (found >= 0) return found;
    }
  }
  const UText16 t = folded(text);
  if (t.empty()) return false;
  UErrorCode status = U_ZERO_ERROR;
  if (!search_ || generation_ != c.generation) {
    if (search_) usearch_close(search_);
    search_ = usearch_openFromCollator(part_.data(), static_cast<int32_t>(part_.size()), t.data(),
                                       static_cast<int32_t>(t.size()), coll, nullptr, &status);
    generation_ = c.generation;
    if (U_FAILURE(status)) {
      search_ = nullptr;
      return false;
    }
  } else {
    usearch_setText(search_, t.data(), static_cast<int32_t>(t.size()), &status);
    if (U_FAILURE(status)) return false;
  }
  const int32_t at = usearch_first(search_, &status);
  return U_SUCCESS(status) && at != USEARCH_DONE;
}

plat::String toUpper(const char* text) { return mapCase(text, true); }
plat::String toLower(const char* text) { return mapCase(text, false); }

plat::String formatDecimal(int32_t fractionDigits, double value) {
  return formatNumber(false, fractionDigits, value);
}

plat::String formatInteger(int32_t value) { return formatNumber(true, 0, value); }

plat::String displayPath(const char* path, bool relativeToHome) {
  std::vector<plat::String> parts;
  bool found = path && *path && displayComponents(path, parts);
  size_t skip = 0;
  const char* home = std::getenv("HOME");
  if (relativeToHome && found && home && *home) {
    std::vector<plat::String> homeParts;
    if (displayComponents(home, homeParts) && !homeParts.empty() &&
        parts.size() > homeParts.size()) {
      bool prefix = true;
      for (size_t i = 0; i < homeParts.size() && prefix; ++i) prefix = parts[i] == homeParts[i];
      if (prefix) skip = homeParts.size();
    }
  }
  plat::DString out;
  for (size_t i = skip; i < parts.size(); ++i) {
    if (i > skip) out.append(" \u25b8 ");
    out.append(parts[i].c_str());
  }
  return plat::String(out.c_str());
}

plat::String userLocale() { return firstLocaleName(); }

}  // namespace loc
