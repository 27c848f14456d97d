#pragma once

#include <cstddef>
#include <cstdint>

#include "rdr/Exceptions.h"
#include "rdr/InStream.h"

namespace qtmfuzz {

// Hands out its bytes in two parts, reporting would-block once at the cut,
// as a socket that delivers a message in two reads; then the end of the
// data.
class TwoPartStream : public rdr::InStream {
 public:
  TwoPartStream(const uint8_t* data, size_t size, size_t cut)
      : data_(data), size_(size), cut_(cut < size ? cut : size) {
    ptr_ = end_ = checkpointPtr_ = data_;
  }
  int32_t pos() const override { return static_cast<int32_t>(ptr_ - data_); }

 protected:
  bool overrun(int32_t) override {
    const uint8_t* limit = blocked_ ? data_ + size_ : data_ + cut_;
    if (end_ < limit) {
      end_ = limit;
      return true;
    }
    if (!blocked_) {
      blocked_ = true;
      return false;
    }
    throw rdr::EndOfStream("end of input");
  }

 protected:
  const uint8_t* data_;
  size_t size_;
  size_t cut_;
  bool blocked_ = false;
};

}  // namespace qtmfuzz
