#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "rfb/Security.h"

namespace rfbsec {

// The session's security-type factory: dispatches by number to the
// factories registered for it.
class CSecTypeFactoryMgr : public rfb::CSecTypeFactory {
 public:
  ~CSecTypeFactoryMgr() override;

  // Replaces an earlier mapping; a null factory removes it.
  void registerFactory(uint32_t number, rfb::CSecTypeFactory* factory);
  // Removes every mapping to the factory.
  void unregisterFactory(rfb::CSecTypeFactory* factory);
  bool isRegistered(uint32_t number) const { return factories_.count(number) != 0; }

  // Throws for a number nobody registered.
  std::unique_ptr<rfb::CSecType> create(uint32_t number, rfb::CConnection& conn) override;

 private:
  std::map<uint32_t, rfb::CSecTypeFactory*> factories_;
};

}  // namespace rfbsec
