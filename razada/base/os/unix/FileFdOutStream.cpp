#include "os/FileFdOutStream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plat/Exception.h"
#include "plat/File.h"
#include "rdr/Exceptions.h"

namespace os {

FileFdOutStream::FileFdOutStream(int fd, bool owned) : fd_(fd), owned_(owned) {
  ptr_ = buf_;
  end_ = buf_ + kBufferSize;
}

FileFdOutStream::FileFdOutStream(const char* path, int openFlags, mode_t mode)
    : FileFdOutStream(plat::fileOpenFd(path, openFlags, mode), true) {}

FileFdOutStream::~FileFdOutStream() {
  try {
    flush();
  } catch (plat::Exception&) {
  }
  if (owned_ && fd_ >= 0) ::close(fd_);
}

int32_t FileFdOutStream::writeBuffer(const uint8_t* data, int32_t length) {
  ssize_t n;
  do {
    n = ::write(fd_, data, static_cast<size_t>(length));
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw plat::SystemException("write", errno);
  return static_cast<int32_t>(n);
}

void FileFdOutStream::flush() {
  const uint8_t* p = buf_;
  while (p < ptr_) {
    int32_t n = writeBuffer(p, static_cast<int32_t>(ptr_ - p));
    p += n;
    written_ += n;
    if (n == 0) break;  // nothing taken: keep the rest for later
  }
  int32_t left = static_cast<int32_t>(ptr_ - p);
  if (left && p != buf_) std::memmove(buf_, p, static_cast<size_t>(left));
  ptr_ = buf_ + left;
}

int32_t FileFdOutStream::overrun(int32_t itemSize, int32_t nItems) {
  if (itemSize < 1) itemSize = 1;
  if (nItems < 1) nItems = 1;
  if (itemSize > kBufferSize) throw rdr::OutStreamFull("Item larger than the file buffer");
  flush();
  if (end_ - ptr_ < itemSize) throw rdr::OutStreamFull("write took nothing");
  int32_t fit = static_cast<int32_t>((end_ - ptr_) / itemSize);
  return fit < nItems ? fit : nItems;
}

}  // namespace os
