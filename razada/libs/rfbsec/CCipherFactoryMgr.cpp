/*
 * Maps cipher suite numbers to factories and forwards each call to the factory found; the pointers
 * are not owned, so a factory must be unregistered before it is destroyed.
 */
#include "rfbsec/CCipherFactoryMgr.h"

#include <vector>

#include "plat/Exception.h"

namespace rfbsec {

CCipherFactoryMgr::~CCipherFactoryMgr() = default;

void CCipherFactoryMgr::registerFactory(uint32_t suite, rfb::CCipherFactory* factory) {
  if (factory)
    factories_[suite] = factory;
  else
    factories_.erase(suite);
}

void CCipherFactoryMgr::unregisterFactory(rfb::CCipherFactory* factory) {
  for (auto it = factories_.begin(); it != factories_.end();) {
    if (it->second == factory)
      it = factories_.erase(it);
    else
      ++it;
  }
}

std::unique_ptr<rfb::CCipher> CCipherFactoryMgr::create(uint32_t suite, rfb::CConnection& conn) {
  auto it = factories_.find(suite);
  if (it == factories_.end())
    throw plat::ExceptionFmt("Cipher suite %d not supported", static_cast<int>(suite));
  return it->second->create(suite, conn);
}

void CCipherFactoryMgr::addParams(rfb::CConnection& conn, const qvutil::SecNums& suites,
                                  rfb::CipherSuiteParams& params) {
  // One factory may serve several suites: if two offered suites map to it, the second is skipped.
  std::vector<rfb::CCipherFactory*> asked;
  for (uint32_t suite : suites) {
    auto it = factories_.find(suite);
    if (it == factories_.end()) continue;
    bool seen = false;
    for (rfb::CCipherFactory* f : asked) seen = seen || f == it->second;
    if (seen) continue;
    asked.push_back(it->second);
    // The factory gets the whole offer, including suites that are not its own.
    it->second->addParams(conn, suites, params);
  }
}

}  // namespace rfbsec
