#pragma once

#include <cstdint>

#include "fops/DirEntry.h"
#include "fops/Wire.h"
#include "plat/Exception.h"

namespace rdr {
class OutStream;
}

namespace fops {

// What the owner of a sender or receiver hears about each file.
class FileCallback {
 public:
  // State of finished(): the file arrived or was confirmed complete ...
  static constexpr int kComplete = 0;
  // ... or it failed, or the peer cancelled it.
  static constexpr int kFailed = 2;

  virtual ~FileCallback();
  // `position` bytes have moved so far, `delta` of them in this step.
  virtual void progress(TransferId id, uint64_t position, uint64_t delta) = 0;
  // The last call for the id.
  virtual void finished(TransferId id, int state, const plat::Exception& error) = 0;
};

// Where one received file goes. The entry's size is the number of bytes
// expected. Destroying an uncommitted writer discards the partial file.
class FileWriter {
 public:
  explicit FileWriter(const DirEntry& entry) : entry_(entry) {}
  virtual ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  virtual rdr::OutStream& stream() = 0;
  // Finishes the file: after this the bytes are where they belong.
  virtual void commit() = 0;
  // A text for logs.
  virtual const char* name() const { return entry_.name.c_str(); }

  const DirEntry& entry() const { return entry_; }

 protected:
  DirEntry entry_;
};

}  // namespace fops
