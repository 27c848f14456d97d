#include "vwr/SyncableStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "os/DirEnum.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "rdr/FileOutStream.h"
#include "rdr/MemInStream.h"

namespace vwr {

namespace {

plat::LogSrc vlog("SyncableStoreFile");
// A file the folder holds but no record can be made of: the user's record
// is lost to them, a warning of the log rather than one of its notices.
constexpr int kWarning = 5;

}  // namespace

SyncableStore::~SyncableStore() = default;

void SyncableStore::saveAll(const std::vector<SyncablePtr>& records) {
  for (const SyncablePtr& r : records)
    if (r) save(*r);
}

SyncableStoreFile::SyncableStoreFile(const char* folder) : folder_(folder ? folder : "") {}

SyncableStoreFile::~SyncableStoreFile() = default;

plat::String SyncableStoreFile::pathFor(const plat::Uuid& uuid, const char* extension) const {
  return plat::strFormat("%s%c%s.%s", folder_.c_str(), '/', uuid.toString(true).c_str(), extension);
}

void SyncableStoreFile::makeFolder() { plat::mkDirs(folder_.get(), true, false); }

bool SyncableStoreFile::save(const Syncable& record, const char* extension) {
  try {
    if (!record.hasUuid()) throw plat::Exception("record has no identifier");
    plat::String path = pathFor(record.uuid, extension);
    std::unique_ptr<rdr::TransactedFileOutStream> out;
    try {
      out = std::make_unique<rdr::TransactedFileOutStream>(path.get(), plat::FilePtr::kPrivate);
    } catch (const plat::SystemException& e) {
      // The folder is made when it is missing, not checked at every save:
      // a listing saves thousands of records.
      if (e.err() != ENOENT) throw;
      makeFolder();
      out = std::make_unique<rdr::TransactedFileOutStream>(path.get(), plat::FilePtr::kPrivate);
    }
    record.write(*out);
    out->commit();
    lastSaveError_ = 0;
    return true;
  } catch (const plat::Exception& e) {
    vlog.error("Save failed: %s", e.msg());
    const auto* sys = dynamic_cast<const plat::SystemException*>(&e);
    lastSaveError_ = sys ? sys->err() : 0;
    return false;
  }
}

void SyncableStoreFile::remove(const Syncable& record, const char* extension) {
  if (!record.hasUuid()) return;
  plat::String path = pathFor(record.uuid, extension);
  plat::fileRemoveNoThrow(path.get());
}

void SyncableStoreFile::loadFiles() {
  try {
    os::DirEnum dir(folder_.get());
    while (const char* name = dir.next()) {
      if (plat::strEndsWith(name, ".tmp")) {
        removeStaleTemp(dir.path(), name);
        continue;
      }
      try {
        loadFile(dir.path(), name);
      } catch (const plat::Exception& e) {
        vlog.write(kWarning, "Left out %s, which holds no record: %s", name, e.msg());
      }
    }
  } catch (const plat::Exception& e) {
    vlog.debug("Load failed: %s", e.msg());
  }
}

void SyncableStoreFile::removeStaleTemp(const char* path, const char* name) {
  // A save killed half-way leaves its temporary; one still being written is
  // younger than this.
  constexpr time_t kStaleSeconds = 60;
  struct stat st {};
  if (::lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
  if (st.st_mtime > ::time(nullptr) - kStaleSeconds) return;
  if (::unlink(path) == 0) vlog.info("Removed %s, left by an interrupted save", name);
}

void SyncableStoreFile::readFile(const char* path, plat::MBuf& out, int32_t limit) {
  // Read straight from the descriptor: a list rebuild reads every record
  // file, and a stream's seeks to find the size cost more than the reading.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw plat::SystemException("open", errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw plat::SystemException("fstat", errno);
  if (!S_ISREG(st.st_mode)) throw plat::Exception("Not a regular file");
  if (st.st_size > limit)
    throw plat::ExceptionFmt("Error: file is too large (%lld > %d)",
                             static_cast<long long>(st.st_size), limit);
  out.setSecure(true);
  out.resize(static_cast<int32_t>(st.st_size));
  int32_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, size_t(out.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw plat::SystemException("read", errno);
    // The file shrank between measuring and reading.
    if (n == 0)
      throw plat::ExceptionFmt("Reading from file failed: %d of %d bytes read", got, out.size());
    got += static_cast<int32_t>(n);
  }
}

void SyncableStoreFile::writeFile(const char* path, const uint8_t* data, int32_t length) {
  rdr::TransactedFileOutStream out(path, plat::FilePtr::kPrivate);
  out.writeBytes(data, length);
  out.commit();
}

void SyncableStoreFile::readRecord(const char* path, Syncable& record) {
  plat::MBuf bytes;
  readFile(path, bytes, kMaxRecordBytes);
  // Text records hold no NUL; anything that does is some other file. An
  // empty file has no buffer at all.
  if (bytes.size() > 0 && std::memchr(bytes.data(), 0, size_t(bytes.size())))
    throw plat::Exception("Not a record file");
  rdr::MemInStream in(bytes.data(), bytes.size());
  record.read(in);
}

}  // namespace vwr
