#pragma once

#include <locale.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/DString.h"
#include "plat/String.h"

namespace loc {

class TransMap;

// The codeset of an operating-system locale.
enum CodesetKind : uint32_t {
  kCodesetOther = 0,
  kCodesetUtf8 = 1,
  kCodesetLatin1 = 2,
  kCodesetAscii = 3
};

// An operating-system locale name in use ("fr_FR.UTF-8", "C") and its codeset.
struct LocaleRecord {
  plat::String name{"C"};
  uint32_t kind = kCodesetOther;
};

// Switches the calling thread's POSIX locale for the life of a scope and
// puts the old one back.
class PosixLocaleHolder {
 public:
  explicit PosixLocaleHolder(const char* name);
  ~PosixLocaleHolder();
  PosixLocaleHolder(const PosixLocaleHolder&) = delete;
  PosixLocaleHolder& operator=(const PosixLocaleHolder&) = delete;

  bool created() const { return created_ != nullptr; }

 private:
  locale_t previous_;
  locale_t created_ = nullptr;
};

// While it lives, the calling thread looks texts up for the requested
// locales and runs with a POSIX locale for the first one the system has.
// Without a request it only takes the POSIX locale of the outer setter, or
// of the process. Setters nest strictly and are destroyed on their thread,
// innermost first.
class LocaleSetter {
 public:
  explicit LocaleSetter(const char* requested);
  ~LocaleSetter();
  LocaleSetter(const LocaleSetter&) = delete;
  LocaleSetter& operator=(const LocaleSetter&) = delete;

  const LocaleRecord& record() const { return record_; }
  const char* requested() const { return requested_.get(); }
  LocaleSetter* previous() const { return previous_; }

  // The calling thread's innermost setter, or null.
  static LocaleSetter* current();

 private:
  LocaleRecord record_;
  plat::String requested_;
  LocaleSetter* previous_;
  std::unique_ptr<TransMap> map_;
  std::unique_ptr<PosixLocaleHolder> holder_;
};

// Whether the system has the locale, or a codeset variant of it (UTF-8
// preferred); the name in use and its codeset go into the record. Probes
// never touch the locale of the process or of any thread.
bool probeLocale(const char* name, LocaleRecord& record);
// The process locale becomes the first name the system has ("C" when none).
void setProcessLocale(const std::vector<plat::String>& list);
// Appends the system's names to the list and sets the process locale from them.
void setProcessLocaleFromSystem(std::vector<plat::String>& list);
LocaleRecord processLocale();
// The calling thread's innermost setter's record, else "C".
LocaleRecord currentLocaleRecord();
// Word-wraps the text in the process locale.
plat::DString& wordWrap(plat::DString& text, int width, int indent);

namespace detail {
// Test seam: forgets every probe result.
void clearProbeCache();
// Test seam: the number of probes answered from the cache.
int probeCacheHits();
}  // namespace detail

}  // namespace loc
