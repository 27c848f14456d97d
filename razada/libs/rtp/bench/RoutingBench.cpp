// Datagrams through a negotiated peer connection on one core: routing,
// reception statistics, the audio track's reports and a stub receiver,
// against a bare recvmmsg loop over the same packets on loopback.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "../fuzz/RtpPeerConnectionFuzz.h"
#include "BenchRatio.h"
#include "CountingNew.h"
#include "io/FdManager.h"
#include "io/IpInfo.h"
#include "io/UdpDgram.h"
#include "plat/Exception.h"

namespace {

// Each burst is sent in full before any of it is read, so the receiving socket has to hold 64 *
// 1200 = 76800 payload bytes at once.
constexpr int kBurst = 64;
constexpr size_t kPacket = 1200;

// A socket bound to loopback on a free port.
int loopbackSocket(sockaddr_in& addr) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Binding to port 0 lets the kernel pick the port. getsockname then writes the real one into
  // addr, which callers need to aim a sender here.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw plat::Exception("loopback socket");
  return fd;
}

// Sends a burst of RTP packets of the server's stream, numbered on from seq.
class Sender {
 public:
  explicit Sender(const sockaddr_in& to) {
    sockaddr_in self;
    fd_ = loopbackSocket(self);
    // The connected socket fixes the destination, so the message headers below can leave msg_name
    // null.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
      throw plat::Exception("connect");
    // The packets are built once, and a burst rewrites only their sequence numbers and timestamps.
    // iov_ points into the strings' buffers, so the strings must keep their size and place.
    for (int i = 0; i < kBurst; i++) {
      std::string& p = packets_[i];
      p.assign(kPacket, '\x5a');
      p[0] = '\x80';
      p[1] = 96;
      // Big-endian in bytes 8 to 11: 0x5000 becomes 00 00 50 00. It is the SSRC that answerTo()
      // announces, which ties these packets to the negotiated track.
      uint32_t ssrc = rtpfuzz::kServerSsrc;
      for (int b = 0; b < 4; b++) p[8 + b] = static_cast<char>(ssrc >> (24 - 8 * b));
      iov_[i] = {p.data(), p.size()};
      msgs_[i] = {};
      msgs_[i].msg_hdr.msg_iov = &iov_[i];
      msgs_[i].msg_hdr.msg_iovlen = 1;
    }
  }
  ~Sender() { ::close(fd_); }
  sockaddr_in address() const {
    sockaddr_in a;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
  }
  void burst() {
    for (int i = 0; i < kBurst; i++) {
      packets_[i][2] = static_cast<char>(seq_ >> 8);
      packets_[i][3] = static_cast<char>(seq_);
      // The timestamp follows from the sequence number: packet 2 gets 6000. seq_ carries on across
      // bursts and wraps from 65535 to 0.
      uint32_t ts = seq_ * 3000u;
      for (int b = 0; b < 4; b++) packets_[i][4 + b] = static_cast<char>(ts >> (24 - 8 * b));
      seq_++;
    }
    int sent = 0;
    // sendmmsg may take only part of the burst. After 40 packets the next call starts at msgs_ +
    // 40 and asks for the remaining 24.
    while (sent < kBurst) {
      int n = ::sendmmsg(fd_, msgs_ + sent, static_cast<unsigned>(kBurst - sent), 0);
      if (n <= 0) throw plat::Exception("sendmmsg");
      sent += n;
    }
  }

 private:
  int fd_;
  uint16_t seq_ = 1;
  std::string packets_[kBurst];
  iovec iov_[kBurst];
  mmsghdr msgs_[kBurst];
};

void BM_RecvmmsgLoop(benchmark::State& state) {
  sockaddr_in addr;
  int rx = loopbackSocket(addr);
  Sender tx(addr);
  std::vector<uint8_t> bufs(kBurst * 1500);
  iovec iov[kBurst];
  mmsghdr msgs[kBurst];
  for (int i = 0; i < kBurst; i++) {
    iov[i] = {bufs.data() + i * 1500, 1500};
    msgs[i] = {};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  uint64_t sum = 0;
  for (auto _ : state) {
    tx.burst();
    int got = 0;
    while (got < kBurst) {
      // Polls without blocking until the whole burst is in. Each call fills the buffers from the
      // first one again, so its packets are summed before the next call.
      int n = ::recvmmsg(rx, msgs, kBurst, MSG_DONTWAIT, nullptr);
      if (n <= 0) continue;
      // Reads a header byte and the length of each packet, so the loop uses what it received.
      for (int i = 0; i < n; i++) sum += bufs[i * 1500 + 3] + msgs[i].msg_len;
      got += n;
    }
  }
  benchmark::DoNotOptimize(sum);
  ::close(rx);
  state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
}
// Wall-clock timing adds "/real_time" to the benchmark's name, which the ratio at the end has to
// spell out.
BENCHMARK(BM_RecvmmsgLoop)->UseRealTime();

// Counts what reaches it; reports nothing back.
struct AudioFactory : rtp::ReceiverFactory {
  const char* mediaType() override { return "audio"; }
  std::unique_ptr<rtp::Receiver> create(rtp::Track* t) override {
    auto r = std::make_unique<rtpfuzz::Receiver>(t);
    // The track gets ownership. This plain pointer lets the benchmark read the packet count, and
    // is good only while that receiver lives.
    receiver = r.get();
    return r;
  }
  rtpfuzz::Receiver* receiver = nullptr;
};

void BM_RtpRouting(benchmark::State& state) {
  // The loop's descriptor manager, as in a connection process; its timer
  // manager runs the tracks' timers.
  io::FdSelectManager loop(true);
  plat::TimerManager& timers = loop.timers();
  auto* socket = new io::UdpDgram(io::IpInfo(0, true, AF_INET));
  plat::SharedPtr<io::Dgram> viewer(socket);
  sockaddr_in viewerAddr;
  std::memcpy(&viewerAddr, socket->ownAddress().sockaddrPtr(), sizeof viewerAddr);
  // The order matters: the sender needs the viewer's address to be constructed, and only then is
  // there a sender address for the viewer to connect to.
  Sender tx(viewerAddr);
  sockaddr_in txAddr = tx.address();
  socket->connect(io::IpInfo(reinterpret_cast<const sockaddr*>(&txAddr), sizeof txAddr));

  rtpfuzz::Owner owner;
  AudioFactory factory;
  rtp::RtpPeerConnection pc(&owner, viewer, "bench");
  // The track has to be there before toState(), whose first step is to take an offer from the
  // connection.
  pc.addTrack(factory);
  // For STABLE only the first offer and answer are exchanged; the server offer passed here goes
  // unused.
  rtpfuzz::toState(pc, rtp::RtpPeerConnection::State::STABLE, rtpfuzz::serverOffer());
  timers.processTimers();

  // The receiver's count runs on over all iterations, so the goal is cumulative: 64, 128, 192 and
  // so on.
  uint64_t target = 0;
  uint64_t allocs = 0;
  bool warm = false;
  for (auto _ : state) {
    uint64_t before = qtmbench::allocationCount();
    tx.burst();
    target += kBurst;
    while (factory.receiver->packets < target) pc.handleDgrams(socket);
    // The first iteration is left out of the count as warm-up.
    if (warm) allocs += qtmbench::allocationCount() - before;
    warm = true;
  }
  state.counters["allocs"] = static_cast<double>(allocs);
  state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
}
BENCHMARK(BM_RtpRouting)->UseRealTime();
QTM_BENCH_RATIO("BM_RtpRouting/real_time", "BM_RecvmmsgLoop/real_time");

}  // namespace
