/*
 * Builds a throwaway Kerberos realm by writing its configuration into a scratch folder and driving
 * MIT's command-line programs through the shell. The constructor runs in a fixed order: tool
 * check, configuration files, environment, database, principals, KDC. The first failed step leaves
 * its reason in the error text and skips the rest. Ticket and service calls later act on the same
 * folder, which their child processes find through the inherited environment.
 */
#include "TestKdc.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace ssotest {

// Standard input is /dev/null, so a program that prompts gets end of file instead of hanging the
// test. The status is the exit code, -1 when no pipe could be opened, or 128 when the shell did
// not exit normally.
std::string runCommand(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return "popen failed";
  }
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
  return out;
}

namespace {

bool haveProgram(const char* name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
    if (::access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// The temporary stream closes at the end of the statement, so the text is on file before a program
// started next reads it.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

TestKdc::TestKdc() {
  for (const char* tool : {"krb5kdc", "kdb5_util", "kadmin.local", "kinit", "kdestroy"}) {
    if (!haveProgram(tool)) {
      toolsMissing_ = true;
      error_ = std::string(tool) + " is not installed (krb5-kdc, krb5-admin-server, krb5-user)";
      return;
    }
  }
  scratch_.emplace();
  dir_ = scratch_->path();
  port_ = io::test::unusedPort();
  const std::string port = std::to_string(port_);
  writeFile(dir_ + "/krb5.conf",
            "[libdefaults]\n"
            " default_realm = QTM.TEST\n"
            " dns_lookup_kdc = false\n"
            " dns_lookup_realm = false\n"
            " dns_canonicalize_hostname = false\n"
            " rdns = false\n"
            " udp_preference_limit = 1\n"
            " forwardable = true\n"
            "[realms]\n"
            " QTM.TEST = {\n"
            "  kdc = 127.0.0.1:" +
                port +
                "\n"
                // carol is alice's second principal; the others map to their first part.
                "  auth_to_local = RULE:[1:$1@$0](carol@QTM\\.TEST)s/.*/alice/\n"
                "  auth_to_local = DEFAULT\n"
                " }\n");
  writeFile(dir_ + "/kdc.conf",
            "[kdcdefaults]\n"
            " kdc_ports = " +
                port +
                "\n"
                " kdc_tcp_ports = " +
                port +
                "\n"
                "[realms]\n"
                " QTM.TEST = {\n"
                "  database_name = " +
                dir_ +
                "/principal\n"
                "  key_stash_file = " +
                dir_ +
                "/stash\n"
                "  acl_file = " +
                dir_ +
                "/kadm5.acl\n"
                "  kdc_listen = 127.0.0.1:" +
                port +
                "\n"
                "  kdc_tcp_listen = 127.0.0.1:" +
                port +
                "\n"
                " }\n"
                "[logging]\n"
                " kdc = FILE:" +
                dir_ + "/kdc.log\n");
  writeFile(dir_ + "/kadm5.acl", "");
  const std::pair<const char*, std::string> vars[] = {
      {"KRB5_CONFIG", dir_ + "/krb5.conf"},
      {"KRB5_KDC_PROFILE", dir_ + "/kdc.conf"},
      {"KRB5_KTNAME", "FILE:" + serviceKeytab()},
      {"KRB5CCNAME", "FILE:" + ccache()},
      {"KRB5RCACHEDIR", dir_},
  };
  // Must precede the first command, since children inherit these values; env_ holds them until the
  // destructor.
  for (const auto& [name, value] : vars)
    env_.push_back(std::make_unique<io::test::ScopedEnv>(name, value.c_str()));

  int status = 0;
  // The stash (-s) lets kadmin.local and krb5kdc open the database later without asking for the
  // master password.
  std::string out = run("kdb5_util create -s -r QTM.TEST -P qtm-master-key", &status);
  if (status != 0) {
    error_ = "kdb5_util create: " + out;
    return;
  }
  // Each principal must exist before its ktadd. The users' -norandkey exports the key addprinc
  // made; without it ktadd generates a new one.
  const std::string queries[] = {
      "addprinc -randkey host/qtm.test", "ktadd -k " + serviceKeytab() + " host/qtm.test",
      "addprinc -randkey alice",         "ktadd -norandkey -k " + dir_ + "/user.keytab alice",
      "addprinc -randkey bob",           "ktadd -norandkey -k " + dir_ + "/user.keytab bob",
      "addprinc -randkey carol",         "ktadd -norandkey -k " + dir_ + "/user.keytab carol",
  };
  for (const std::string& q : queries) {
    out = run("kadmin.local -r QTM.TEST -q '" + q + "'", &status);
    if (status != 0) {
      error_ = "kadmin.local " + q + ": " + out;
      return;
    }
  }
  // With -n the KDC stays in the foreground instead of detaching from the process started here.
  kdc_.start({"krb5kdc", "-n", "-r", "QTM.TEST", "-P", dir_ + "/kdc.pid"});
  if (!kdc_.waitForPorts({port_})) error_ = "krb5kdc did not listen on port " + port;
}

// The KDC stops while its folder still exists: scratch_ is declared first, so it is destroyed
// last.
TestKdc::~TestKdc() {
  kdc_.stop();
  env_.clear();
}

std::string TestKdc::run(const std::string& command, int* status) {
  return runCommand(command, status);
}

// The key table replaces a password, and -f asks for the forwardable ticket that delegation needs.
// A later call for bob replaces alice's ticket in the cache.
std::string TestKdc::getTicket(const std::string& user) {
  int status = 0;
  std::string out = run("kinit -f -k -t " + dir_ + "/user.keytab " + user + "@QTM.TEST", &status);
  return status == 0 ? std::string() : "kinit: " + out;
}

// The exit status is ignored, so having no ticket to drop is no error.
void TestKdc::dropTicket() { run("kdestroy"); }

// Stops at the first failure, so a failed ktadd leaves the principal in the database.
std::string TestKdc::addService(const std::string& principal, const std::string& keytab) {
  for (const std::string& q :
       {"addprinc -randkey " + principal, "ktadd -k " + keytab + " " + principal}) {
    int status = 0;
    const std::string out = run("kadmin.local -r QTM.TEST -q '" + q + "'", &status);
    if (status != 0) return "kadmin.local " + q + ": " + out;
  }
  return std::string();
}

}  // namespace ssotest
