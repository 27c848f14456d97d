#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "qvutil/SecNums.h"
#include "rfb/SCipher.h"

namespace rfbsec {

// The server's registry of cipher suites: the factories by suite, the
// configured suites in the server's order of preference, and the rules by
// which a suite may serve a connection.
class SCipherFactoryMgr : public rfb::SCipherFactoryMgr {
 public:
  ~SCipherFactoryMgr() override;

  // Replaces an earlier mapping; a null factory removes it.
  void registerFactory(uint32_t suite, rfb::SCipherFactory* factory);
  void unregisterFactory(rfb::SCipherFactory* factory);

  // Throws "Cipher suite %d not supported" for a suite that cannot serve
  // the connection, "Cipher suite %s not configured" for one the owner did
  // not configure.
  std::unique_ptr<rfb::SCipher> createCipher(uint32_t suite, rfb::SConnection& conn) override;
  void usableSuites(qvutil::SecNums& out, const plat::StringSet& properties) override;
  bool isAvailable(uint32_t suite, const rfb::CipherSuiteParams& params,
                   rfb::SConnection& conn) override;
  // Whether any suite could serve a transport that is only known to be secure.
  bool anyUsableOverSecureTransport();

  // The factory that may serve the suite under the properties, or null.
  rfb::SCipherFactory* lookup(uint32_t suite, const plat::StringSet& properties) const;

  // The suites in the server's order of preference.
  qvutil::SecNums configured;
  // Suites with keys longer than 128 bits.
  bool allow256 = true;
  // Never the suites that protect nothing (Null, SignOnly).
  bool rejectUnprotected = true;

 private:
  std::map<uint32_t, rfb::SCipherFactory*> factories_;
};

}  // namespace rfbsec
