/*
 * Builds two private networks, each behind its own masquerading router, which meet on a bridge in
 * a server namespace. Setup first collects its shell commands in one list and then runs them in
 * order, because addresses need links and routes need links that are up. The other functions serve
 * the processes that play the sides: they move whole byte streams through descriptors, look for
 * one-character signals without blocking, and turn an exception into an exit status.
 */
#include "TwoNats.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <tuple>
#include <utility>
#include <vector>

#include "TestDaemon.h"
#include "plat/Exception.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang answers through __has_feature and GCC defines __SANITIZE_THREAD__. The feature test is
// nested because a compiler without __has_feature could not parse it within a joint condition.
#define QTM_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QTM_TSAN 1
#endif

#ifdef QTM_TSAN
// Each side of a NAT test is forked from a test process that already runs
// threads, and starts threads of its own in its namespace.
// ThreadSanitizer's runtime kills such a child unless told to let it run.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
#endif

namespace hosted::test {

// Returns an empty string on success and otherwise the reason, whether namespaces are unavailable
// here or a step failed.
std::string TwoNats::setUp(Udp udp) {
  std::string why = io::test::NetNs::whyUnavailable();
  if (!why.empty()) return why;
  // The process id keeps test programs that run at the same time apart. Prefixes stay short
  // because Linux allows 15 characters in an interface name: "qorai" and a seven-digit id make 12.
  const std::string id = std::to_string(getpid());
  if (!a.create("qtmoa" + id) || !ra.create("qtmora" + id) || !server.create("qtmos" + id) ||
      !rb.create("qtmorb" + id) || !b.create("qtmob" + id))
    return "cannot make network namespaces";
  // Each string is a prefix that runs the command after it inside that namespace.
  const std::string A = a.exec(), RA = ra.exec(), S = server.exec(), RB = rb.exec(), B = b.exec();
  const std::string ai = "qoa" + id, rai = "qorai" + id, rao = "qorao" + id, sa = "qosa" + id,
                    bi = "qob" + id, rbi = "qorbi" + id, rbo = "qorbo" + id, sb = "qosb" + id;
  // Both ends of each veth pair are created directly in their namespaces, so these four commands
  // carry no prefix and leave no interface outside.
  std::vector<std::string> steps = {
      "ip link add " + ai + " netns " + a.name() + " type veth peer name " + rai + " netns " +
          ra.name(),
      "ip link add " + rao + " netns " + ra.name() + " type veth peer name " + sa + " netns " +
          server.name(),
      "ip link add " + bi + " netns " + b.name() + " type veth peer name " + rbi + " netns " +
          rb.name(),
      "ip link add " + rbo + " netns " + rb.name() + " type veth peer name " + sb + " netns " +
          server.name(),
      S + "ip link add br0 type bridge",
      S + "ip link set " + sa + " master br0",
      S + "ip link set " + sb + " master br0",
      S + "ip addr add " + std::string(kNatServer) + "/24 dev br0",
      A + "ip addr add 10.1.0.2/24 dev " + ai,
      RA + "ip addr add 10.1.0.1/24 dev " + rai,
      RA + "ip addr add " + std::string(kNatRouterA) + "/24 dev " + rao,
      B + "ip addr add 10.2.0.2/24 dev " + bi,
      RB + "ip addr add 10.2.0.1/24 dev " + rbi,
      RB + "ip addr add " + std::string(kNatRouterB) + "/24 dev " + rbo,
  };
  // New links start down, and the default routes added below are refused while the link to their
  // gateway is down.
  for (const auto& [ns, links] : {std::make_pair(A, std::vector<std::string>{"lo", ai}),
                                  std::make_pair(RA, std::vector<std::string>{"lo", rai, rao}),
                                  std::make_pair(S, std::vector<std::string>{"lo", sa, sb, "br0"}),
                                  std::make_pair(RB, std::vector<std::string>{"lo", rbi, rbo}),
                                  std::make_pair(B, std::vector<std::string>{"lo", bi})})
    for (const std::string& l : links) steps.push_back(ns + "ip link set " + l + " up");
  steps.push_back(A + "ip route add default via 10.1.0.1");
  steps.push_back(B + "ip route add default via 10.2.0.1");
  // For each router, out is its interface towards the bridge and other is the opposite router's
  // outer address, which is how the far side appears after masquerading.
  for (const auto& [r, out, other] :
       {std::make_tuple(RA, rao, kNatRouterB), std::make_tuple(RB, rbo, kNatRouterA)}) {
    steps.push_back(r + "sysctl -w net.ipv4.ip_forward=1");
    steps.push_back(r + "nft add table ip qtm127");
    steps.push_back(r +
                    "nft add chain ip qtm127 post '{ type nat hook postrouting priority 100; }'");
    steps.push_back(r + "nft add rule ip qtm127 post oifname " + out + " masquerade");
    // Unasked-for datagrams to the router are dropped before the system
    // notes them: a noted one would take the port that the peer's own
    // mapping needs, and hole punching would never meet.
    steps.push_back(r + "nft add chain ip qtm127 in '{ type filter hook input priority 0; }'");
    // Answers that belong to a mapping do not pass here: they are translated back before routing
    // and take the forward path. Only datagrams meant for the router itself reach the input hook.
    steps.push_back(r + "nft add rule ip qtm127 in iifname " + out +
                    " meta l4proto udp ct state new drop");
    // kDropDirect drops UDP to and from the opposite router, so the sides cannot reach each other
    // directly but can still exchange UDP with the server. kDropAll stops forwarded UDP to the
    // server as well; TCP passes in both cases.
    if (udp == kDropDirect) {
      steps.push_back(r +
                      "nft add chain ip qtm127 pass '{ type filter hook forward priority 0; }'");
      steps.push_back(r + "nft add rule ip qtm127 pass ip daddr " + other +
                      " meta l4proto udp drop");
      steps.push_back(r + "nft add rule ip qtm127 pass ip saddr " + other +
                      " meta l4proto udp drop");
    } else if (udp == kDropAll) {
      steps.push_back(r +
                      "nft add chain ip qtm127 pass '{ type filter hook forward priority 0; }'");
      steps.push_back(r + "nft add rule ip qtm127 pass meta l4proto udp drop");
    }
  }
  // Stops at the first failure, since later steps build on earlier ones, and names the command
  // that failed.
  for (const std::string& step : steps)
    if (io::test::sh(step) != 0) return "set-up failed: " + step;
  return "";
}

void writeAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    // A write may take only part of the data. If 4096 of 10000 bytes went, the next call starts at
    // offset 4096.
    done += static_cast<size_t>(n);
  }
}

// Returns at end of file, which on a pipe comes only when every copy of the write end is closed,
// including one the reader inherited through fork.
std::vector<uint8_t> readAll(int fd) {
  std::vector<uint8_t> out;
  uint8_t buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  return out;
}

// Takes in whatever has arrived without waiting and keeps it in got_, so signals may be asked for
// in any order and more than once. After "ab" arrives, has('b') and then has('a') are both true. A
// closed pipe ends the loop because read returns 0, and a negative fd_ is never read.
bool PipeSignals::has(char c) {
  char b;
  pollfd p{fd_, POLLIN, 0};
  while (fd_ >= 0 && ::poll(&p, 1, 0) == 1 && ::read(fd_, &b, 1) == 1) got_ += b;
  return got_.find(c) != std::string::npos;
}

// Keeps exceptions from leaving a side's process and reports them on stderr. The result 20 stands
// for any caught exception, so a body should keep its own results distinct from it.
int guarded(const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "side failed: %s\n", e.what());
  } catch (const plat::Exception& e) {
    std::fprintf(stderr, "side failed: %s\n", e.msg());
  }
  return 20;
}

}  // namespace hosted::test
