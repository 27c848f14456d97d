#pragma once

#include <vector>

#include "plat/String.h"

namespace plat {
class StringParameter;
}
namespace ssl {
class SslCertificate;
}

namespace pubKey {

// `CertificateUsername`: the certificate fields tried for a key's user name,
// in order, each optionally filtered ("=~/re/", "!~/re/") or rewritten
// ("=~s/re/repl/") by a regular expression.
plat::StringParameter& certificateUsernameParam();

// The user name the rules give for the certificate, else a copy of
// `defaultName` (which may be null). A failing rule is logged and skipped.
plat::String usernameFromCertificate(const ssl::SslCertificate& cert, const char* defaultName);

// The values of one field ("upn", "email", "cn", "uid", "dn", any case) in
// the order found; "Unknown certificate field name '%s'" for another name.
std::vector<plat::String> certificateFieldValues(const char* field,
                                                 const ssl::SslCertificate& cert);

}  // namespace pubKey
