#pragma once

#include <cstdio>

#include "plat/FilePtr.h"
#include "rdr/InStream.h"

namespace rdr {

// A buffered input stream over a standard stream. Not rewindable.
class FileInStream : public InStream {
 public:
  static constexpr int32_t kBufferSize = 16384;

  // Opens the path for reading ("-" is the standard input); flags as
  // plat::FilePtr::open.
  FileInStream(const char* path, int openFlags = 0);
  FileInStream(FILE* file, bool owned);
  ~FileInStream() override;

  void open(const char* path, int openFlags = 0);
  void attach(FILE* file, bool owned);

  int32_t pos() const override { return static_cast<int32_t>(offset_ + (ptr_ - buf_)); }
  plat::FilePtr& file() { return file_; }
  // For files that hold secrets: the standard stream is made unbuffered (so
  // the library keeps no copy), and our buffer is wiped when the stream goes
  // or takes another file. Call before the first read.
  void setSecure(bool secure);

 protected:
  bool overrun(int32_t need) override;

 private:
  void resetWindow();

  plat::FilePtr file_;
  uint8_t buf_[kBufferSize];
  int64_t offset_ = 0;  // bytes consumed before the buffer's start
  bool secure_ = false;
};

}  // namespace rdr
