#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>

// In a child of runIn: fails the child (status 1) with the check's text.
#define QTM_CHILD_CHECK(cond)                                                       \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                                     \
    }                                                                               \
  } while (0)

namespace io::test {

// Runs a shell command quietly; its exit status, -1 when it did not exit.
int sh(const std::string& cmd);
bool haveTool(const char* tool);

// Network namespaces for real-network tests, named after the process so
// that tests running side by side never meet; removed on destruction.
// Nothing outside them is touched.
class NetNs {
 public:
  // Empty when the namespace could be made, else why not (tests skip).
  static std::string whyUnavailable();

  NetNs() = default;
  ~NetNs();
  NetNs(const NetNs&) = delete;
  NetNs& operator=(const NetNs&) = delete;

  // False when the namespace cannot be made.
  bool create(const std::string& name);
  const std::string& name() const { return name_; }
  // "ip netns exec NAME " before a command.
  std::string exec() const { return "ip netns exec " + name_ + " "; }
  // Moves the calling thread into the namespace; false on failure.
  bool enter() const;

 private:
  std::string name_;
  bool made_ = false;
};

// Runs body in a forked child that first enters the namespace; answers the
// child's exit status (77: the namespace could not be entered).
int runIn(const NetNs& ns, const std::function<int()>& body);

// The client and server namespaces of the io tests, joined by a veth pair:
// the client 10.214.0.100 and fd14::100, the server 10.214.0.1-2 and
// fd14::1-2 with dnsmasq answering names of qtm.test, and an nftables table
// "qtm14" in the server namespace whose input chain "in" drops what tests add.
class TestNet {
 public:
  TestNet();
  ~TestNet();
  // Empty when ready, else why the namespaces cannot be had.
  std::string setUp();
  // Drops TCP packets to the address and port in the server namespace.
  void drop(const char* address, int port);

  NetNs clientNs, serverNs;
  std::string client, server, vethC, vethS, dir;
  pid_t dnsmasq = -1;
};

// A client behind a router, on TEST-NET addresses: the client namespace has
// 198.51.100.2/24 with its default route through the router's 198.51.100.1;
// the router forwards to 203.0.113.0/24 where it is 203.0.113.1 and the
// server namespace is 203.0.113.2 (with a route back to the client's net).
// With masquerade the router's nftables table "qtm121" rewrites what leaves
// its outside interface to 203.0.113.1.
class RouterNet {
 public:
  static constexpr const char* kClient = "198.51.100.2";
  static constexpr const char* kRouterInside = "198.51.100.1";
  static constexpr const char* kRouterOutside = "203.0.113.1";
  static constexpr const char* kServer = "203.0.113.2";

  RouterNet();
  // Empty when ready, else why the namespaces cannot be had.
  std::string setUp(bool masquerade);

  NetNs clientNs, routerNs, serverNs;
};

}  // namespace io::test
