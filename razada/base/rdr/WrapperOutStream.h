#pragma once

#include <cstdint>

#include "rdr/OutStream.h"

namespace rdr {

// A view of another output stream that can be pointed at a different one
// while its writers hold on to it. Bytes are written straight into the
// target's window: before any call to the target the bytes written so far
// are handed to it, and afterwards its window is taken again. Meanwhile the
// target keeps its window where it was: a transport that sends its buffer
// when the socket turns writable sends it without moving the window.
class WrapperOutStream : public OutStream {
 public:
  explicit WrapperOutStream(OutStream* target);
  ~WrapperOutStream() override;

  // Hands what was written to the current target and takes the new one's
  // window. The old target must still be alive.
  void setTarget(OutStream* target);
  OutStream* target() const { return target_; }

  void writeBytes(const void* data, int32_t length) override;
  int32_t length() const override;
  void flush() override;
  OutStream* bottomStream() override;
  int32_t unflushedBytes() override;
  int32_t space() override;
  bool closeOutput() override;
  void setThrowErrors(bool throwErrors) override;
  void wipeWhenSent() override;

 protected:
  int32_t overrun(int32_t itemSize, int32_t nItems) override;

 private:
  void handOver();
  void take();

  OutStream* target_;
  // Where the target's window began when it was taken.
  uint8_t* base_ = nullptr;
};

}  // namespace rdr
