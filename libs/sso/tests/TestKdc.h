#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TestDaemon.h"

namespace ssotest {

// A Kerberos realm of the test's own: an MIT KDC (krb5kdc -n) on a
// loopback port, its database, a service key table and a user made with
// kdb5_util and kadmin.local in a scratch folder, and the environment
// (KRB5_CONFIG, KRB5_KDC_PROFILE, KRB5_KTNAME, KRB5CCNAME) pointing every
// Kerberos library of the process there, with no DNS. Everything stops and
// goes when the object ends. Make it before any thread that uses Kerberos.
class TestKdc {
 public:
  static constexpr const char* kRealm = "QTM.TEST";
  static constexpr const char* kService = "host/qtm.test@QTM.TEST";
  static constexpr const char* kUser = "alice@QTM.TEST";

  TestKdc();
  ~TestKdc();
  TestKdc(const TestKdc&) = delete;
  TestKdc& operator=(const TestKdc&) = delete;

  // Empty once the realm answers; otherwise what went wrong.
  const std::string& error() const { return error_; }
  // The Kerberos programs are not installed (scripts/install-deps).
  bool toolsMissing() const { return toolsMissing_; }

  const std::string& dir() const { return dir_; }
  std::string serviceKeytab() const { return dir_ + "/service.keytab"; }
  std::string ccache() const { return dir_ + "/ccache"; }

  // kinit of a user of the realm from its key table, forwardable; the
  // output of kinit when it fails, else empty. Besides alice there are bob,
  // whom no rule maps to an account of the fixture, and carol, whom
  // auth_to_local maps to alice.
  std::string getTicket(const std::string& user = "alice");
  // kdestroy: no ticket from here on.
  void dropTicket();
  // One more service principal of the realm ("HOST/qtm.test"), its keys
  // written to the key table; the output of kadmin.local when that fails,
  // else empty.
  std::string addService(const std::string& principal, const std::string& keytab);

 private:
  std::string run(const std::string& command, int* status = nullptr);

  std::optional<plattest::ScratchDir> scratch_;
  std::string dir_;
  std::string error_;
  bool toolsMissing_ = false;
  int port_ = 0;
  io::test::TestDaemon kdc_;
  std::vector<std::unique_ptr<io::test::ScopedEnv>> env_;
};

// Runs a shell command; its standard output and error together.
std::string runCommand(const std::string& command, int* status = nullptr);

}  // namespace ssotest
