#pragma once

#include <cstdint>

#include "plat/MBuf.h"
#include "rdr/OutStream.h"

namespace rdr {
class InStream;
}

namespace crypto {

// Carries what is written as authenticated messages over another stream: a
// 2-byte big-endian body length, the body and a tag. The write window is the
// body of the message being built; a message is sealed and sent when the
// window is full, on flushMessage and on flush. Subclasses make the tag (and
// may encrypt the body in place, or seal from anywhere into any place: then
// a message goes straight into the underlying stream's window when it fits
// there, and whole messages of a long write are sealed from the caller's
// bytes, cut where the buffer would have cut them). The underlying stream is
// not owned.
class TaggedOutStream : public rdr::OutStream {
 public:
  static constexpr int32_t kDefaultBufSize = 6600;
  // The length field is 16 bits.
  static constexpr int32_t kMaxBufSize = 65535;

  ~TaggedOutStream() override;

  // Plaintext bytes, never headers or tags.
  int32_t length() const override { return static_cast<int32_t>(written_) + plainLen(); }
  void writeBytes(const void* data, int32_t length) override;
  void flush() override;
  rdr::OutStream* bottomStream() override { return out_->bottomStream(); }
  bool closeOutput() override { return out_->closeOutput(); }
  // Plaintext bytes that the underlying stream can still take, allowing for
  // the length field and tag of every message.
  int32_t space() override;

  // Seals and sends the current message, if it has any plaintext.
  void flushMessage();

  // The framing state (buffer size, bytes sent, the unsent body) and then
  // each subclass's own.
  virtual void deserialize(rdr::InStream& in);
  virtual void serialize(rdr::OutStream& out);

  int32_t plainLen() const { return static_cast<int32_t>(ptr_ - body()); }
  int32_t bufSize() const { return bufSize_; }
  int32_t tagLen() const { return tagLen_; }

 protected:
  // bufSize 0 means kDefaultBufSize.
  TaggedOutStream(rdr::OutStream* underlying, int32_t tagLen, int32_t bufSize);

  int32_t overrun(int32_t itemSize, int32_t nItems) override;

  // msg holds the length field and the body (msgLen bytes in all); the tag
  // goes straight behind them.
  virtual void sealMessage(uint8_t* msg, int32_t msgLen) = 0;
  // True when sealing leaves no plaintext behind in msg (the body is
  // encrypted in place), so that the sent message needs no wiping.
  virtual bool sealsInPlace() const { return false; }
  // True when sealInto may be used now.
  virtual bool sealsDirectly() const { return false; }
  // Seals len plaintext bytes at plain (the caller's, or msg + 2) into msg:
  // length field, body and tag.
  virtual void sealInto(uint8_t* /*msg*/, const uint8_t* /*plain*/, int32_t /*len*/) {}

 private:
  uint8_t* body() const { return const_cast<uint8_t*>(buf_.data()) + 2; }
  void allocate(int32_t bufSize);
  // Seals and sends a message of len plaintext bytes at plain.
  void sendMessage(const uint8_t* plain, int32_t len);

  rdr::OutStream* out_;
  int32_t bufSize_;
  uint32_t written_ = 0;
  int32_t tagLen_;
  plat::MBuf buf_;
};

}  // namespace crypto
