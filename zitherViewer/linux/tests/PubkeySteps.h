#pragma once

// Key files for qtmconnect's public-key sessions: a profile's key file and
// the form-1 identifier a scripted server knows a certificate's key by.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "UiSession.h"
#include "pubKey/KeyHash.h"
#include "ssl/SslCertificate.h"

namespace pubkeysteps {

// The form-1 identifier of the key of the PEM certificate in the file;
// empty when it does not read.
inline std::vector<uint8_t> keyIdOf(const std::string& pemFile) {
  std::ifstream in(pemFile);
  std::stringstream s;
  s << in.rdbuf();
  const std::string pem = s.str();
  auto certs = ssl::SslCertificate::readPemList(pem.size(), pem.data());
  if (certs.empty()) return {};
  pubKey::AuthPublicKey key;
  if (!key.setFromCertificateKey(*certs.front())) return {};
  pubKey::KeyHash h(key, 1);
  return std::vector<uint8_t>(h.pubkeySha256.data(), h.pubkeySha256.data() + h.pubkeySha256.size());
}

// A key file "<name>.pem" (certificate and PKCS #8 key) in the profile's
// key folder; the form-1 identifier of its key.
inline std::vector<uint8_t> keyFile(const uitest::Profile& profile, const uitest::TempDir& scratch,
                                    const std::string& name) {
  const passwd* pw = ::getpwuid(::geteuid());
  const std::string folder = std::string(pw ? pw->pw_dir : "") + "/.tolmar/profiles/" +
                             profile.name() + "/config.d/authkeys";
  const std::string base = scratch.path() + "/" + name;
  const std::string cmd = "mkdir -p " + folder + " && openssl req -x509 -nodes -days 2 -newkey " +
                          "rsa:2048 -keyout " + base + ".raw -out " + base +
                          ".crt -subj /CN=" + name +
                          " 2>/dev/null && openssl pkcs8 -topk8 -nocrypt -in " + base +
                          ".raw -out " + base + ".p8 && cat " + base + ".crt " + base + ".p8 > " +
                          folder + "/" + name + ".pem && chmod 600 " + folder + "/" + name + ".pem";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return keyIdOf(base + ".crt");
}

}  // namespace pubkeysteps
