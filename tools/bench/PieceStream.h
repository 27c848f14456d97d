#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rdr/Exceptions.h"
#include "rdr/InStream.h"

namespace qtmbench {

// Hands out `piece` more bytes of one buffer at each refill, each refill
// preceded by a would-block: the stream of a socket that delivers so.
class PieceStream : public rdr::InStream {
 public:
  PieceStream(const std::vector<uint8_t>& data, size_t piece)
      : data_(data.data()), size_(data.size()), piece_(piece) {
    ptr_ = end_ = checkpointPtr_ = data_;
  }
  int32_t pos() const override { return static_cast<int32_t>(ptr_ - data_); }

 protected:
  bool overrun(int32_t) override {
    if (!ready_) {
      ready_ = true;
      return false;
    }
    ready_ = false;
    size_t have = static_cast<size_t>(end_ - data_);
    if (have == size_) throw rdr::EndOfStream("end of the data");
    end_ = data_ + std::min(size_, have + piece_);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t piece_;
  bool ready_ = false;
};

}  // namespace qtmbench
