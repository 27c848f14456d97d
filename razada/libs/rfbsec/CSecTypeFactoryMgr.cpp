/*
 * Maps security type numbers to factories it does not own and forwards create to the registered
 * one.
 */
#include "rfbsec/CSecTypeFactoryMgr.h"

#include "plat/Exception.h"

namespace rfbsec {

CSecTypeFactoryMgr::~CSecTypeFactoryMgr() = default;

void CSecTypeFactoryMgr::registerFactory(uint32_t number, rfb::CSecTypeFactory* factory) {
  // Null is never stored, so create can call through the pointer it finds without checking it.
  if (factory)
    factories_[number] = factory;
  else
    factories_.erase(number);
}

void CSecTypeFactoryMgr::unregisterFactory(rfb::CSecTypeFactory* factory) {
  std::erase_if(factories_, [factory](const auto& entry) { return entry.second == factory; });
}

std::unique_ptr<rfb::CSecType> CSecTypeFactoryMgr::create(uint32_t number, rfb::CConnection& conn) {
  auto it = factories_.find(number);
  if (it == factories_.end())
    throw plat::ExceptionFmt("Security type %d not supported", static_cast<int>(number));
  return it->second->create(number, conn);
}

}  // namespace rfbsec
