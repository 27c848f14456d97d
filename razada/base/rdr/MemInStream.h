#pragma once

#include "rdr/InStream.h"

namespace rdr {

// An input stream over bytes it does not own; they must outlive it.
class MemInStream : public InStream {
 public:
  MemInStream(const void* data, int32_t length);
  MemInStream(const void* start, const void* end);
  ~MemInStream() override;

  int32_t pos() const override { return static_cast<int32_t>(ptr_ - start_); }
  bool atEnd() override { return ptr_ == end_; }

 protected:
  bool overrun(int32_t need) override;

 private:
  const uint8_t* start_;
};

}  // namespace rdr
