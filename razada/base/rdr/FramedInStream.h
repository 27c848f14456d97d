#pragma once

#include "rdr/InStream.h"

namespace rdr {

// One message at a time out of a stream of framed messages. The window is a
// view into the underlying stream's window, cut at the end of the current
// frame; frames are joined on demand and the message ends with EndOfMsg.
class FramedInStream : public InStream {
 public:
  explicit FramedInStream(InStream* underlying = nullptr);
  ~FramedInStream() override;

  void setUnderlying(InStream* underlying);
  InStream* underlying() const { return underlying_; }

  // Opens the next message (true at once when one is open). Without wait,
  // false when its header has not fully arrived yet.
  bool startMsg(bool wait);
  // Closes a message that was read to its end.
  void endMsg();
  // Reads and drops the rest of the open message (which stays open for endMsg).
  void skipMsg();
  bool inMsg() const { return inMsg_; }

  int32_t pos() const override;
  void setCheckpoint() override;
  void rewind() override;
  bool atEnd() override;

 protected:
  // Reads one frame header from the underlying stream.
  virtual void readHeader(int32_t& frameSize, bool& lastFrame, bool firstOfMessage) = 0;
  bool overrun(int32_t need) override;

 private:
  // Moves the underlying read position up to ours; with readHeaders, reads
  // the headers of further frames while the current one is used up.
  bool sync(bool readHeaders, bool wait);
  bool overrunFrames(int32_t need);
  void deriveWindow();

  bool inMsg_ = false;
  bool lastFrame_ = false;
  bool savedLastFrame_ = false;
  int32_t frameSize_ = 0;
  int32_t savedFrameSize_ = 0;
  uint32_t msgPos_ = 0;
  uint32_t savedMsgPos_ = 0;
  InStream* underlying_;
};

// Frame format 4: a big-endian u16 header, bit 15 marking the last frame of
// the message and bits 14..0 the payload length.
class InStreamV4 : public FramedInStream {
 public:
  explicit InStreamV4(InStream* underlying = nullptr) : FramedInStream(underlying) {}
  ~InStreamV4() override;

 protected:
  void readHeader(int32_t& frameSize, bool& lastFrame, bool firstOfMessage) override;
};

}  // namespace rdr
