#pragma once

#include <cstdint>

#include "plat/String.h"
#include "rdr/InStream.h"

namespace rdr {

// The state of one fixed-length read that may be resumed when the stream
// blocks. A parser calls init on every attempt (a read under way goes on),
// getData until it answers a pointer, and reset once it used the data.
class ByteReader {
 public:
  struct Data {
    int32_t length;
    const uint8_t* ptr;  // null: not complete yet
  };

  ByteReader() = default;
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;
  ~ByteReader() { reset(); }

  // buffer null: an array is allocated when needed. copyAlways: never hand
  // out a pointer into the stream's window.
  void init(InStream* in, int32_t len, uint8_t* buffer = nullptr, bool copyAlways = false);
  Data getData(bool throwOnBlock);
  // Steps over len bytes instead of collecting them; false when input ran out first.
  bool skip(bool throwOnBlock);
  void reset();
  // Clean-up of a failed parse: commits what the stream consumed and resets.
  void abort();

  bool idle() const { return len_ == 0; }
  int32_t have() const { return have_; }

 private:
  friend plat::String readString(ByteReader& reader, InStream& in, int32_t maxLength,
                                 bool throwOnBlock);

  InStream* in_ = nullptr;
  uint8_t* buf_ = nullptr;
  int32_t have_ = 0;
  int32_t len_ = 0;
  bool ownsBuf_ = false;
  bool copyAlways_ = false;
};

// A u32 length and that many bytes, resumable: null until the text is complete.
plat::String readString(ByteReader& reader, InStream& in, int32_t maxLength, bool throwOnBlock);

}  // namespace rdr
