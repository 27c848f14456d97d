#include "os/PersistentStore.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "os/AppInfo.h"
#include "os/Folders.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/FilePtr.h"
#include "plat/PathName.h"
#include "plat/TransactedFile.h"

namespace os {

PersistentStore::~PersistentStore() {}

PersistentStore& PersistentStore::getDefault() {
  static PersistentStoreFile store(persistentStoreDir().get());
  return store;
}

plat::String persistentStoreDir(const char* app) {
  const char* base = getUserConfigDDir();
  if (!base) throw plat::Exception("User configuration folder not set");
  plat::DString dir("%s/", base);
  dir.appendf("%s.d", app ? app : getAppName());
  return dir.take();
}

bool isValidStoreKey(const char* key) {
  if (!key || !*key || *key == '/') return false;
  const char* p = key;
  while (*p) {
    const char* end = p;
    while (*end && *end != '/') end++;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

namespace {

void checkKey(const char* key) {
  if (!isValidStoreKey(key)) throw plat::ExceptionFmt("Bad preference key \"%s\"", key ? key : "");
}

}  // namespace

PersistentStoreFile::PersistentStoreFile(const char* folder) : folder_(folder) {}

PersistentStoreFile PersistentStoreFile::forApp(const char* app) {
  return PersistentStoreFile(persistentStoreDir(app).get());
}

PersistentStoreFile::~PersistentStoreFile() {}

const char* PersistentStoreFile::pathOf(const char* key) {
  path_.clear();
  path_.appendf("%s%c%s", folder_.get(), '/', key);
  return path_.get();
}

bool PersistentStoreFile::load(const char* key, plat::MBuf& data) {
  data.clear();
  if (!isValidStoreKey(key)) return false;
  try {
    plat::FilePtr f(pathOf(key), plat::FilePtr::kRead);
    plat::MBuf bytes;
    f.readAll(bytes, 2147483647);
    data = std::move(bytes);
    return true;
  } catch (plat::Exception&) {
    data.clear();
    return false;
  }
}

void PersistentStoreFile::save(const char* key, const plat::MBuf& data) {
  checkKey(key);
  const char* path = pathOf(key);
  plat::mkDirs(plat::dirName(path).get(), true);
  plat::TransactedFile f(path, plat::FilePtr::kPrivate);
  if (data.size() && std::fwrite(data.data(), 1, data.size(), f.get()) != size_t(data.size()))
    throw plat::SystemExceptionFmt("write(%s)", errno, f.tempPath());
  f.commit();
}

void PersistentStoreFile::remove(const char* key) {
  if (!key) {
    plat::rmDirNoThrow(folder_.get(), true);
    return;
  }
  checkKey(key);
  ::unlink(pathOf(key));
  // Folders the key made, innermost first, while they are empty.
  plat::String dir = plat::dirName(key);
  while (strcmp(dir.get(), ".") != 0) {
    if (!plat::rmDirNoThrow(pathOf(dir.get()))) break;
    dir = plat::dirName(dir.get());
  }
}

}  // namespace os
