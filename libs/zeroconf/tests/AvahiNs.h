#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "NetNs.h"

namespace zeroconf::test {

// A private Avahi for a test: a network namespace whose veth pair carries the
// multicast (this kernel has no dummy links), entered by a forked child with
// its own mount namespace, a tmpfs over /run so that the system bus and
// avahi-daemon keep their usual socket paths, and an nsswitch file with
// mdns4_minimal bind-mounted inside only. Nothing outside is touched.
class AvahiNs {
 public:
  // Empty when a test can have one, else why not (the test skips).
  static std::string whyUnavailable();

  AvahiNs() = default;
  ~AvahiNs();
  AvahiNs(const AvahiNs&) = delete;
  AvahiNs& operator=(const AvahiNs&) = delete;

  // Makes the network namespace; empty on success, else why not.
  std::string create();
  // Runs body in a child inside the namespaces with the daemons running;
  // answers the child's exit status (0 passes). The child's stderr says why
  // it failed.
  int run(const std::function<int(AvahiNs&)>& body);

  // Inside run: publishes a service with avahi-publish and waits until
  // Avahi has established it; the publisher's pid, -1 on failure.
  // A host name other than the namespace's own announces the service on
  // that host.
  pid_t publish(const char* name, const char* type, int port, const char* host = nullptr);
  // Announces a host name with an address (no reverse record).
  pid_t publishAddress(const char* host, const char* address);
  // Ends a publisher: the service is withdrawn.
  void withdraw(pid_t publisher);
  // Stops avahi-daemon (the bus stays).
  void stopDaemon();

  // The host name Avahi announces, with ".local".
  static constexpr const char* kHost = "qtmtest.local";
  // The namespace's own address on its veth pair.
  static constexpr const char* kAddress = "192.0.2.1";

 private:
  pid_t publishWith(const std::string& cmd, const char* name);
  pid_t spawn(const std::string& cmd, const std::string& log);
  bool startDaemons();

  io::test::NetNs ns_;
  std::string dir_;
  pid_t bus_ = -1, daemon_ = -1;
  int published_ = 0;
  std::vector<pid_t> publishers_;
};

// A test with its own private Avahi, skipped with the reason when it
// cannot have one.
class AvahiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  AvahiNs avahi_;
};

}  // namespace zeroconf::test
