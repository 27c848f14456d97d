#include "plat/SharedMem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "os/AppInfo.h"
#include "os/SocketUtil.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace plat {

namespace {

LogSrc posixLog("SharedMemPosix");
LogSrc sysvLog("SharedMemSysV");

std::atomic<uint64_t> nextSerial{1};
std::atomic<bool> posixCleaned{false};
std::atomic<bool> sysvCleaned{false};

std::string makeMarkerDir(const char* kind) {
  std::string dir = os::socketDir().get();
  dir += "/shm";
  os::makePrivateDir(dir.c_str());
  dir += "/";
  dir += kind;
  os::makePrivateDir(dir.c_str());
  return dir;
}

// Calls fn with each plain entry name of the folder; silent when it cannot be read.
template <typename Fn>
void forEachEntry(const std::string& dir, Fn fn) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    fn(e->d_name);
  }
  closedir(d);
}

}  // namespace

SharedMem::SharedMem() : serial_(nextSerial.fetch_add(1)) {}

SharedMem::~SharedMem() = default;

std::unique_ptr<SharedMem> SharedMem::receive(rdr::InStream& is) {
  uint8_t kind = is.readU8();
  if (kind == kPosix) return SharedMemPosix::receive(is);
  if (kind == kSysV) return SharedMemSysV::receive(is);
  throw Exception("Unsupported memory type received");
}

// ---- POSIX ----

std::string SharedMemPosix::markerDir() { return makeMarkerDir("Posix"); }

SharedMemPosix::SharedMemPosix(uint32_t size) {
  size_ = size;
  if (!posixCleaned.exchange(true)) cleanOld();
  try {
    // Anyone may create names in the shared-memory folder, so a name is
    // one nobody can guess, and one that is taken all the same is skipped.
    for (int attempt = 0;; attempt++) {
      name_ = randomName();
      posixLog.debug("Create %s size %#x", name_.c_str(), size_);
      fd_ = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd_ >= 0) break;
      if (errno != EEXIST || attempt + 1 >= kCreateAttempts)
        throw SystemException("open/shm_open failed", errno);
    }
    unlinkName_ = name_;
    if (ftruncate(fd_, size_) < 0) throw SystemExceptionFmt("ftruncate(%d) failed", errno, size_);
    map();
    std::string marker = markerDir() + name_;
    marker_ = std::make_unique<LockFile>(marker.c_str(), "", false, true);
    if (!marker_->isHeld()) throw SystemExceptionFmt("lock(%s)", EAGAIN, marker.c_str());
  } catch (...) {
    release();
    throw;
  }
}

std::string SharedMemPosix::randomName() {
  uint64_t random = 0;
  auto* p = reinterpret_cast<uint8_t*>(&random);
  for (size_t got = 0; got < sizeof(random);) {
    const ssize_t n = getrandom(p + got, sizeof(random) - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw SystemException("getrandom", errno);
    got += static_cast<size_t>(n);
  }
  char name[256];
  snprintf(name, sizeof(name), "/%s-%ld-%016llx", os::getAppPathComp(), static_cast<long>(getpid()),
           static_cast<unsigned long long>(random));
  return name;
}

SharedMemPosix::SharedMemPosix(const char* path, uint64_t position, uint32_t size) {
  size_ = size;
  name_ = path;
  isFile_ = true;
  position_ = position;
  posixLog.debug("Open file %s size %#x pos %#llx", path, size,
                 static_cast<unsigned long long>(position));
  try {
    openExisting();
  } catch (...) {
    release();
    throw;
  }
}

std::unique_ptr<SharedMemPosix> SharedMemPosix::receive(rdr::InStream& is) {
  std::unique_ptr<SharedMemPosix> shm(new SharedMemPosix());
  shm->size_ = is.readU32();
  shm->name_ = is.readString(kMaxNameLength).get();
  uint8_t isFile = is.readU8();
  if (isFile > 1) throw Exception("Bad shared memory description");
  shm->isFile_ = isFile != 0;
  shm->position_ = is.readU64();
  posixLog.debug("Receive %s size %#x pos %#llx isFile %d", shm->name_.c_str(), shm->size_,
                 static_cast<unsigned long long>(shm->position_), shm->isFile_);
  try {
    shm->openExisting();
  } catch (...) {
    shm->release();
    throw;
  }
  return shm;
}

void SharedMemPosix::openExisting() {
  PLAT_ASSERT(!(isFile_ && !unlinkName_.empty()));
  if (!isFile_ && position_ != 0) throw Exception("Bad shared memory description");
  fd_ = isFile_ ? ::open(name_.c_str(), O_RDWR | O_SYNC | O_CLOEXEC)
                : shm_open(name_.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd_ < 0) throw SystemException("open/shm_open failed", errno);
  // The description comes from another process: what it promises must be
  // there before anything is mapped.
  struct stat st {};
  if (fstat(fd_, &st) < 0) throw SystemException("fstat", errno);
  if (st.st_size < 0 || position_ > static_cast<uint64_t>(st.st_size) ||
      static_cast<uint64_t>(st.st_size) - position_ < size_)
    throw Exception("invalid shared memory size");
  map();
}

void SharedMemPosix::map() {
  long page = sysconf(_SC_PAGESIZE);
  mapOffset_ = static_cast<size_t>(position_ % static_cast<uint64_t>(page));
  void* p = mmap(nullptr, size_ + mapOffset_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                 static_cast<off_t>(position_ - mapOffset_));
  if (p == MAP_FAILED) throw SystemException("mmap failed", errno);
  data_ = static_cast<uint8_t*>(p) + mapOffset_;
  posixLog.debug("Map %s = %p", name_.c_str(), static_cast<void*>(data_));
}

void SharedMemPosix::release() {
  if (data_) {
    posixLog.debug("Unmap %s %p", name_.c_str(), static_cast<void*>(data_));
    if (munmap(data_ - mapOffset_, size_ + mapOffset_) < 0) {
      char buf[Exception::kMsgSize];
      posixLog.error("%s", exceptionText(buf, SystemException("munmap", errno), ""));
    }
    data_ = nullptr;
  }
  if (!unlinkName_.empty()) {
    shm_unlink(unlinkName_.c_str());
    unlinkName_.clear();
  }
  marker_.reset();
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

SharedMemPosix::~SharedMemPosix() { release(); }

void SharedMemPosix::write(rdr::OutStream& os) const {
  os.writeU8(kPosix);
  os.writeU32(size_);
  os.writeString(name_.c_str(), static_cast<int32_t>(name_.size()));
  os.writeU8(isFile_ ? 1 : 0);
  os.writeU64(position_);
}

void SharedMemPosix::cleanOld() {
  std::string dir;
  try {
    dir = markerDir();
  } catch (Exception&) {
    return;
  }
  forEachEntry(dir, [&](const char* entry) {
    std::string marker = dir + "/" + entry;
    try {
      if (LockFile(marker.c_str(), "", true, true).isHeld()) return;
      posixLog.info("Cleaning old shared memory %s", entry);
      shm_unlink((std::string("/") + entry).c_str());
      unlink(marker.c_str());
    } catch (Exception&) {
    }
  });
}

// ---- System V ----

std::string SharedMemSysV::markerDir() { return makeMarkerDir("SysV"); }

SharedMemSysV::SharedMemSysV(uint32_t size, uid_t uid, gid_t gid, int mode) {
  size_ = size;
  if (!sysvCleaned.exchange(true)) cleanOld();
  try {
    id_ = shmget(IPC_PRIVATE, size, IPC_CREAT | IPC_EXCL | 0600);
    if (id_ < 0) throw SystemExceptionFmt("shmget(%d) failed", errno, size);
    ownedId_ = id_;
    sysvLog.verbose("Create %d size %#x", id_, size_);
    markerPath_ = markerDir() + "/" + std::to_string(id_);
    int fd = ::open(markerPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw SystemExceptionFmt("open(%s)", errno, markerPath_.c_str());
    close(fd);
    attach();
    if (uid != static_cast<uid_t>(-1) && gid != static_cast<gid_t>(-1)) {
      struct shmid_ds ds {};
      if (shmctl(id_, IPC_STAT, &ds) < 0) throw SystemException("shmctl(IPC_STAT)", errno);
      ds.shm_perm.uid = uid;
      ds.shm_perm.gid = gid;
      ds.shm_perm.mode = static_cast<unsigned short>(mode & 0777);
      if (shmctl(id_, IPC_SET, &ds) < 0) throw SystemException("shmctl(IPC_SET)", errno);
    }
  } catch (...) {
    release();
    throw;
  }
}

std::unique_ptr<SharedMemSysV> SharedMemSysV::receive(rdr::InStream& is) {
  std::unique_ptr<SharedMemSysV> shm(new SharedMemSysV());
  shm->size_ = is.readU32();
  shm->id_ = static_cast<int>(is.readU32());
  if (shm->id_ == -1) throw ExceptionFmt("Bad SharedMemSysV id %d", shm->id_);
  sysvLog.debug("Receive %d size %#x", shm->id_, shm->size_);
  shm->attach();
  return shm;
}

void SharedMemSysV::attach() {
  // Checked before attaching: a smaller segment than described is refused.
  struct shmid_ds ds {};
  if (shmctl(id_, IPC_STAT, &ds) < 0) throw SystemException("shmctl(IPC_STAT)", errno);
  if (ds.shm_segsz < size_) throw Exception("invalid shared memory size");
  void* p = shmat(id_, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) throw SystemException("shmat failed", errno);
  data_ = static_cast<uint8_t*>(p);
  sysvLog.verbose("Attached %d = %p", id_, p);
}

void SharedMemSysV::release() {
  if (!markerPath_.empty()) {
    unlink(markerPath_.c_str());
    markerPath_.clear();
  }
  if (data_) {
    sysvLog.verbose("Detaching %p", static_cast<void*>(data_));
    shmdt(data_);
    data_ = nullptr;
  }
  if (ownedId_ >= 0) {
    sysvLog.verbose("Removing %d", ownedId_);
    shmctl(ownedId_, IPC_RMID, nullptr);
    ownedId_ = -1;
  }
}

SharedMemSysV::~SharedMemSysV() { release(); }

void SharedMemSysV::write(rdr::OutStream& os) const {
  sysvLog.debug("sending %d size %#x", id_, size_);
  os.writeU8(kSysV);
  os.writeU32(size_);
  os.writeU32(static_cast<uint32_t>(id_));
}

void SharedMemSysV::cleanOld() {
  std::string dir;
  try {
    dir = markerDir();
  } catch (Exception&) {
    return;
  }
  forEachEntry(dir, [&](const char* entry) {
    char* end = nullptr;
    errno = 0;
    long id = strtol(entry, &end, 10);
    if (*end != 0 || errno != 0 || id < 0 || id > 0x7fffffff) return;
    struct shmid_ds ds {};
    bool known = shmctl(static_cast<int>(id), IPC_STAT, &ds) == 0;
    if (known && ds.shm_nattch > 0) return;
    sysvLog.info("Cleaning old shared memory %ld", id);
    if (known) shmctl(static_cast<int>(id), IPC_RMID, nullptr);
    unlink((dir + "/" + entry).c_str());
  });
}

}  // namespace plat
