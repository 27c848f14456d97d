#pragma once

#include <memory>

#include "rdr/InStream.h"

struct z_stream_s;

namespace rdr {

// Inflates zlib data, or a gzip member, read from an underlying stream that
// can be replaced part by part while the decompressor keeps its state.
// Consumed compressed bytes are committed with the underlying checkpoint at
// every step.
class ZlibInStream : public InStream {
 public:
  // bufSize 0 means 16800.
  explicit ZlibInStream(int32_t bufSize = 0, bool gzip = false);
  ~ZlibInStream() override;

  // Attaches the next part; in gzip mode its header is read at once.
  void setUnderlying(InStream* underlying);
  InStream* underlying() const { return underlying_; }
  // Starts over for a new compressed stream.
  void reset();
  // Throws away what is decompressed and unread and, unless the underlying
  // stream is at its end, decompresses one more step (discarding that too).
  // False once there is nothing left.
  bool drain();

  int32_t pos() const override;

 protected:
  bool overrun(int32_t need) override;

 private:
  bool decompress();
  void readGzipHeader();
  void compact();
  void discard();

  InStream* underlying_ = nullptr;
  std::unique_ptr<z_stream_s> zs_;
  int32_t bufSize_;
  uint32_t offset_ = 0;
  std::unique_ptr<uint8_t[]> buf_;
  bool gzip_;
  bool needInput_ = true;
};

}  // namespace rdr
