#pragma once

#include <cstdint>
#include <cstdio>

#include "plat/DString.h"
#include "plat/MBuf.h"

namespace plat {

// The owner of an open standard stream.
class FilePtr {
 public:
  enum Mode { kRead = 0, kWrite = 1, kReadWrite = 2 };
  // Flag bits. kAppend applies to kWrite; kCreate and kCreateTruncate to
  // kReadWrite; the others to every mode.
  static constexpr int kAppend = 1;
  static constexpr int kCreate = 2;
  static constexpr int kCreateTruncate = 4;
  static constexpr int kPrivate = 16;  // new files get 0600 instead of 0664
  static constexpr int kNoThrow = 32;  // a failed open leaves the stream null

  FilePtr() = default;
  FilePtr(const char* path, int mode, int flags = 0);
  FilePtr(FILE* file, bool owned);
  virtual ~FilePtr();
  FilePtr(const FilePtr&) = delete;
  FilePtr& operator=(const FilePtr&) = delete;

  // "-" is the standard input (kRead) or output (kWrite), never owned.
  // Failure: plat::SystemException "Error opening \"<path>\"" (or a null
  // stream with kNoThrow).
  void open(const char* path, int mode, int flags = 0);
  // Closes an owned stream (a failure throws "fclose" once the new stream
  // is held), then holds the new one.
  void reset(FILE* file = nullptr, bool owned = true);
  // Gives up the stream without closing it.
  FILE* release();
  void flush();

  // One line without its line feed, repaired to valid UTF-8; false at the
  // end of the file when nothing was read.
  bool readLine(DString& line);
  // The rest of the file; more than `limit` bytes: plat::Exception "Error:
  // file is too large (<size> > <limit>)". A read that ends before the
  // length is delivered throws instead of answering unfilled bytes.
  void readAll(MBuf& out, int32_t limit);

  FILE* get() const { return file_; }
  bool isOpen() const { return file_ != nullptr; }
  bool owned() const { return owned_; }
  void setLogCloseErrors(bool log) { logCloseErrors_ = log; }

 protected:
  bool owned_ = false;
  bool logCloseErrors_ = true;
  FILE* file_ = nullptr;
};

}  // namespace plat
