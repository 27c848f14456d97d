#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "ScratchDir.h"
#include "plat/ConfigParameter.h"
#include "pubKey/vwr/unix/Pkcs11Api.h"

// SoftHSM2 for the PKCS #11 tests: tokens in a folder of the test's own.
namespace pkcs11test {

inline const char* const kSoftHsm = "/usr/lib/softhsm/libsofthsm2.so";
// OpenSC's module that records the calls into the one named in PKCS11SPY.
inline const char* const kSpy = "/usr/lib/x86_64-linux-gnu/pkcs11/pkcs11-spy.so";

inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  char buf[512];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) ::pclose(p);
  return out;
}

// `body` with Pkcs11Lib naming the spy over SoftHSM, its calls recorded
// in `log`. The spy keeps allocations past C_Finalize, so this runs in a
// child that leaves without the leak check. The child's status is what
// `body` returns (0 when all was as expected), 14 for an exception and 1
// for a sanitizer's report; -1 when it ended by a signal.
inline int inSpyChild(const std::string& log, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::setenv("PKCS11SPY", kSoftHsm, 1);
    ::setenv("PKCS11SPY_OUTPUT", log.c_str(), 1);
    pubKey::pkcs11LibParam().setParam(kSpy, 100);
    int status = 0;
    try {
      status = body();
    } catch (const plat::Exception& e) {
      std::fprintf(stderr, "child: %s\n", e.msg());
      status = 14;
    }
    pubKey::Pkcs11Library::reset();
    ::_exit(status);
  }
  int status = -1;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The function a line of the spy's log calls ("12: C_Login"), or "".
inline std::string spyCall(const std::string& line) {
  const size_t colon = line.find(": C_");
  if (colon == std::string::npos || line.find_first_not_of("0123456789") != colon) return "";
  return line.substr(colon + 2);
}

// Pkcs11Lib for one test.
struct LibScope {
  explicit LibScope(const char* path) { pubKey::pkcs11LibParam().setParam(path, 100); }
  ~LibScope() { pubKey::pkcs11LibParam().setParam("", 100); }
};

// SoftHSM with a configuration and token folder of this test's own.
class SoftHsm : public ::testing::Test {
 public:
  void SetUp() override {
    if (::access(kSoftHsm, R_OK) != 0) GTEST_SKIP() << "softhsm2 is not installed";
    const std::string tokens = dir_.path() + "/tokens";
    run("mkdir -p " + tokens);
    conf_ = dir_.path() + "/softhsm2.conf";
    std::ofstream(conf_) << "directories.tokendir = " << tokens
                         << "\nobjectstore.backend = file\nlog.level = ERROR\n";
    ::setenv("SOFTHSM2_CONF", conf_.c_str(), 1);
    pubKey::Pkcs11Library::reset();
  }
  void TearDown() override {
    pubKey::Pkcs11Library::reset();
    ::unsetenv("SOFTHSM2_CONF");
  }
  std::string tool(const std::string& args) {
    return run("pkcs11-tool --module " + std::string(kSoftHsm) + " " + args);
  }
  void initToken(const std::string& label) {
    run("softhsm2-util --init-token --free --label " + label + " --pin 1234 --so-pin 5678");
  }
  // A certificate (DER) made by openssl and written to the token with its
  // private key, and with its public key unless `withPublic` is off;
  // `keyFlags` go to pkcs11-tool when the private key is written (e.g.
  // "--always-auth").
  void addIdentity(const std::string& token, const std::string& id, const std::string& name,
                   const std::string& ext, bool withPublic = true,
                   const std::string& newkey = "rsa:2048", const std::string& keyFlags = "") {
    const std::string base = dir_.path() + "/" + name;
    run("openssl req -x509 -nodes -days 2 -newkey " + newkey + " -keyout " + base +
        ".pem -outform DER -out " + base + ".der -subj /CN=" + name +
        (ext.empty() ? "" : " -addext " + ext));
    run("openssl pkcs8 -topk8 -nocrypt -in " + base + ".pem -outform DER -out " + base + ".p8");
    tool("--login --pin 1234 --token-label " + token + " --write-object " + base +
         ".der --type cert --id " + id + " --label " + name);
    tool("--login --pin 1234 --token-label " + token + " --write-object " + base +
         ".p8 --type privkey --id " + id + " --label " + name + " " + keyFlags);
    if (!withPublic) return;
    run("openssl pkey -in " + base + ".pem -pubout -outform DER -out " + base + ".pub");
    tool("--login --pin 1234 --token-label " + token + " --write-object " + base +
         ".pub --type pubkey --id " + id + " --label " + name);
  }
  // A certificate object written with PyKCS11 (Debian's python3) for
  // templates pkcs11-tool does not make: `attrs` is Python for the extra
  // attributes, e.g. "(CKA_CERTIFICATE_CATEGORY, 2),".
  void addCertObject(const std::string& token, const std::string& name, const std::string& attrs) {
    const std::string base = dir_.path() + "/" + name;
    run("openssl req -x509 -nodes -days 2 -newkey rsa:2048 -keyout " + base +
        ".pem -outform DER -out " + base + ".der -subj /CN=" + name);
    std::ofstream(base + ".py")
        << "import PyKCS11\nfrom PyKCS11.LowLevel import *\n"
           "lib = PyKCS11.PyKCS11Lib(); lib.load('"
        << kSoftHsm
        << "')\n"
           "slot = [s for s in lib.getSlotList(tokenPresent=True) if "
           "lib.getTokenInfo(s).label.strip() == '"
        << token
        << "'][0]\n"
           "s = lib.openSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION); s.login('1234')\n"
           "der = open('"
        << base
        << ".der', 'rb').read()\n"
           "from cryptography import x509\n"
           "subject = x509.load_der_x509_certificate(der).subject.public_bytes()\n"
           "s.createObject([(CKA_CLASS, CKO_CERTIFICATE), (CKA_CERTIFICATE_TYPE, CKC_X_509), "
           "(CKA_TOKEN, True), (CKA_VALUE, der), (CKA_SUBJECT, subject), "
        << attrs << "])\n";
    run("/usr/bin/python3 " + base + ".py");
  }
  std::string certPath(const std::string& name) const { return dir_.path() + "/" + name + ".der"; }

  plattest::ScratchDir dir_;
  std::string conf_;
};

}  // namespace pkcs11test
