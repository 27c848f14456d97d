#include "plat/unix/TempFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "crypto/RandomStream.h"
#include "os/AppInfo.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"

namespace plat {

namespace {

LogSrc vlog("TempFile");

constexpr int kAttempts = 10;
const char kLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

TempFile::TempFile(const char* prefix) {
  DString stem;
  stem.appendf("%s/%s", tempDir(), prefix ? prefix : os::getAppPathComp(true));
  int stemLength = stem.length();
  int fd = -1;
  for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
    uint64_t n;
    {
      crypto::RandomStream random;
      n = random.readU64();
    }
    stem.truncate(stemLength);
    for (int k = 0; k < 8; ++k) {
      stem.appendChar(kLetters[n % 62]);
      n /= 62;
    }
    fd = fileOpenFdNoThrow(stem.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno != EEXIST) throw SystemException("mkstemp", errno);
  }
  if (fd < 0) throw SystemException("mkstemp", EEXIST);
  FILE* f = ::fdopen(fd, "r+");
  if (!f) {
    int err = errno;
    ::close(fd);
    fileRemoveNoThrow(stem.c_str());
    throw SystemException("fdopen", err);
  }
  reset(f, true);
  path_ = stem.take();
}

TempFile::~TempFile() {
  if (!removeOnDestroy_) return;
  try {
    reset(nullptr, false);
  } catch (Exception& e) {
    vlog.error("%s", e.msg());
  }
  try {
    fileRemove(path_.get());
  } catch (Exception& e) {
    vlog.error("%s", e.msg());
  }
}

}  // namespace plat
