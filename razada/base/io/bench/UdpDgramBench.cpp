// 1200-byte datagrams over a loopback UDP socket pair through io::UdpDgram,
// against bare sendmsg/recvmsg on the same sockets.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <vector>

#include "BenchRatio.h"
#include "io/IpInfo.h"
#include "io/UdpDgram.h"

namespace {

constexpr uint32_t kSize = 1200;
constexpr int kBurst = 16;  // datagrams in flight, well inside the socket buffer

struct Pair {
  io::UdpDgram a{io::IpInfo(0, true, AF_INET)};
  io::UdpDgram b{io::IpInfo(0, true, AF_INET)};
  Pair() {
    a.connect(b.ownAddress());
    b.connect(a.ownAddress());
  }
};

void waitReadable(int fd) {
  struct pollfd p {
    fd, POLLIN, 0
  };
  ::poll(&p, 1, 1000);
}

void BM_UdpDgramSendReceive(benchmark::State& state) {
  Pair p;
  std::vector<uint8_t> payload(kSize, 0x5a);
  const io::DgramBuf buf{kSize, payload.data()};
  for (auto _ : state) {
    for (int i = 0; i < kBurst; i++) p.a.send(1, &buf);
    for (int got = 0; got < kBurst;) {
      const io::DgramBuf d = p.b.receive();
      if (d.data) {
        benchmark::DoNotOptimize(d.data);
        got++;
      } else {
        waitReadable(p.b.fd());
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBurst * kSize);
}

void BM_RawSendmsgRecvmsg(benchmark::State& state) {
  Pair p;
  std::vector<uint8_t> payload(kSize, 0x5a), in(2048);
  for (auto _ : state) {
    for (int i = 0; i < kBurst; i++) {
      struct iovec iov {
        payload.data(), kSize
      };
      struct msghdr msg {};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      if (::sendmsg(p.a.fd(), &msg, 0) != static_cast<ssize_t>(kSize)) state.SkipWithError("send");
    }
    for (int got = 0; got < kBurst;) {
      uint8_t from[128];
      struct iovec iov {
        in.data(), in.size()
      };
      struct msghdr msg {};
      msg.msg_name = from;
      msg.msg_namelen = sizeof from;
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      const ssize_t n = ::recvmsg(p.b.fd(), &msg, 0);
      if (n > 0) {
        benchmark::DoNotOptimize(in.data());
        got++;
      } else if (n < 0 && errno == EAGAIN) {
        waitReadable(p.b.fd());
      } else {
        state.SkipWithError("recv");
        break;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBurst * kSize);
}

}  // namespace

BENCHMARK(BM_UdpDgramSendReceive);
BENCHMARK(BM_RawSendmsgRecvmsg);
QTM_BENCH_RATIO("BM_UdpDgramSendReceive", "BM_RawSendmsgRecvmsg");
