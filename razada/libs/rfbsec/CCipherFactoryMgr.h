#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "rfb/CCipher.h"

namespace rfbsec {

// The session's cipher factory: dispatches by suite to the factories
// registered for it.
class CCipherFactoryMgr : public rfb::CCipherFactory {
 public:
  ~CCipherFactoryMgr() override;

  // Replaces an earlier mapping; a null factory removes it.
  void registerFactory(uint32_t suite, rfb::CCipherFactory* factory);
  // Removes every mapping to the factory.
  void unregisterFactory(rfb::CCipherFactory* factory);
  bool isRegistered(uint32_t suite) const { return factories_.count(suite) != 0; }

  // Throws "Cipher suite %d not supported" for a suite nobody registered.
  std::unique_ptr<rfb::CCipher> create(uint32_t suite, rfb::CConnection& conn) override;
  // Asks each distinct factory of the offered suites once, in offer order.
  void addParams(rfb::CConnection& conn, const qvutil::SecNums& suites,
                 rfb::CipherSuiteParams& params) override;

 private:
  std::map<uint32_t, rfb::CCipherFactory*> factories_;
};

}  // namespace rfbsec
