#pragma once

#include <memory>
#include <string>

#include "ssl/SslCertLookup.h"
#include "ssl/SslCertificate.h"

namespace ssltest {

// This folder's tests/data: fixed keys and certificates.
extern const char* const kTestData;

// The test PKI (data/make_pki.py), made once per test program in a scratch
// folder that is removed at exit.
const std::string& pkiDir();
std::string pkiFile(const std::string& name);
std::string readText(const std::string& path);
ssl::SslCertificatePtr pkiCert(const std::string& name);
// A lookup that trusts the test root only.
std::unique_ptr<ssl::SslCertLookupCustom> testRoots();

}  // namespace ssltest
