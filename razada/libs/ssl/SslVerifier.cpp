/*
 * Checks an already accepted chain: whether its leaf names the dialled host, and whether its
 * usages permit a TLS server. The public HTTPS check runs the name check and then the usage check;
 * each throws on failure, so a normal return is the only sign of success. The name check cuts the
 * host out of the endpoint, then compares it as an address or label by label. The verifiers have
 * no fields, so one shared instance of each is enough.
 */
#include "ssl/SslVerifier.h"

#include <cstring>
#include <string>

#include "io/Endpoint.h"
#include "io/IpInfo.h"
#include "plat/Assert.h"
#include "plat/StrUtil.h"
#include "ssl/SslException.h"

namespace ssl {

namespace {

// Empty labels are kept: "a..b" gives "a", "" and "b", which lets matchName refuse such a pattern.
std::vector<std::string> labels(const char* text) {
  std::vector<std::string> out;
  const char* p = text;
  for (;;) {
    const char* dot = std::strchr(p, '.');
    if (!dot) {
      out.emplace_back(p);
      return out;
    }
    out.emplace_back(p, size_t(dot - p));
    p = dot + 1;
  }
}

bool equalNoCase(const std::string& a, const std::string& b) {
  return plat::strCompareNoCase(a.c_str(), b.c_str()) == 0;
}

// The address's canonical text when the host is numeric.
bool numericHost(const char* host, plat::String& text) {
  if (!host || !*host) return false;
  bool maybe = true;
  for (const char* p = host; *p; p++)
    if (!std::strchr("0123456789abcdefABCDEF.:[]%", *p)) maybe = false;
  // "host.example" stops here on its "h"; "cafe.be" has only permitted characters, so the address
  // parser decides.
  if (!maybe) return false;
  try {
    io::IpInfo ip(host, 0);
    text = plat::String(ip.hostString());
    return true;
  } catch (const plat::Exception&) {
    return false;
  }
}

}  // namespace

SslVerifier::~SslVerifier() = default;

plat::String endpointHost(const char* endpoint) {
  plat::String host;
  try {
    io::parseEndpointName(endpoint ? endpoint : "", &host, nullptr, -1, 0);
  } catch (const io::EndpointInvalid&) {
    int port = -1;
    io::parseEndpointName(endpoint, &host, &port, -1, 0);
  }
  return host;
}

bool SslHostnameVerifier::matchName(const char* host, const char* pattern) {
  if (!host || !pattern || !*pattern) return false;
  std::vector<std::string> p = labels(pattern);
  if (p.size() == 1 && !equalNoCase(p[0], "localhost")) return false;
  // A wildcard directly under a top-level name, such as "*.com", would cover far too much.
  if (p.size() == 2 && p[0] == "*") return false;
  for (size_t i = 0; i < p.size(); i++) {
    if (p[i].empty()) return false;
    if (p[i].find('*') != std::string::npos && (i != 0 || p[i] != "*")) return false;
  }
  std::vector<std::string> h = labels(host);
  // Equal counts keep "*" to one label: "*.example.com" matches "a.example.com" but neither
  // "example.com" nor "a.b.example.com".
  if (h.size() != p.size()) return false;
  for (size_t i = 1; i < p.size(); i++)
    if (!equalNoCase(h[i], p[i])) return false;
  if (p[0] == "*") return !h[0].empty();
  return equalNoCase(h[0], p[0]);
}

bool SslHostnameVerifier::matchHost(const char* host, const std::vector<SslAltName>& altNames,
                                    const char* commonName) {
  plat::String address;
  if (numericHost(host, address)) {
    for (const SslAltName& n : altNames)
      if (n.kind == SslAltName::kIp && std::strcmp(n.value.c_str(), address.c_str()) == 0)
        return true;
    // An address never falls back to DNS names or the common name.
    return false;
  }
  bool anyDns = false;
  for (const SslAltName& n : altNames) {
    if (n.kind != SslAltName::kDns) continue;
    anyDns = true;
    if (matchName(host, n.value.c_str())) return true;
  }
  // A single DNS alternative name is enough to rule out the common name, even if none matched.
  if (anyDns) return false;
  return commonName && matchName(host, commonName);
}

void SslHostnameVerifier::verify(const SslCertChain& chain, const char* endpoint) {
  PLAT_ASSERT(chain.size() > 0);
  plat::String host = endpointHost(endpoint);
  const SslCertificate& leaf = *chain.front();
  std::vector<plat::String> names =
      SslCertificate::attributeValues(leaf.subjectAttributes(), oidCommonName);
  // With several common names it is unclear which one counts, so none is used.
  const char* cn = names.size() == 1 ? names[0].c_str() : nullptr;
  if (!matchHost(host.c_str(), leaf.altNames(), cn)) throw SslException(kHostMismatch, nullptr);
}

SslHostnameVerifier& SslHostnameVerifier::instance() {
  static SslHostnameVerifier v;
  return v;
}

void SslPublicUsageVerifier::verify(const SslCertChain& chain, const char*) {
  PLAT_ASSERT(chain.size() > 0);
  const SslCertificate& leaf = *chain.front();
  if (!leaf.hasExtKeyUsage(oidServerAuth))
    throw SslException(kBadCertUsage, "missing serverAuth ext usage");
  // The mask joins digitalSignature (0x0001) and keyEncipherment (0x0004); either bit is enough.
  if (leaf.hasKeyUsage() && !(leaf.keyUsage() & 0x0005))
    throw SslException(kBadCertUsage, "missing digitalSignature/keyEncipherment usage");
  // Skips the leaf and the last entry, the root: a chain of three checks only index 1, a chain of
  // two nothing.
  for (size_t i = 1; i + 1 < chain.size(); i++) {
    const SslCertificate& ca = *chain[i];
    if (ca.hasExtKeyUsage() && !ca.hasExtKeyUsage(oidServerAuth))
      throw SslException(kBadCertUsage, "missing intermediate serverAuth ext usage");
  }
}

SslPublicUsageVerifier& SslPublicUsageVerifier::instance() {
  static SslPublicUsageVerifier v;
  return v;
}

void SslPublicHttpsVerifier::verify(const SslCertChain& chain, const char* endpoint) {
  SslHostnameVerifier::instance().verify(chain, endpoint);
  SslPublicUsageVerifier::instance().verify(chain, endpoint);
}

SslPublicHttpsVerifier& SslPublicHttpsVerifier::instance() {
  static SslPublicHttpsVerifier v;
  return v;
}

}  // namespace ssl
