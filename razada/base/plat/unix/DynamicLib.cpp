#include "plat/unix/DynamicLib.h"

#include <dlfcn.h>

#include <cstring>

#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "plat/unix/Threading.h"

namespace plat {

namespace {

LogSrc vlog("DynamicFn");

Mutex& loadMutex() {
  static Mutex* m = new Mutex;  // used until exit by process-wide bindings
  return *m;
}

}  // namespace

std::vector<String> DynamicLib::candidates(const char* libraries, bool plainNames) {
  std::vector<String> out;
  if (!libraries) return out;
  String copy(libraries);
  char* cursor = copy.buf();
  if (plainNames) {
    while (char* entry = strToken(cursor, ',', true)) out.emplace_back(entry);
    return out;
  }
  while (cursor && *cursor) {
    char found = 0;
    char* entry = strTokenAny(cursor, ",[", &found, false);
    if (!entry) break;
    char* versions = nullptr;
    if (found == '[') {
      versions = cursor;
      char* close = cursor ? std::strchr(cursor, ']') : nullptr;
      if (close) {
        *close = 0;
        // Anything after "]" up to the next "," is skipped.
        char* comma = std::strchr(close + 1, ',');
        cursor = comma ? comma + 1 : nullptr;
      } else {
        cursor = nullptr;
      }
    }
    if (!*entry) continue;
    if (std::strchr(entry, '/')) {
      out.emplace_back(entry);
    } else if (versions) {
      char* vcursor = versions;
      while (char* v = strToken(vcursor, ',', true))
        out.push_back(strFormat("lib%s.so.%s", entry, v));
    } else {
      out.push_back(strFormat("lib%s.so", entry));
    }
  }
  return out;
}

DynamicLib::DynamicLib(const char* libraries, const char* symbols, bool plainNames) {
  if (!symbols) return;
  for (const String& file : candidates(libraries, plainNames))
    if (tryFile(file.get(), symbols)) return;
}

DynamicLib::~DynamicLib() {
  if (lib_) ::dlclose(lib_);
}

bool DynamicLib::tryFile(const char* file, const char* symbols) {
  MutexLock lock(loadMutex());
  // Local, so that a module which loads another (a PKCS #11 wrapper) does
  // not capture that one's calls to its own exported functions.
  void* lib = ::dlopen(file, RTLD_LAZY | RTLD_LOCAL);
  if (!lib) {
    vlog.verbose(" [DynFnOpen(%s) failed]", file);
    return false;
  }
  String names(symbols);
  char* cursor = names.buf();
  while (char* name = strToken(cursor, ',', true)) {
    if (!*name) continue;
    void* sym = ::dlsym(lib, name);
    if (sym) {
      fn_ = sym;
      lib_ = lib;
      strCopy(file_, file, sizeof file_);
      vlog.verbose("found '%s' in '%s'", name, file);
      return true;
    }
    vlog.verbose("  [DynFnFind(%s) failed]", name);
  }
  ::dlclose(lib);
  return false;
}

}  // namespace plat
