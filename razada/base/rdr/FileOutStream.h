#pragma once

#include <climits>
#include <cstdio>
#include <memory>

#include "plat/FilePtr.h"
#include "plat/TransactedFile.h"
#include "rdr/OutStream.h"

namespace rdr {

// A buffered output stream over a standard stream, with a fixed buffer.
class FileOutStream : public OutStream {
 public:
  static constexpr int32_t kBufferSize = 16384;

  // Opens the path for writing ("-" is the standard output); flags as
  // plat::FilePtr::open.
  FileOutStream(const char* path, int openFlags = 0);
  FileOutStream(FILE* file, bool owned);
  // Writes what is buffered (errors dropped), then closes an owned file.
  ~FileOutStream() override;

  void open(const char* path, int openFlags = 0);
  void attach(FILE* file, bool owned);
  // Forgets the file without writing or closing it; buffered bytes are dropped.
  FILE* detach();

  int32_t length() const override { return static_cast<int32_t>(written_ + (ptr_ - buf_)); }
  int32_t space() override { return INT32_MAX; }
  int32_t unflushedBytes() override { return static_cast<int32_t>(ptr_ - buf_); }
  // Writes the buffer and flushes the standard stream.
  void flush() override;
  plat::FilePtr& file() { return file_; }
  // For files that hold secrets: the standard stream is made unbuffered (so
  // the library keeps no copy), and our buffer is wiped once written out and
  // when the stream goes. Call before the first write.
  void setSecure(bool secure);

 protected:
  FileOutStream();
  int32_t overrun(int32_t itemSize, int32_t nItems) override;

 private:
  // One fwrite of the whole buffer; short: "writing to file failed".
  void writeBuffer();

  plat::FilePtr file_;
  uint8_t buf_[kBufferSize];
  int64_t written_ = 0;
  bool secure_ = false;
};

// Writes a file under a temporary name and puts it in the target's place on
// commit; without a commit the target is untouched and nothing is left.
class TransactedFileOutStream : public FileOutStream {
 public:
  // Flags as plat::TransactedFile.
  TransactedFileOutStream(const char* path, int flags = 0);
  ~TransactedFileOutStream() override;

  void commit();

 private:
  std::unique_ptr<plat::TransactedFile> transacted_;
};

}  // namespace rdr
