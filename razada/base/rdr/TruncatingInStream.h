#pragma once

#include <cstdint>

#include "rdr/InStream.h"

namespace rdr {

// Shows the next `length` bytes of an underlying stream and nothing beyond:
// reading past them throws EndOfMsg. The window is the underlying window cut
// short; checkpoints and rewinds go through to the underlying stream.
class TruncatingInStream : public InStream {
 public:
  TruncatingInStream() = default;
  ~TruncatingInStream() override;

  void arm(InStream* underlying, uint32_t length);
  // Cuts the window afresh from the underlying stream, whose buffer may have
  // moved since the last call (after a would-block, before reading on).
  void resync();
  // Bytes not yet taken.
  uint32_t remaining() const { return remaining_ - taken(); }
  InStream* underlying() const { return underlying_; }

  int32_t pos() const override;
  void setCheckpoint() override;
  void rewind() override;
  bool atEnd() override;

 protected:
  bool overrun(int32_t need) override;

 private:
  uint32_t taken() const { return static_cast<uint32_t>(ptr_ - windowStart_); }
  void sync();
  void cut();

  InStream* underlying_ = nullptr;
  const uint8_t* windowStart_ = nullptr;  // ptr_ at the last synchronisation
  uint32_t consumed_ = 0;
  uint32_t remaining_ = 0;
  uint32_t savedConsumed_ = 0;
  uint32_t savedRemaining_ = 0;
};

}  // namespace rdr
