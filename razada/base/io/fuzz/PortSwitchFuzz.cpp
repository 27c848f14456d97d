// Datagrams from a peer through the port switch to its channels. The input
// is a list of datagrams, each a 2-byte big-endian length and its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "io/PortDgram.h"
#include "io/PortDgramSwitch.h"

namespace {

class FuzzSocket : public io::Dgram {
 public:
  void send(int, const io::DgramBuf*) override {}
  io::DgramBuf receive() override {
    if (pending.empty()) return io::DgramBuf();
    current = std::move(pending.front());
    pending.pop_front();
    return io::DgramBuf{static_cast<uint32_t>(current.size()), current.data()};
  }
  void setHandler(io::DgramHandler* h) override { handler = h; }
  const char* peerEndpoint() override { return nullptr; }
  const char* myEndpoint() override { return nullptr; }

  io::DgramHandler* handler = nullptr;
  std::deque<std::vector<uint8_t>> pending;
  std::vector<uint8_t> current;
};

// Checks what each channel is handed; the first payload byte 0xDD makes
// the handler delete its own channel mid-delivery.
struct Checker : io::DgramHandler {
  void dgramReadable(io::Dgram* d) override {
    for (io::DgramBuf b = d->receive(); b.data; b = d->receive()) {
      if (b.length > 65535) std::abort();
      if (b.length > 0 && b.data[0] == 0xDD && channel) {
        channel->reset();
        return;
      }
    }
  }
  std::unique_ptr<io::PortDgram>* channel = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* socket = new FuzzSocket;
  plat::SharedPtr<io::Dgram> holder(socket);
  auto* s = new io::PortDgramSwitch(holder);
  plat::SharedPtr<io::DgramSwitch> sw(s);
  s->listen();
  holder.reset();

  const uint32_t ports[][2] = {{5004, 5004}, {9899, 9899}, {5004, 0}, {1, 65535}};
  Checker checkers[4];
  std::unique_ptr<io::PortDgram> channels[4];
  for (int i = 0; i < 4; i++) {
    channels[i] = std::make_unique<io::PortDgram>(sw, ports[i][0], ports[i][1]);
    checkers[i].channel = &channels[i];
    channels[i]->setHandler(&checkers[i]);
  }
  size_t at = 0;
  while (at + 2 <= size) {
    size_t n = (size_t(data[at]) << 8) | data[at + 1];
    at += 2;
    if (n > size - at) n = size - at;
    socket->pending.emplace_back(data + at, data + at + n);
    at += n;
  }
  while (!socket->pending.empty() && socket->handler) socket->handler->dgramReadable(socket);
  return 0;
}
