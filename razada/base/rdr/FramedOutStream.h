#pragma once

#include "rdr/OutStream.h"

namespace rdr {

// Writes messages as frames into an underlying stream. While a frame is open
// its header space is reserved at the underlying write position and our
// window is the underlying window after it, so payload is never copied.
class FramedOutStream : public OutStream {
 public:
  FramedOutStream(OutStream* underlying, int32_t maxFrameSize, int32_t hdrSize);
  ~FramedOutStream() override;

  void setUnderlying(OutStream* underlying);
  OutStream* underlying() const { return underlying_; }

  void startMsg();
  // Writes the last frame (even an empty one) and, when asked, flushes.
  void endMsg(bool flush = true);
  bool inMsg() const { return inMsg_; }

  int32_t length() const override;
  // Inside a message: ends the current frame as not last, flushes the
  // underlying stream and goes on in a new frame.
  void flush() override;
  OutStream* bottomStream() override;
  int32_t space() override;
  bool closeOutput() override;
  void setThrowErrors(bool) override {}

 protected:
  // Writes one header at ptr, where the frame's reserved space begins.
  virtual void writeHeader(int32_t payloadLength, bool lastFrame, bool firstFrame) = 0;
  int32_t overrun(int32_t itemSize, int32_t nItems) override;

 private:
  void openFrame(int32_t need);
  void closeFrame(bool last);

  int32_t maxFrameSize_;
  int32_t hdrSize_;
  bool inMsg_ = false;
  bool inFrame_ = false;
  bool firstFrame_ = false;
  uint32_t written_ = 0;
  OutStream* underlying_;
};

// Frame format 4: at most 32766 payload bytes a frame, a big-endian u16
// header of the length with bit 15 set on the last frame.
class OutStreamV4 : public FramedOutStream {
 public:
  explicit OutStreamV4(OutStream* underlying = nullptr) : FramedOutStream(underlying, 32766, 2) {}
  ~OutStreamV4() override;

 protected:
  void writeHeader(int32_t payloadLength, bool lastFrame, bool firstFrame) override;
};

}  // namespace rdr
