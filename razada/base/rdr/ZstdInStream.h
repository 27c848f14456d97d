#pragma once

#include <memory>

#include "rdr/InStream.h"

struct ZSTD_DCtx_s;

namespace rdr {

// Decompresses Zstandard frames read from an underlying stream that can be
// replaced part by part while the decompressor keeps its state.
class ZstdInStream : public InStream {
 public:
  // The largest window a frame may ask for: 2^27 bytes.
  static constexpr int kWindowLogMax = 27;

  // bufSize 0 means 16800.
  explicit ZstdInStream(int32_t bufSize = 0);
  ~ZstdInStream() override;

  void setUnderlying(InStream* underlying);
  InStream* underlying() const { return underlying_; }
  // Starts over for a new compressed stream.
  void reset();
  // As ZlibInStream::drain.
  bool drain();

  int32_t pos() const override;

 protected:
  bool overrun(int32_t need) override;

 private:
  bool decompress(int32_t& hint);
  void compact();
  void discard();
  void initSession();

  InStream* underlying_ = nullptr;
  ZSTD_DCtx_s* ds_;
  int32_t bufSize_;
  uint32_t offset_ = 0;
  std::unique_ptr<uint8_t[]> buf_;
  bool stalled_ = false;  // the last step moved nothing: wait for input
};

}  // namespace rdr
