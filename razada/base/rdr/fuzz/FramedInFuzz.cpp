// Reads arbitrary bytes as format-4 framed messages, once with all data at
// hand and once trickled in small refills that keep saying "would block";
// both must see the same messages, and bad input only ever ends in a
// plat::Exception.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rdr/Exceptions.h"
#include "rdr/FramedInStream.h"
#include "rdr/MemInStream.h"

namespace {

// A source that adds `chunk` bytes per refill and blocks before every other one.
class ChunkSource : public rdr::InStream {
 public:
  ChunkSource(const uint8_t* data, size_t size, int32_t chunk)
      : data_(data), size_(size), chunk_(chunk) {
    buf_.assign(1, 0);
    ptr_ = end_ = checkpointPtr_ = buf_.data();
  }
  int32_t pos() const override { return offset_ + int32_t(ptr_ - buf_.data()); }

 protected:
  bool overrun(int32_t) override {
    if ((block_ = !block_)) return false;
    if (served_ == size_) throw rdr::EndOfStream();
    size_t n = size_ - served_ < size_t(chunk_) ? size_ - served_ : size_t(chunk_);
    std::vector<uint8_t> fresh(checkpointPtr_, end_);
    fresh.insert(fresh.end(), data_ + served_, data_ + served_ + n);
    offset_ += int32_t(checkpointPtr_ - buf_.data());
    size_t at = size_t(ptr_ - checkpointPtr_);
    buf_.swap(fresh);
    checkpointPtr_ = buf_.data();
    ptr_ = buf_.data() + at;
    end_ = buf_.data() + buf_.size();
    served_ += n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  int32_t chunk_;
  size_t served_ = 0;
  bool block_ = false;
  int32_t offset_ = 0;
  std::vector<uint8_t> buf_;
};

// Message contents, read with a mix of item sizes.
std::vector<std::string> readAll(rdr::InStream& src, bool resumable) {
  std::vector<std::string> msgs;
  rdr::InStreamV4 in(&src);
  try {
    for (;;) {
      std::string m;
      try {
        if (!in.startMsg(!resumable)) continue;
        while (!in.atEnd()) {
          if (in.nUnread() >= 4 && m.size() % 3 == 0) {
            uint32_t v = in.readU32();
            for (int s = 24; s >= 0; s -= 8) m.push_back(char(v >> s));
          } else {
            m.push_back(char(in.readU8()));
          }
        }
        in.endMsg();
        msgs.push_back(m);
      } catch (const rdr::BlockException&) {
        if (!resumable) std::abort();
      }
    }
  } catch (const rdr::BlockException&) {
    std::abort();
  } catch (const plat::Exception&) {
  }
  return msgs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int32_t chunk = 1 + data[0] % 9;
  rdr::MemInStream whole(data + 1, int32_t(size - 1));
  std::vector<std::string> a = readAll(whole, false);
  ChunkSource trickle(data + 1, size - 1, chunk);
  std::vector<std::string> b = readAll(trickle, true);
  if (a != b) std::abort();
  return 0;
}
