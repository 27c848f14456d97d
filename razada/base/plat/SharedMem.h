#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "plat/LockFile.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace plat {

// A shared-memory segment that another process maps after receiving its
// description. The kind byte of the description picks the receiver's class.
class SharedMem {
 public:
  enum Kind : uint8_t { kPosix = 0, kSysV = 1 };

  virtual ~SharedMem();
  SharedMem(const SharedMem&) = delete;
  SharedMem& operator=(const SharedMem&) = delete;

  // Writes the description that receive reads.
  virtual void write(rdr::OutStream& os) const = 0;

  // Builds and maps the segment that a peer described. A segment smaller
  // than described is refused before it is mapped.
  static std::unique_ptr<SharedMem> receive(rdr::InStream& is);

  uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  // Distinct for every segment object made in this process.
  uint64_t serial() const { return serial_; }

 protected:
  SharedMem();

  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint64_t serial_;
};

// A named POSIX segment, or a region of a file mapped the same way.
class SharedMemPosix : public SharedMem {
 public:
  static constexpr int32_t kMaxNameLength = 1024;

  // Creates a new owner-only segment under a random name, mapped
  // read-write, with a marker that tells later processes whether its owner
  // still runs.
  explicit SharedMemPosix(uint32_t size);
  // Maps size bytes of an existing file from position, read-write.
  SharedMemPosix(const char* path, uint64_t position, uint32_t size);
  ~SharedMemPosix() override;

  void write(rdr::OutStream& os) const override;
  const std::string& name() const { return name_; }
  // The segment's descriptor, and where in it data() lies.
  int fd() const { return fd_; }
  uint64_t position() const { return position_; }

  // Reads the rest of a POSIX description (after the kind byte) and maps it.
  static std::unique_ptr<SharedMemPosix> receive(rdr::InStream& is);
  // Removes segments whose marker no live process holds. Creation runs it
  // once per process.
  static void cleanOld();
  // The folder of the POSIX markers, made private when missing.
  static std::string markerDir();

 private:
  // Random names tried before creation gives up on names that are taken.
  static constexpr int kCreateAttempts = 16;

  SharedMemPosix() = default;
  static std::string randomName();
  void openExisting();
  void map();
  void release();

  std::string name_;
  bool isFile_ = false;
  uint64_t position_ = 0;
  size_t mapOffset_ = 0;
  int fd_ = -1;
  std::unique_ptr<LockFile> marker_;
  std::string unlinkName_;
};

// A System V segment; made only for peers that describe one.
class SharedMemSysV : public SharedMem {
 public:
  // Creates and attaches an owner-only segment; with uid and gid >= 0 the
  // segment is handed to that owner with the mode.
  explicit SharedMemSysV(uint32_t size, uid_t uid = static_cast<uid_t>(-1),
                         gid_t gid = static_cast<gid_t>(-1), int mode = 0600);
  ~SharedMemSysV() override;

  void write(rdr::OutStream& os) const override;
  int id() const { return id_; }

  static std::unique_ptr<SharedMemSysV> receive(rdr::InStream& is);
  static void cleanOld();
  static std::string markerDir();

 private:
  SharedMemSysV() = default;
  void attach();
  void release();

  int id_ = -1;
  int ownedId_ = -1;
  std::string markerPath_;
};

}  // namespace plat
