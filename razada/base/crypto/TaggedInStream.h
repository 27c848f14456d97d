#pragma once

#include <cstdint>

#include "plat/MBuf.h"
#include "rdr/InStream.h"

namespace rdr {
class OutStream;
}

namespace crypto {

// Reads the messages of a TaggedOutStream and releases the plaintext of each
// one only once its tag has been verified. The read window is the plaintext
// buffer: bytes from its start to end_ are authenticated; the current
// message's decoded bytes wait behind end_ (pending) until its tag matches.
// Bodies are received in place into the plaintext buffer and checked there,
// or (decode mode) decoded into it: straight from the underlying stream's
// window when the rest of a body lies there whole, else gathered in a second
// buffer (held) and decoded in one piece once complete. The underlying
// stream is not owned.
class TaggedInStream : public rdr::InStream {
 public:
  static constexpr int32_t kDefaultBufSize = 16800;
  // Largest buffer a restored state may ask for.
  static constexpr int32_t kMaxBufSize = 1 << 24;

  ~TaggedInStream() override;

  int32_t pos() const override {
    return static_cast<int32_t>(static_cast<uint32_t>(ptr_ - buf_.data()) + discarded_);
  }

  // Plaintext beyond the checkpoint, or a message partly received.
  bool hasPendingData() const { return checkpointPtr_ < end_ || inMsg_; }
  bool inMsg() const { return inMsg_; }

  // The framing state and then each subclass's own.
  virtual void deserialize(rdr::InStream& in);
  virtual void serialize(rdr::OutStream& out);

  int32_t bufSize() const { return bufSize_; }
  int32_t tagLen() const { return tagLen_; }

 protected:
  // bufSize 0 means kDefaultBufSize.
  TaggedInStream(rdr::InStream* underlying, int32_t tagLen, bool inPlace, int32_t bufSize);

  bool overrun(int32_t need) override;

  // A message starts: lenField holds its 2-byte length field.
  virtual void beginMessage(const uint8_t* lenField, int32_t len) = 0;
  // In place: body bytes arrived at data, behind the pending bytes, and are
  // already pending; remaining() already counts them as received.
  virtual void processData(uint8_t* /*data*/, int32_t /*len*/) {}
  // Decode mode: len body bytes at in, in the order received, are decoded
  // into out, where they become pending.
  virtual void decodeData(const uint8_t* /*in*/, int32_t /*len*/, uint8_t* /*out*/) {}
  // Decode mode, saving a message under way: writes the received form of the
  // len pending bytes at plain into out and answers how many of them the
  // saved form keeps decoded (the rest it keeps only as received).
  virtual int32_t encodeBack(const uint8_t* /*plain*/, int32_t len, uint8_t* /*out*/) {
    return len;
  }
  // The whole body was processed; throws when the tag does not match.
  virtual void checkTag(const uint8_t* tag) = 0;

  int32_t remaining() const { return static_cast<int32_t>(remaining_); }
  int32_t pending() const { return static_cast<int32_t>(pending_); }
  uint8_t* pendingPtr() { return const_cast<uint8_t*>(end_) + pending_; }
  // Decode mode: body bytes received but not yet decoded (held); after
  // deserialize, the restored body until decodeRestored.
  int32_t copyLen() const { return static_cast<int32_t>(copyLen_); }
  // Decode mode, in deserialize once the subclass can decode again: every
  // restored body byte is decoded anew behind the readable ones.
  void decodeRestored();

 private:
  uint8_t* start() { return buf_.data(); }
  void allocate(int32_t bufSize);
  // The received form of a message under way (decode mode), for its saved
  // form: every body byte so far decoded, then encoded back.
  void saveReceived(plat::MBuf& into, uint32_t& kept);
  void compact();
  void serializePtrOut(rdr::OutStream& out, const uint8_t* p);
  static uint32_t serializePtrIn(rdr::InStream& in, uint32_t bufSize);

  rdr::InStream* in_;
  int32_t tagLen_;
  int32_t bufSize_;
  bool inPlace_;
  plat::MBuf buf_;
  plat::MBuf copy_;
  uint32_t discarded_ = 0;
  uint32_t remaining_ = 0;
  uint32_t pending_ = 0;
  uint32_t copyLen_ = 0;
  bool inMsg_ = false;
};

}  // namespace crypto
