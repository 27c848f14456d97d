#include "hosted/BootstrapConfig.h"

#include <cstring>
#include <memory>

#include "crypto/RsaKey.h"
#include "hosted/Bed.h"
#include "hosted/HostedException.h"
#include "io/Endpoint.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "ssl/SslCertificate.h"
#include "ssl/SslTrustManager.h"
#include "ssl/SslVerifier.h"

namespace hosted {

namespace {

plat::LogSrc vlog("BootstrapConfig");

// The default port that a document's host names are checked with.
constexpr int kEndpointBasePort = 8080;

int64_t saturatingTicks(int64_t seconds) {
  int64_t ticks;
  if (__builtin_mul_overflow(seconds, plat::kTicksPerSecond, &ticks))
    return seconds < 0 ? INT64_MIN : INT64_MAX;
  return ticks;
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? INT64_MIN : INT64_MAX;
  return sum;
}

}  // namespace

BootstrapConfig::BootstrapConfig(const void* document, size_t length, ssl::SslTrustManager* trust,
                                 const char* uri, bool requireSignature, const plat::Clock* clock) {
  try {
    parse(document, length, trust, uri, requireSignature, clock);
  } catch (const BedException& e) {
    throw HostedException(HostedException::Bootstrap, "BED", e.msg());
  } catch (const HostedException&) {
    throw;
  } catch (const plat::Exception& e) {
    throw HostedException(HostedException::Bootstrap, nullptr, e.msg());
  }
}

BootstrapConfig::~BootstrapConfig() = default;

void BootstrapConfig::parse(const void* document, size_t length, ssl::SslTrustManager* trust,
                            const char* uri, bool requireSignature, const plat::Clock* clock) {
  BedReader reader(document, length);
  BedPtr top = bedDecode(reader, nullptr, true);
  const BedMap& doc = top->asMap();
  const BedMap& signedData = doc.get("any/signed-data").asMap();

  auto params = signedData.find("any/parameters");
  if (params != signedData.end()) {
    const BedSeq& list = params->value->asSeq();
    for (size_t i = 0; i < list.size(); i++) {
      const BedMap& entry = list.at(i)->asMap();
      parameters_[entry.get("any/name").asString().str()] = entry.get("any/value").asString().str();
    }
  }
  validFrom_ = signedData.get("any/valid-from").asTime().value();
  const BedSeq& uris = signedData.get("btp/bootstrap-uris").asSeq();
  for (size_t i = 0; i < uris.size(); i++) {
    bootstrapUris_.push_back(uris.at(i)->asString().str());
    checkUri(bootstrapUris_.back().c_str(), true);
  }
  configCount_ = static_cast<int32_t>(
      static_cast<uint32_t>(signedData.get("btp/config-count").asInt().value()));
  if (configCount_ < 1) throw plat::Exception("Invalid \"btp/config-count\", must be >= 1");
  const std::string& discovery = signedData.get("btp/initial-discovery-uri").asString().str();
  if (!discovery.empty()) {
    checkUri(discovery.c_str(), false);
    discoveryUris_.push_back(discovery);
  }
  maxAge_ = saturatingTicks(signedData.get("btp/max-age-secs").asInt().value());
  int64_t backoff = signedData.get("btp/max-backoff-secs").asInt().value();
  maxBackoffSecs_ = static_cast<int32_t>(backoff < 0           ? 0
                                         : backoff > INT32_MAX ? INT32_MAX
                                                               : backoff);

  const BedOpaque* signature = nullptr;
  auto sig = doc.find("any/signed-data-signature");
  if (sig != doc.end()) signature = &sig->value->asOpaque();
  isSigned_ = signature && signature->bytes().size() > 0;

  if (!isSigned_) {
    if (requireSignature) throw plat::Exception("Unable to find signature for Bootstrap");
    return;
  }
  if (!trust || !uri) throw plat::Exception("Bootstrap signature unverifiable");

  // The signer first, then what links it to an anchor.
  plat::String pem = getParameter(signedData, "certificates");
  std::vector<ssl::SslCertificatePtr> certs;
  if (pem) certs = ssl::SslCertificate::readPemList(pem.length(), pem.get());
  if (certs.empty())
    throw HostedException(HostedException::Bootstrap, nullptr,
                          "Package has no issuing certificate");
  ssl::SslCertChain intermediates(certs.begin() + 1, certs.end());
  ssl::SslCertChain chain;
  try {
    chain = trust->verify(certs.front(), intermediates, plat::Clock::wall(clock));
  } catch (const plat::Exception& e) {
    vlog.debug("Bootstrap not issued by HostedConfig: %s", e.msg());
    throw HostedException(HostedException::Bootstrap, nullptr, "Untrusted Bootstrap certificate");
  }
  io::EndpointUri parsed(uri);
  try {
    ssl::SslPublicHttpsVerifier::instance().verify(chain, parsed.host ? parsed.host.get() : "");
  } catch (const plat::Exception& e) {
    vlog.debug("Bootstrap not valid for URL: %s", e.msg());
    throw HostedException(HostedException::Bootstrap, nullptr,
                          "Bootstrap certificate not valid for URL");
  }
  std::unique_ptr<crypto::RsaKey> key = certs.front()->rsaPublicKey();

  // The bytes as received: a re-encoding could refer to its texts otherwise.
  std::pair<size_t, size_t> range = bedFindEncodedValue(document, length, "any/signed-data");
  plat::String algorithm = getParameter(signedData, "algorithm");
  if (!algorithm || std::strcmp(algorithm.get(), kAlgorithm) != 0)
    throw plat::Exception("Signed with unsupported algorithm");
  if (!key) throw plat::Exception("Invalid signature");
  try {
    const plat::MBuf& bytes = signature->bytes();
    key->verifyPss(static_cast<size_t>(bytes.size()), bytes.data(), range.second - range.first,
                   static_cast<const uint8_t*>(document) + range.first, 256, true);
  } catch (const plat::Exception&) {
    throw plat::Exception("Invalid signature");
  }
}

bool BootstrapConfig::isValidNow(const plat::Clock* clock) const {
  return validFrom_ <= saturatingAdd(plat::Clock::wall(clock), kValidSlackTicks);
}

plat::String BootstrapConfig::getParameter(const BedMap& signedData, const char* name) {
  auto params = signedData.find("any/parameters");
  if (params == signedData.end()) return plat::String();
  const BedSeq& list = params->value->asSeq();
  for (size_t i = 0; i < list.size(); i++) {
    const BedMap& entry = list.at(i)->asMap();
    if (entry.get("any/name").asString().str() == name)
      return plat::String(entry.get("any/value").asString().c_str());
  }
  return plat::String();
}

void BootstrapConfig::checkUri(const char* uri, bool allowHttp) {
  io::EndpointUri parsed(uri);
  if (parsed.query || parsed.fragment) throw plat::ExceptionFmt("Invalid URI query: %s", uri);
  const char* scheme = parsed.scheme.get();
  bool ok = scheme &&
            (std::strcmp(scheme, "https") == 0 || (allowHttp && std::strcmp(scheme, "http") == 0));
  if (!ok) throw plat::ExceptionFmt("Invalid URI scheme: %s", uri);
  io::canonicalEndpointName(parsed.host.get(), kEndpointBasePort);
}

const char* BootstrapConfig::parameter(const char* name) const {
  auto it = parameters_.find(name);
  return it == parameters_.end() ? nullptr : it->second.c_str();
}

}  // namespace hosted
