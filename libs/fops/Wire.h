#pragma once

#include <cstdint>

#include "plat/Exception.h"
#include "plat/String.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

// The encodings every file-operations message uses (integers big-endian):
// short strings (u8 length), long strings (u32 length), transfer ids and
// error records.
namespace fops {

// Low word: the folder job's number; high word: the file's number.
using TransferId = uint64_t;

// The longest path or name a reader takes.
constexpr int32_t kMaxPathLength = 10240;

// An error record received from the peer: both texts as the peer sent them
// (repaired to UTF-8, cut to the exception's fields). Both empty: no error.
class ErrorRecord : public plat::Exception {
 public:
  ErrorRecord() = default;
  ErrorRecord(const char* message, const char* type);
  explicit ErrorRecord(const plat::Exception& e) : plat::Exception(e) {}
  ~ErrorRecord() override;
};

// True when the record stands for an error (either text set).
inline bool isError(const plat::Exception& e) { return e.msg()[0] || e.type()[0]; }

// The id as "%u.%u", low half first, as logs show it.
class IdText {
 public:
  explicit IdText(TransferId id);
  const char* c_str() const { return text_; }

 private:
  char text_[24];
};

// "[type] message", or "ok" when the message is empty: how result logs show an error.
class ResultText {
 public:
  explicit ResultText(const plat::Exception& e);
  const char* c_str() const { return text_; }

 private:
  char text_[plat::Exception::kMsgSize];
};

// The low half on the wire first, then the high half.
void writeId(rdr::OutStream& out, TransferId id);
TransferId readId(rdr::InStream& in);

// Message then type name, each as a short string (cut to 255 bytes).
void writeError(rdr::OutStream& out, const plat::Exception& error);
ErrorRecord readError(rdr::InStream& in);

// A long string of at most kMaxPathLength bytes, bad UTF-8 repaired.
plat::String readPath(rdr::InStream& in);
void writePath(rdr::OutStream& out, const char* path);

}  // namespace fops
