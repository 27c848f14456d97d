#pragma once

#include <memory>

#include "rdr/OutStream.h"

struct z_stream_s;

namespace rdr {

// Deflates what is written into an underlying stream, straight into its
// window. Raw mode writes deflate data without zlib's header and checksum.
class ZlibOutStream : public OutStream {
 public:
  // bufSize 0 means 16384; level and strategy as zlib takes them (-1: its
  // default level; 0: its default strategy).
  explicit ZlibOutStream(OutStream* underlying = nullptr, int32_t bufSize = 0, int level = -1,
                         bool raw = false, int strategy = 0);
  ~ZlibOutStream() override;

  void setUnderlying(OutStream* underlying) { underlying_ = underlying; }
  OutStream* underlying() const { return underlying_; }

  int32_t length() const override;
  // Sync flush, then the underlying stream's flush.
  void flush() override;
  // Sync (or full) flush of the compressor alone.
  void flushCompressor(bool fullFlush);
  // Drops buffered bytes (they still count as written) and starts an
  // independent compressed stream.
  void reset();
  OutStream* bottomStream() override;
  int32_t space() override;
  bool closeOutput() override;

 protected:
  int32_t overrun(int32_t itemSize, int32_t nItems) override;

 private:
  void compress(int flushMode);

  OutStream* underlying_;
  std::unique_ptr<z_stream_s> zs_;
  int32_t bufSize_;
  uint32_t offset_ = 0;
  int lastFlush_ = 3;
  std::unique_ptr<uint8_t[]> buf_;
};

}  // namespace rdr
