#pragma once

#include "plat/MBuf.h"
#include "plat/String.h"

namespace qvutil {

// Bytes kept under identifiers (compared without regard to case).
class IdStore {
 public:
  // The bytes of the identifier's entry; false when there is none.
  virtual bool lookup(const char* id, plat::MBuf& data) = 0;
  // The first identifier whose bytes equal the given ones, or null.
  virtual plat::String findId(const plat::MBuf& data) = 0;
  // Replaces the identifier's entry; empty bytes delete it.
  virtual void store(const char* id, const plat::MBuf& data) = 0;
  virtual ~IdStore();
};

// A file of "<id>=<lower-case hex>" lines; lines starting ";" are comments
// and lines without "=" are ignored. The file is opened for each operation,
// and replaced whole (through a transacted file) when it changes.
class FileIdStore : public IdStore {
 public:
  static constexpr int32_t kMaxFileSize = 4 << 20;

  explicit FileIdStore(const char* path);
  ~FileIdStore() override;

  // An unreadable file reads as empty.
  bool lookup(const char* id, plat::MBuf& data) override;
  plat::String findId(const plat::MBuf& data) override;
  // Identifiers holding "=", a carriage return or a line feed are refused
  // with plat::Exception; file errors pass to the caller.
  void store(const char* id, const plat::MBuf& data) override;

  const char* path() const { return path_.get(); }

 private:
  plat::String path_;
};

}  // namespace qvutil
