#include "rdr/FileOutStream.h"

#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "rdr/Exceptions.h"

namespace rdr {

FileOutStream::FileOutStream() {
  ptr_ = buf_;
  end_ = buf_ + kBufferSize;
}

FileOutStream::FileOutStream(const char* path, int openFlags) : FileOutStream() {
  open(path, openFlags);
}

FileOutStream::FileOutStream(FILE* file, bool owned) : FileOutStream() { attach(file, owned); }

FileOutStream::~FileOutStream() {
  if (file_.isOpen()) {
    try {
      writeBuffer();
    } catch (plat::Exception&) {
    }
  }
  if (secure_) plat::secureZero(buf_, sizeof buf_);
  // The file pointer closes an owned file and logs a failure.
}

void FileOutStream::setSecure(bool secure) {
  secure_ = secure;
  if (secure && file_.isOpen()) std::setvbuf(file_.get(), nullptr, _IONBF, 0);
}

void FileOutStream::open(const char* path, int openFlags) {
  file_.open(path, plat::FilePtr::kWrite, openFlags);
  ptr_ = buf_;
  written_ = 0;
}

void FileOutStream::attach(FILE* file, bool owned) {
  file_.reset(file, owned);
  ptr_ = buf_;
  written_ = 0;
  if (secure_) setSecure(true);
}

FILE* FileOutStream::detach() {
  if (secure_) plat::secureZero(buf_, static_cast<size_t>(ptr_ - buf_));
  ptr_ = buf_;
  return file_.release();
}

void FileOutStream::writeBuffer() {
  size_t n = static_cast<size_t>(ptr_ - buf_);
  if (!n) return;
  if (!file_.isOpen()) throw plat::Exception("writing to file failed: no file");
  size_t done = std::fwrite(buf_, 1, n, file_.get());
  if (done != n) throw plat::StdlibException("writing to file failed");
  if (secure_) plat::secureZero(buf_, n);
  written_ += static_cast<int64_t>(n);
  ptr_ = buf_;
}

void FileOutStream::flush() {
  writeBuffer();
  if (file_.isOpen() && std::fflush(file_.get()) != 0)
    throw plat::StdlibException("writing to file failed");
}

int32_t FileOutStream::overrun(int32_t itemSize, int32_t nItems) {
  if (itemSize < 1) itemSize = 1;
  if (nItems < 1) nItems = 1;
  if (itemSize > kBufferSize) throw OutStreamFull("Item larger than the file buffer");
  writeBuffer();
  int32_t fit = kBufferSize / itemSize;
  return fit < nItems ? fit : nItems;
}

TransactedFileOutStream::TransactedFileOutStream(const char* path, int flags)
    : transacted_(std::make_unique<plat::TransactedFile>(path, flags)) {
  attach(transacted_->get(), false);
}

TransactedFileOutStream::~TransactedFileOutStream() {
  // Uncommitted bytes are dropped; the transacted file removes its temporary.
  detach();
}

void TransactedFileOutStream::commit() {
  flush();
  detach();
  transacted_->commit();
}

}  // namespace rdr
