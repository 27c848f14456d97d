#pragma once

// The bare UDP loop that datagram layers are measured against: per
// iteration, a burst of datagrams sent with sendmsg on one socket and read
// with recvmsg on the other (polling when none is waiting).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace qtmbench {

inline void waitReadable(int fd) {
  struct pollfd p {
    fd, POLLIN, 0
  };
  ::poll(&p, 1, 1000);
}

inline void rawSendmsgRecvmsg(benchmark::State& state, int sendFd, int recvFd, uint32_t size,
                              int burst) {
  std::vector<uint8_t> payload(size, 0x5a), in(2048);
  for (auto _ : state) {
    for (int i = 0; i < burst; i++) {
      struct iovec iov {
        payload.data(), size
      };
      struct msghdr msg {};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      if (::sendmsg(sendFd, &msg, 0) != static_cast<ssize_t>(size)) state.SkipWithError("send");
    }
    for (int got = 0; got < burst;) {
      uint8_t from[128];
      struct iovec iov {
        in.data(), in.size()
      };
      struct msghdr msg {};
      msg.msg_name = from;
      msg.msg_namelen = sizeof from;
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      const ssize_t n = ::recvmsg(recvFd, &msg, 0);
      if (n > 0) {
        benchmark::DoNotOptimize(in.data());
        got++;
      } else if (n < 0 && errno == EAGAIN) {
        waitReadable(recvFd);
      } else {
        state.SkipWithError("recv");
        break;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * burst * size);
}

}  // namespace qtmbench
