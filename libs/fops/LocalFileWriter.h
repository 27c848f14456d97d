#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>

#include "fops/FileCallback.h"
#include "plat/String.h"

namespace os {
class FileFdOutStream;
}

namespace plat {
class BoolParameter;
}

namespace fops {

// Writes a received file into a local folder: first to a temporary of its
// own (temporaryName(), short whatever the file's name), created
// exclusively, links not followed, owner only; at commit the file takes the sender's permission
// bits (0777 of its "UNIX" block, less the umask) and moves to the first free name, never replacing
// an existing file. Destroyed uncommitted, it removes its temporary file.
class LocalFileWriter : public FileWriter {
 public:
  struct OpenOptions {
    uint32_t flags;  // open(2) flags; create, exclusive and no-follow are always added
    uint32_t mode;   // its permission bits are replaced by the entry's
  };
  // What the viewer passes.
  static constexpr OpenOptions kViewerOptions = {01 | 0100 | 01000, 0644};

  LocalFileWriter(const DirEntry& entry, const char* folder, OpenOptions options);
  // Into an open folder (taken over; O_PATH will do), which `folderName`
  // names in logs and in name(): every file operation is made in it.
  LocalFileWriter(const DirEntry& entry, int folderFd, const char* folderName, OpenOptions options);
  ~LocalFileWriter() override;

  rdr::OutStream& stream() override;
  void commit() override;
  // The target path (the final one once committed).
  const char* name() const override { return target_.c_str(); }
  // The temporary file's path; empty once committed.
  const char* tempPath() const { return tempPath_.c_str(); }

 private:
  int folderFd_;
  plat::String folder_;
  plat::String target_;
  plat::String temp_;  // its name in the folder
  plat::String tempPath_;
  mode_t mode_;
  std::unique_ptr<os::FileFdOutStream> stream_;
};

// Temporaries of received files begin with this, then the id of the
// process writing them.
inline constexpr const char* kTemporaryPrefix = ".qtmconnect-part-";
// A temporary's name: the prefix, this process's id, a serial number; and
// the serial the next writer tries first (each try takes one).
plat::String temporaryName(uint32_t serial);
uint32_t nextTemporarySerial();
// Removes the temporaries in the folder that are this user's and that no
// live process can still be writing: their process is gone, or its id now
// names a process that started after they were last written. How many.
int removeStaleTemporaries(const char* folder);
int removeStaleTemporariesAt(int folderFd, const char* folderName);
// The same, at most once per folder in a process.
void removeStaleTemporariesOnce(const char* folder);
void removeStaleTemporariesOnceAt(int folderFd, const char* folderName);

// "_FopsPreserveTimestamps": received files keep their entry's times.
plat::BoolParameter& preserveTimestampsParam();

}  // namespace fops
