// The receiving side of the authenticated datagrams, for both kinds. The
// input is a list of steps: an operation byte, a 2-byte big-endian length
// and that many bytes.
//   0: the bytes arrive as a datagram as they are
//   1: the sender seals them (after a 4-byte index) and they arrive
//   2: the sender seals as many datagrams as the first byte's low six bits say, all lost
//   3: a datagram sealed earlier (chosen by the first byte) arrives again
// Whatever the receiver hands out must be a sealed payload, each at most once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "crypto/AesGcmDgram.h"
#include "crypto/HmacShaDgram.h"

namespace {

class Queue : public io::Dgram {
 public:
  void send(int count, const io::DgramBuf* bufs) override {
    std::vector<uint8_t> d;
    for (int i = 0; i < count; i++) d.insert(d.end(), bufs[i].data, bufs[i].data + bufs[i].length);
    sent.push_back(std::move(d));
  }
  io::DgramBuf receive() override {
    if (pending.empty()) return io::DgramBuf();
    current = std::move(pending.front());
    pending.pop_front();
    return io::DgramBuf{static_cast<uint32_t>(current.size()), current.data()};
  }
  void setHandler(io::DgramHandler*) override {}
  const char* peerEndpoint() override { return nullptr; }
  const char* myEndpoint() override { return nullptr; }

  std::vector<std::vector<uint8_t>> sent;
  std::deque<std::vector<uint8_t>> pending;
  std::vector<uint8_t> current;
};

void run(crypto::TaggedDgram& sender, crypto::TaggedDgram& receiver, Queue& out, Queue& in,
         const uint8_t* data, size_t size) {
  std::set<uint32_t> seen;
  uint32_t index = 0;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t op = data[at] & 3;
    size_t n = (size_t(data[at + 1]) << 8) | data[at + 2];
    at += 3;
    if (n > size - at) n = size - at;
    const uint8_t* bytes = data + at;
    at += n;
    if (op == 0) {
      in.pending.emplace_back(bytes, bytes + n);
    } else if (op == 1 || op == 2) {
      const int count = op == 1 ? 1 : (n ? bytes[0] & 63 : 1);
      for (int i = 0; i < count; i++) {
        std::vector<uint8_t> payload(4 + (op == 1 ? n : 0));
        std::memcpy(payload.data(), &index, 4);
        if (op == 1 && n) std::memcpy(payload.data() + 4, bytes, n);
        index++;
        sender.sendBytes(payload.data(), static_cast<uint32_t>(payload.size()));
        if (op == 1) in.pending.push_back(out.sent.back());
      }
    } else if (!out.sent.empty()) {
      in.pending.push_back(out.sent[(n ? bytes[0] : 0) % out.sent.size()]);
    }
    for (io::DgramBuf b = receiver.receive(); b.data; b = receiver.receive()) {
      uint32_t got;
      if (b.length < 4) std::abort();
      std::memcpy(&got, b.data, 4);
      if (got >= index || !seen.insert(got).second) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> key(64, 0x11), counter(16, 0xfe), iv(12, 0xfd);
  {
    Queue out, in;
    crypto::HmacShaDgram sender(&out, 256), receiver(&in, 256);
    sender.setKey(key, counter, crypto::TaggedDgram::DIR_OUT);
    receiver.setKey(key, counter, crypto::TaggedDgram::DIR_IN);
    run(sender, receiver, out, in, data, size);
  }
  {
    Queue out, in;
    crypto::AesGcmDgram sender(&out), receiver(&in);
    const std::vector<uint8_t> aesKey(key.begin(), key.begin() + 16);
    sender.setKey(aesKey, iv, crypto::TaggedDgram::DIR_OUT);
    receiver.setKey(aesKey, iv, crypto::TaggedDgram::DIR_IN);
    run(sender, receiver, out, in, data, size);
  }
  return 0;
}
