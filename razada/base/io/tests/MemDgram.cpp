#include "MemDgram.h"

namespace iotest {

void MemDgram::send(int count, const io::DgramBuf* bufs) {
  std::string d;
  for (int i = 0; i < count; i++)
    if (bufs[i].length) d.append(reinterpret_cast<const char*>(bufs[i].data), bufs[i].length);
  if (peer)
    peer->pending.push_back(d);
  else
    sent.push_back(d);
}

io::DgramBuf MemDgram::receive() {
  if (onReceive) onReceive();
  if (pending.empty()) return io::DgramBuf();
  current_ = pending.front();
  pending.pop_front();
  // A non-null pointer even for an empty datagram.
  return io::DgramBuf{static_cast<uint32_t>(current_.size()),
                      reinterpret_cast<const uint8_t*>(current_.data())};
}

void MemDgram::notify() {
  if (handler_) handler_->dgramReadable(this);
}

void CollectingHandler::dgramReadable(io::Dgram* dgram) {
  notifications++;
  if (onReadable) {
    onReadable(dgram);
    return;
  }
  for (;;) {
    io::DgramBuf d = dgram->receive();
    if (!d.data) return;
    got.emplace_back(reinterpret_cast<const char*>(d.data), d.length);
  }
}

}  // namespace iotest
