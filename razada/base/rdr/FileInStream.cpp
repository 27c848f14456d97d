#include "rdr/FileInStream.h"

#include <cstring>

#include "plat/File.h"
#include "plat/StrUtil.h"

namespace rdr {

FileInStream::FileInStream(const char* path, int openFlags) {
  resetWindow();
  open(path, openFlags);
}

FileInStream::FileInStream(FILE* file, bool owned) {
  resetWindow();
  attach(file, owned);
}

FileInStream::~FileInStream() {
  if (secure_) plat::secureZero(buf_, sizeof buf_);
}

void FileInStream::setSecure(bool secure) {
  secure_ = secure;
  if (secure && file_.isOpen()) std::setvbuf(file_.get(), nullptr, _IONBF, 0);
}

void FileInStream::open(const char* path, int openFlags) {
  file_.open(path, plat::FilePtr::kRead, openFlags);
  resetWindow();
  if (secure_) setSecure(true);
}

void FileInStream::attach(FILE* file, bool owned) {
  file_.reset(file, owned);
  resetWindow();
  if (secure_) setSecure(true);
}

void FileInStream::resetWindow() {
  if (secure_) plat::secureZero(buf_, sizeof buf_);
  setRewindable(false);
  offset_ = 0;
  ptr_ = end_ = checkpointPtr_ = buf_;
  checkpointPos_ = 0;
}

bool FileInStream::overrun(int32_t need) {
  if (!file_.isOpen()) throw EndOfStream("End of file");
  // Keep what is unread at the front and fill up behind it.
  int32_t unread = nUnread();
  offset_ += ptr_ - buf_;
  if (unread && ptr_ != buf_) std::memmove(buf_, ptr_, static_cast<size_t>(unread));
  ptr_ = checkpointPtr_ = buf_;
  end_ = buf_ + unread;
  if (unread >= need && unread > 0) return true;
  size_t got =
      plat::fileRead(file_.get(), buf_ + unread, static_cast<size_t>(kBufferSize - unread));
  end_ = buf_ + unread + got;
  return true;
}

}  // namespace rdr
