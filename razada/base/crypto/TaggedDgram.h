#pragma once

#include <cstdint>

#include "io/Dgram.h"
#include "plat/MBuf.h"

namespace crypto {

// Which datagrams a receiver still takes: the 64-bit sequence number is
// rebuilt from the 32-bit field on the wire around the last accepted one,
// and a 256-bit bitmap remembers what arrived at and above its base.
class ReplayWindow {
 public:
  static constexpr int kBits = 256;

  // The full number the field stands for; false when it would fall below 0
  // or beyond 2^64 - 2^32.
  bool rebuild(uint32_t field, uint64_t* seq) const;
  // Not below the base and not yet seen.
  bool isFresh(uint64_t seq) const;
  // Records an authentic datagram: it becomes the last accepted one, and a
  // number past the window slides the window up to it.
  void accept(uint64_t seq);

  uint64_t base() const { return base_; }
  uint64_t last() const { return last_; }

 private:
  uint64_t last_ = 0;
  uint64_t base_ = 0;  // a multiple of 32
  uint32_t words_[kBits / 32] = {};
};

// A datagram channel over another whose datagrams carry a 4-byte sequence
// field and a tag over it and the body. Incoming datagrams that are too
// short or long, too old, replayed or not authentic are dropped without a
// word; the subclass decides how bodies are sealed and opened.
class TaggedDgram : public io::DgramWrapper, private io::DgramHandler {
 public:
  enum Direction { DIR_OUT = 0, DIR_IN = 1 };
  static constexpr int32_t kSeqLen = 4;
  static constexpr uint32_t kMaxDgramLen = 65535;

  ~TaggedDgram() override;
  TaggedDgram(const TaggedDgram&) = delete;
  TaggedDgram& operator=(const TaggedDgram&) = delete;

  void send(int count, const io::DgramBuf* bufs) override;
  // The payload of the next authentic datagram, or none.
  io::DgramBuf receive() override;
  void setHandler(io::DgramHandler* handler) override;
  int32_t safeDgramSize() override;
  int32_t maxDgramSize() override;
  void raiseMaxDgramSize(int32_t size, int option) override;
  uint64_t byteBudget() override;

  uint32_t tagLen() const { return tagLen_; }
  uint64_t sendCounter() const { return sendCounter_; }
  const ReplayWindow& window() const { return window_; }

 protected:
  TaggedDgram(io::Dgram* inner, uint32_t tagLen);

  // Datagrams wait on the inner channel.
  virtual void dgramReady();
  // Puts the body made of the buffers at `body` and the tag at `tag`.
  virtual void sealDgram(int count, const io::DgramBuf* bufs, const uint8_t* seqField,
                         uint8_t* body, uint8_t* tag) = 0;
  // Checks the tag and, when authentic, puts the plaintext at `out`.
  virtual bool openDgram(const uint8_t* body, uint32_t bodyLen, const uint8_t* seqField,
                         uint8_t* out, const uint8_t* tag, uint64_t seq) = 0;

 private:
  void dgramReadable(io::Dgram* dgram) override;
  static void ensureSize(plat::MBuf& buf, uint32_t size);

  uint32_t tagLen_;
  uint64_t sendCounter_ = 0;
  ReplayWindow window_;
  io::DgramHandler* handler_ = nullptr;
  plat::MBuf receiveBuf_;
  plat::MBuf sendBuf_;
};

}  // namespace crypto
