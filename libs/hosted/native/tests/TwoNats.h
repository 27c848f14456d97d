#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "NetNs.h"

namespace hosted::test {

// The addresses of the two-NAT network: the cloud double's, and the
// routers' outside ends.
constexpr const char* kNatServer = "203.0.113.2";
constexpr const char* kNatRouterA = "203.0.113.1";
constexpr const char* kNatRouterB = "203.0.113.3";

// Side A at 10.1.0.2 behind router A (10.1.0.1, outside 203.0.113.1), side
// B at 10.2.0.2 behind router B (10.2.0.1, outside 203.0.113.3); the
// routers' outside ends meet on a bridge in the server's namespace
// (203.0.113.2). Each router masquerades what leaves outside and drops
// unasked-for UDP.
class TwoNats {
 public:
  enum Udp {
    kOpen,
    // Each router drops UDP to and from the other router.
    kDropDirect,
    // Each router forwards no UDP at all.
    kDropAll,
  };

  // Empty when the network stands, else why not.
  std::string setUp(Udp udp);

  io::test::NetNs a, ra, server, rb, b;
};

// The two sides talk through pipes: all of the bytes, and all until the
// writer closes.
void writeAll(int fd, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readAll(int fd);

// The one-byte signals one side's process sends the other's in a pipe,
// read without waiting.
class PipeSignals {
 public:
  explicit PipeSignals(int fd) : fd_(fd) {}
  // Whether c has come so far.
  bool has(char c);

 private:
  int fd_;
  std::string got_;
};

// A side's exit status: the body's, or 20 after an exception (its text on
// stderr).
int guarded(const std::function<int()>& body);

}  // namespace hosted::test
