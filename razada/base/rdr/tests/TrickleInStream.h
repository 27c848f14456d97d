#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rdr/InStream.h"

namespace rdr {

// How a TrickleInStream hands out its data.
struct TrickleOptions {
  int32_t chunk = 1;               // bytes added per refill
  bool blockBeforeRefill = false;  // every other refill reports would-block first
  bool throwBlock = false;         // report would-block by throwing instead of false
  bool blockAtEnd = false;         // at the end of the data: would-block until close()
  bool rewindable = true;
};

// A test source that hands out a few bytes per refill. Every refill copies
// the retained bytes (from the checkpoint on) into fresh memory and frees
// the old block, so a reader that keeps a pointer across a refill, or reads
// outside its window, trips the address sanitizer. It can report would-block
// before every refill and, instead of ending, wait for more data to be fed.
class TrickleInStream : public InStream {
 public:
  using Options = TrickleOptions;

  TrickleInStream(const void* data, size_t length, const Options& options);
  explicit TrickleInStream(const std::string& data, const Options& options = Options())
      : TrickleInStream(data.data(), data.size(), options) {}
  ~TrickleInStream() override;

  // More source bytes, after those already there.
  void feed(const void* data, size_t length);
  void feed(const std::string& data) { feed(data.data(), data.size()); }
  // From now on the end of the data is the end of the stream.
  void close() { closed_ = true; }
  // Changes the refill size from the next refill on.
  void setChunk(int32_t chunk) { opt_.chunk = chunk; }

  int32_t pos() const override;
  bool atEnd() override;

  int overruns() const { return overruns_; }
  int blocks() const { return blocks_; }
  size_t served() const { return served_; }
  size_t remaining() const { return source_.size() - served_; }

 protected:
  bool overrun(int32_t need) override;

 private:
  bool wouldBlock();

  Options opt_;
  std::vector<uint8_t> source_;
  size_t served_ = 0;
  std::unique_ptr<uint8_t[]> buf_;
  int32_t offset_ = 0;  // bytes dropped before buf_
  bool blockPending_;
  bool closed_ = false;
  int overruns_ = 0;
  int blocks_ = 0;
};

}  // namespace rdr
