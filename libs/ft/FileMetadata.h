#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfb {
class Connection;
}

namespace ft {

class UploadManager;

// One operating-system attribute block of a shared entry.
struct OsAttr {
  plat::String name;
  plat::MBuf data;
};

// "<relative name> is a special file": sockets, devices, pipes and the like.
class SpecialFileException : public plat::ExceptionFmt {
 public:
  explicit SpecialFileException(const char* name);
  ~SpecialFileException() override;
};

// A shared file or folder: its name relative to the share ("/" between
// components), flags, size, three times (100 ns ticks since 1601) and its
// attribute blocks. The same layout travels in a share list.
class FileMetadata {
 public:
  static constexpr uint32_t kDirectory = 1;
  static constexpr uint32_t kHidden = 2;
  static constexpr uint32_t kReadOnly = 4;
  // Longest name read from a peer.
  static constexpr int32_t kMaxName = 1024;

  FileMetadata() = default;
  FileMetadata(const char* name, uint32_t flags, uint64_t size, uint64_t time1, uint64_t time2,
               uint64_t time3);
  FileMetadata(const FileMetadata& other);
  FileMetadata& operator=(const FileMetadata& other);
  virtual ~FileMetadata();

  // Throws plat::BadUtf8 or plat::Exception for a name a peer must not send.
  virtual void validateName() const;
  virtual void write(rdr::OutStream& out) const;
  // Reads one entry; the blocks read are appended.
  virtual void read(rdr::InStream& in);
  // Flags, size, times and the "UNIX" block of a local file; the name stays.
  virtual void fillFromFile(const char* path, const char* relativeName);

  bool isDirectory() const { return (flags & kDirectory) != 0; }
  bool operator==(const FileMetadata& other) const;

  plat::String name;
  uint32_t flags = 0;
  uint64_t size = 0;
  uint64_t time1 = 0;
  uint64_t time2 = 0;
  uint64_t time3 = 0;
  std::vector<plat::SharedPtr<OsAttr>> attributes;
};

using FileMetadataPtr = plat::SharedPtr<FileMetadata>;

// An entry of an offered share that can be opened for reading.
class FileProxy : public FileMetadata {
 public:
  using FileMetadata::FileMetadata;
  ~FileProxy() override;
  // A stream positioned at start; throws plat::SystemException or
  // plat::Exception when the file cannot be read.
  virtual std::unique_ptr<rdr::InStream> open(uint64_t start, rfb::Connection* conn,
                                              UploadManager* manager) = 0;
};

// A shared file on the local disk, read from its path when asked for.
class LocalFileProxy : public FileProxy {
 public:
  // Fills the entry from the file (throws as fillFromFile does).
  LocalFileProxy(const char* path, const char* relativeName);
  ~LocalFileProxy() override;
  std::unique_ptr<rdr::InStream> open(uint64_t start, rfb::Connection* conn,
                                      UploadManager* manager) override;
  const char* path() const { return path_.get(); }

 private:
  plat::String path_;
};

// Directory, Hidden (a last component starting with ".") and ReadOnly (no
// owner write) from a mode; other kinds throw SpecialFileException.
uint32_t typeFlags(const char* name, uint32_t mode);
plat::SharedPtr<OsAttr> makeUnixAttr(uint32_t mode);
bool isUnixAttr(const OsAttr& attr);
// The mode of the first "UNIX" block, else 0755 for folders and 0644.
uint32_t unixMode(const FileMetadata& entry);

}  // namespace ft
