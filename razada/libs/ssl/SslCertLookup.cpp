#include "ssl/SslCertLookup.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "ssl/MbedTlsCertificate.h"

namespace ssl {

namespace {

plat::LogSrc vlog("SystemCertStore");

const char kBundle[] = "/etc/ssl/certs/ca-certificates.crt";
const char kBegin[] = "-----BEGIN CERTIFICATE-----";
const char kEnd[] = "-----END CERTIFICATE-----";
// A bundle far larger than any real one is refused rather than read.
constexpr std::streamoff kMaxBundle = 64 << 20;

std::string key(const plat::MBuf& subject) {
  return std::string(reinterpret_cast<const char*>(subject.data()),
                     static_cast<size_t>(subject.size()));
}

std::string key(const DerView& view) {
  return std::string(reinterpret_cast<const char*>(view.data), view.length);
}

// A cursor over DER with only the length forms the stores use.
struct Walker {
  const uint8_t* p;
  const uint8_t* end;

  uint8_t byte() {
    if (p >= end) throw plat::Exception("past the end");
    return *p++;
  }
  size_t length() {
    uint8_t b = byte();
    if (b < 0x80) return b;
    if (b == 0x81) return byte();
    if (b == 0x82) {
      size_t n = size_t(byte()) << 8;
      return n | byte();
    }
    throw plat::Exception("unexpected ASN.1 data");
  }
  // Tag and length; the content must lie inside.
  const uint8_t* enter(size_t* n) {
    byte();
    *n = length();
    if (*n > size_t(end - p)) throw plat::Exception("past the end");
    return p;
  }
};

}  // namespace

SslCertLookup::~SslCertLookup() = default;

std::string normalisedSubject(const uint8_t* der, size_t length) {
  std::string out(reinterpret_cast<const char*>(der), length);
  try {
    uint8_t* base = reinterpret_cast<uint8_t*>(out.data());
    Walker name{base, base + length};
    size_t n;
    const uint8_t* seq = name.enter(&n);
    Walker sets{seq, seq + n};
    while (sets.p < sets.end) {
      const uint8_t* set = sets.enter(&n);
      sets.p += n;
      Walker atvs{set, set + n};
      while (atvs.p < atvs.end) {
        const uint8_t* atv = atvs.enter(&n);
        atvs.p += n;
        Walker fields{atv, atv + n};
        fields.enter(&n);  // the type's OID
        fields.p += n;
        if (fields.p >= fields.end) throw plat::Exception("past the end");
        uint8_t tag = *fields.p;
        const uint8_t* value = fields.enter(&n);
        if (tag == 19 && n >= 1) {
          uint8_t* v = base + (value - base);
          for (size_t i = 0; i < n; i++)
            if (v[i] >= 'a' && v[i] <= 'z') v[i] = static_cast<uint8_t>(v[i] - 'a' + 'A');
        }
      }
    }
  } catch (const plat::Exception&) {
    throw plat::Exception("invalid ASN.1");
  }
  return out;
}

SslCertLookupCache::SslCertLookupCache(std::unique_ptr<SslCertLookup> inner,
                                       const plat::Clock* clock)
    : inner_(std::move(inner)), clock_(clock) {}

SslCertLookupCache::~SslCertLookupCache() = default;

SslCertificatePtr SslCertLookupCache::lookup(const plat::MBuf& subject) {
  int64_t now = plat::Clock::monotonic(clock_);
  if (now >= expiry_) {
    expiry_ = now + kLifetimeTicks;
    entries_.clear();
  }
  std::string k = key(subject);
  auto it = entries_.find(k);
  if (it != entries_.end()) return it->second;
  SslCertificatePtr answer = inner_->lookup(subject);
  entries_.emplace(std::move(k), answer);
  return answer;
}

SslCertLookupCustom::SslCertLookupCustom() = default;
SslCertLookupCustom::~SslCertLookupCustom() = default;

SslCertificatePtr SslCertLookupCustom::lookup(const plat::MBuf& subject) {
  auto it = certificates_.find(key(subject));
  return it == certificates_.end() ? SslCertificatePtr() : it->second;
}

void SslCertLookupCustom::add(const SslCertificatePtr& certificate) {
  certificate->checkValidity();
  certificates_[key(certificate->subjectDer())] = certificate;
}

SystemCertStore::SystemCertStore(const char* bundlePath)
    : path_(bundlePath ? bundlePath : defaultBundlePath()) {}

SystemCertStore::~SystemCertStore() = default;

const char* SystemCertStore::defaultBundlePath() {
  const char* env = std::getenv("SSL_CERT_FILE");
  return env && *env ? env : kBundle;
}

std::unique_ptr<SslCertLookup> SystemCertStore::create() {
  vlog.debug("Using system cert store");
  return std::make_unique<SslCertLookupCache>(std::make_unique<SystemCertStore>());
}

SslCertificatePtr SystemCertStore::lookup(const plat::MBuf& subject) {
  try {
    std::string wanted =
        normalisedSubject(subject.data(), static_cast<size_t>(subject.size()));
    std::ifstream file(path_.c_str(), std::ios::binary);
    if (!file) throw plat::SystemException(path_.c_str(), errno);
    file.seekg(0, std::ios::end);
    if (file.tellg() > kMaxBundle) throw plat::Exception("certificate bundle too large");
    file.seekg(0);
    std::stringstream text;
    text << file.rdbuf();
    const std::string bundle = text.str();
    size_t pos = 0;
    for (;;) {
      size_t begin = bundle.find(kBegin, pos);
      if (begin == std::string::npos) break;
      size_t end = bundle.find(kEnd, begin);
      if (end == std::string::npos) break;
      pos = end + sizeof kEnd - 1;
      std::string block = bundle.substr(begin, pos - begin);
      SslCertificatePtr cert;
      try {
        cert = MbedTlsCertificate::fromPem(block.c_str());
        DerView s = cert->subjectDer();
        if (normalisedSubject(s.data, s.length) == wanted) return cert;
      } catch (const plat::Exception& e) {
        vlog.debug("Skipping certificate in %s: %s", path_.c_str(), e.msg());
      }
    }
  } catch (const plat::Exception& e) {
    vlog.info("Certificate lookup failed: %s", e.msg());
  }
  return SslCertificatePtr();
}

}  // namespace ssl
