#pragma once

#include <sys/types.h>

#include <climits>

#include "rdr/OutStream.h"

namespace os {

// A buffered output stream over a plain file descriptor.
class FileFdOutStream : public rdr::OutStream {
 public:
  static constexpr int32_t kBufferSize = 16384;

  FileFdOutStream(int fd, bool owned);
  // Opens the path (close-on-exec); the stream owns the descriptor.
  FileFdOutStream(const char* path, int openFlags, mode_t mode);
  // Flushes (errors dropped), then closes an owned descriptor.
  ~FileFdOutStream() override;
  FileFdOutStream(const FileFdOutStream&) = delete;
  FileFdOutStream& operator=(const FileFdOutStream&) = delete;

  int32_t length() const override { return static_cast<int32_t>(written_ + (ptr_ - buf_)); }
  int32_t space() override { return INT32_MAX; }
  int32_t unflushedBytes() override { return static_cast<int32_t>(ptr_ - buf_); }
  void flush() override;
  int fd() const { return fd_; }

 protected:
  int32_t overrun(int32_t itemSize, int32_t nItems) override;
  // One write call; answers the count written. Failure: plat::SystemException "write".
  virtual int32_t writeBuffer(const uint8_t* data, int32_t length);

 private:
  int fd_;
  bool owned_;
  uint8_t buf_[kBufferSize];
  int64_t written_ = 0;
};

}  // namespace os
