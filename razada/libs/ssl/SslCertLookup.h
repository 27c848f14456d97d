#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "plat/MBuf.h"
#include "ssl/SslCertificate.h"

namespace plat {
class Clock;
}

namespace ssl {

// Finds a trusted certificate by its subject name (DER), one anchor at a
// time: nothing ever holds the trust store as a list.
class SslCertLookup {
 public:
  // Empty when no trusted certificate has that subject.
  virtual SslCertificatePtr lookup(const plat::MBuf& subject) = 0;
  virtual ~SslCertLookup();
};

// Remembers another lookup's answers, empty ones too, for 15 minutes.
class SslCertLookupCache : public SslCertLookup {
 public:
  // clock (not owned) replaces the system's monotonic clock.
  explicit SslCertLookupCache(std::unique_ptr<SslCertLookup> inner,
                              const plat::Clock* clock = nullptr);
  ~SslCertLookupCache() override;

  SslCertificatePtr lookup(const plat::MBuf& subject) override;

  static constexpr int64_t kLifetimeTicks = INT64_C(9000000000);

 private:
  std::unique_ptr<SslCertLookup> inner_;
  const plat::Clock* clock_;
  int64_t expiry_ = 0;
  // Keys compare as byte strings (std::string orders them that way).
  std::map<std::string, SslCertificatePtr> entries_;
};

// A fixed set of trusted certificates.
class SslCertLookupCustom : public SslCertLookup {
 public:
  SslCertLookupCustom();
  ~SslCertLookupCustom() override;

  SslCertificatePtr lookup(const plat::MBuf& subject) override;
  // SslException code 1 or 2 for a certificate outside its validity, which
  // is then not added; a certificate with the same subject is replaced.
  void add(const SslCertificatePtr& certificate);
  size_t size() const { return certificates_.size(); }

 private:
  std::map<std::string, SslCertificatePtr> certificates_;
};

// The system's root certificates: the ca-certificates bundle, or the file
// that SSL_CERT_FILE names. Never throws from lookup: a failure is logged
// and answered empty.
class SystemCertStore : public SslCertLookup {
 public:
  // Reads the bundle at each lookup; pass null for the system's file.
  explicit SystemCertStore(const char* bundlePath = nullptr);
  ~SystemCertStore() override;

  // A cache over a new store of the system's bundle.
  static std::unique_ptr<SslCertLookup> create();
  static const char* defaultBundlePath();

  SslCertificatePtr lookup(const plat::MBuf& subject) override;

 private:
  plat::String path_;
};

// Subject keys of the stores: PrintableString values in ASCII upper case,
// the form in which some stores keep their names, so lower-case spellings
// still find them. plat::Exception "invalid ASN.1" when the DER is not a
// Name this walk understands.
std::string normalisedSubject(const uint8_t* der, size_t length);

}  // namespace ssl
