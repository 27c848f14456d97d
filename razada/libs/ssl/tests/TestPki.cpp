/*
 * Creates the test certificates by running a Python script into a scratch folder on first use, and
 * loads them by name for the tests. Every path goes through pkiDir, so whichever helper comes
 * first triggers the creation.
 */
#include "TestPki.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ssl/MbedTlsCertificate.h"

namespace ssltest {

namespace {

struct Pki {
  std::string dir;
  Pki() {
    // mkdtemp writes the final name into this buffer, so it must be a writable array.
    char tmpl[] = "/tmp/qtm-ssl-pki-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) throw std::runtime_error("mkdtemp failed");
    dir = made;
    std::string cmd =
        std::string("/usr/bin/python3 '") + kTestData + "/make_pki.py' '" + dir + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make_pki.py failed");
  }
  ~Pki() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

const std::string& pkiDir() {
  static Pki pki;
  return pki.dir;
}

std::string pkiFile(const std::string& name) { return pkiDir() + "/" + name; }

std::string readText(const std::string& path) {
  // A file that cannot be opened yields an empty string, not an exception.
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

ssl::SslCertificatePtr pkiCert(const std::string& name) {
  return ssl::MbedTlsCertificate::fromPem(readText(pkiFile(name + ".crt")).c_str());
}

std::unique_ptr<ssl::SslCertLookupCustom> testRoots() {
  auto roots = std::make_unique<ssl::SslCertLookupCustom>();
  roots->add(pkiCert("root"));
  return roots;
}

}  // namespace ssltest
