// The relay's bytes to a connector that has greeted it, handed over in two
// pieces (the first byte says where to cut). A join must report once at most,
// and a handed-over connection must still hold every byte after the frame
// that started the transfer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "hosted/DataRelayConnector.h"
#include "io/Io.h"
#include "plat/Time.h"
#include "plat/Timer.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/NullOutStream.h"

namespace {

// Input fed by hand: the window holds everything from the checkpoint on.
class FedInStream : public rdr::InStream {
 public:
  FedInStream() { ptr_ = end_ = checkpointPtr_ = base(); }
  void feed(const uint8_t* p, size_t n) {
    size_t keepFrom = size_t(checkpointPtr_ - base());
    size_t at = size_t(ptr_ - base());
    buf_.append(reinterpret_cast<const char*>(p), n);
    ptr_ = base() + at;
    end_ = base() + buf_.size();
    checkpointPtr_ = base() + keepFrom;
  }
  int32_t pos() const override { return int32_t(ptr_ - base()); }
  std::string unread() const {
    return std::string(reinterpret_cast<const char*>(ptr_), size_t(end_ - ptr_));
  }

 protected:
  bool overrun(int32_t) override { return false; }

 private:
  const uint8_t* base() const { return reinterpret_cast<const uint8_t*>(buf_.data()); }
  std::string buf_;
};

class FuzzIo : public io::Io {
 public:
  FuzzIo() {
    in_ = &input;
    out_ = &output;
  }
  void setHandler(io::IoHandler* h, bool) override { handler = h; }
  void shutdown(bool, bool) override { shut = true; }
  const char* displayName() override { return "fuzz"; }
  const char* peerEndpoint() override { return ""; }
  const char* peerAddress() override { return ""; }
  const char* myEndpoint() override { return ""; }
  void setTimeout(int32_t) override {}
  FedInStream input;
  rdr::NullOutStream output;
  io::IoHandler* handler = nullptr;
  bool shut = false;
};

struct OneShot : io::IoConnector {
  io::IoConnected* cb = nullptr;
  void connect(io::IoConnected* c) override { cb = c; }
};

struct Owner : io::IoConnected {
  int reports = 0;
  io::Io* io = nullptr;
  void ioConnected(io::IoConnector*, io::Io* i) override {
    reports++;
    io = i;
  }
  void ioConnectFailed(io::IoConnector*, const plat::Exception&) override { reports++; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t cut = data[0] % size;
  data++;
  size--;
  if (cut > size) cut = size;
  plat::TimerManager timers(true);
  FuzzIo io;
  Owner owner;
  auto tcp = std::make_unique<OneShot>();
  OneShot* connector = tcp.get();
  plat::MBuf id, secret;
  id.assign(4, reinterpret_cast<const uint8_t*>("sess"));
  secret.assign(6, reinterpret_cast<const uint8_t*>("secret"));
  {
    hosted::DataRelayConnector relay(std::move(tcp), id, secret);
    relay.connect(&owner);
    timers.processTimers();
    if (!connector->cb) std::abort();
    connector->cb->ioConnected(connector, &io);
    const uint8_t* pieces[2] = {data, data + cut};
    size_t lengths[2] = {cut, size - cut};
    for (int i = 0; i < 2; i++) {
      io.input.feed(pieces[i], lengths[i]);
      if (owner.reports) continue;
      if (!io.handler) std::abort();
      io.handler->ioReadable(&io);
    }
    if (owner.reports > 1) std::abort();
    if (owner.io) {
      if (io.handler || io.shut) std::abort();
      // The transfer started with a 3-byte frame of type 131: what follows it
      // is still there, unread.
      std::string rest = io.input.unread();
      size_t at = size - rest.size();
      if (at < 3 || std::memcmp(data + at - 3, "\x83\0\0", 3) != 0) std::abort();
    }
  }
  return 0;
}
