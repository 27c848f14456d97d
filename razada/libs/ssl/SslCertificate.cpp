#include "ssl/SslCertificate.h"

#include <cstring>
#include <string>

#include "crypto/Sha.h"
#include "plat/BinToHex.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "ssl/MbedTlsCertificate.h"

namespace ssl {

static plat::LogSrc vlog("SslCertificate");

const char* const oidCommonName = "2.5.4.3";
const char* const oidOrganization = "2.5.4.10";
const char* const oidOrganizationalUnit = "2.5.4.11";
const char* const oidEmailAddress = "1.2.840.113549.1.9.1";
const char* const oidUserId = "0.9.2342.19200300.100.1.1";
const char* const oidDomainComponent = "0.9.2342.19200300.100.1.25";
const char* const oidUserPrincipalName = "1.3.6.1.4.1.311.20.2.3";
const char* const oidServerAuth = "1.3.6.1.5.5.7.3.1";
const char* const oidClientAuth = "1.3.6.1.5.5.7.3.2";
const char* const oidOcspSigning = "1.3.6.1.5.5.7.3.9";

namespace {
const char kBegin[] = "-----BEGIN CERTIFICATE-----";
const char kEnd[] = "-----END CERTIFICATE-----";
}  // namespace

SslCertificate::~SslCertificate() = default;

bool SslCertificate::hasExtKeyUsage(const char* oid) const {
  for (const plat::String& usage : extKeyUsages_)
    if (std::strcmp(usage.c_str(), oid) == 0) return true;
  return false;
}

plat::String SslCertificate::fingerprint() const {
  plat::MBuf digest;
  crypto::shaDigest(160, der_.length, der_.data, digest, true);
  return plat::binToHex(static_cast<size_t>(digest.size()), digest.data());
}

std::vector<SslCertificatePtr> SslCertificate::readPemList(size_t length, const char* text) {
  std::vector<SslCertificatePtr> out;
  if (!text) return out;
  const std::string copy(text, strnlen(text, length));
  size_t pos = 0;
  for (;;) {
    size_t begin = copy.find(kBegin, pos);
    if (begin == std::string::npos) break;
    size_t end = copy.find(kEnd, begin);
    if (end == std::string::npos) break;
    end += sizeof kEnd - 1;
    const std::string block = copy.substr(begin, end - begin) + "\n";
    try {
      SslCertificatePtr cert = MbedTlsCertificate::fromPem(block.c_str());
      out.push_back(cert);
      cert->checkValidity();
    } catch (const plat::Exception& e) {
      char buf[plat::Exception::kMsgSize];
      vlog.debug("Bad cert in PEM file: %s", plat::exceptionText(buf, e, ""));
    }
    pos = end;
    if (pos >= copy.size()) break;
  }
  return out;
}

std::vector<plat::String> SslCertificate::attributeValues(
    const std::vector<SslAttribute>& attributes, const char* oid) {
  std::vector<plat::String> out;
  for (const SslAttribute& a : attributes)
    if (std::strcmp(a.type.c_str(), oid) == 0) out.push_back(a.value);
  return out;
}

const char* SslCertificate::attributeValue(const char* oid,
                                           const std::vector<SslAttribute>& attributes) {
  for (const SslAttribute& a : attributes)
    if (std::strcmp(a.type.c_str(), oid) == 0) return a.value.c_str();
  return nullptr;
}

plat::String SslCertificate::displayName(const std::vector<SslAttribute>& attributes,
                                         const std::vector<SslAltName>* altNames) {
  for (const char* oid : {oidCommonName, oidOrganizationalUnit, oidOrganization, oidEmailAddress})
    for (const SslAttribute& a : attributes)
      if (std::strcmp(a.type.c_str(), oid) == 0 && a.value.get() && a.value.get()[0])
        return a.value;
  if (altNames)
    for (const SslAltName& n : *altNames)
      if (n.kind == SslAltName::kEmail) return n.value;
  if (!attributes.empty()) return attributes.front().value;
  return plat::String("");
}

}  // namespace ssl
