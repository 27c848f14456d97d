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

// Writes a received file into a local folder: first to "name.tmp" (or the
// first free "name(N).tmp"), created exclusively, links not followed, owner
// only; at commit the file takes the sender's permission bits (0777 of its
// "UNIX" block, less the umask) and moves to the first free name, never
// replacing an existing file. Destroyed uncommitted, it removes its
// temporary file.
class LocalFileWriter : public FileWriter {
 public:
  struct OpenOptions {
    uint32_t flags;  // open(2) flags; create, exclusive and no-follow are always added
    uint32_t mode;   // its permission bits are replaced by the entry's
  };
  // What the viewer passes.
  static constexpr OpenOptions kViewerOptions = {01 | 0100 | 01000, 0644};

  LocalFileWriter(const DirEntry& entry, const char* folder, OpenOptions options);
  ~LocalFileWriter() override;

  rdr::OutStream& stream() override;
  void commit() override;
  // The target path (the final one once committed).
  const char* name() const override { return target_.c_str(); }
  // The temporary file's path; empty once committed.
  const char* tempPath() const { return temp_.c_str(); }

 private:
  plat::String folder_;
  plat::String target_;
  plat::String temp_;
  mode_t mode_;
  std::unique_ptr<os::FileFdOutStream> stream_;
};

// "_FopsPreserveTimestamps": received files keep their entry's times.
plat::BoolParameter& preserveTimestampsParam();

}  // namespace fops
