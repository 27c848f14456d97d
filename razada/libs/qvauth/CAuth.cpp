#include "qvauth/CAuth.h"

#include "plat/Exception.h"
#include "qvauth/AuthMethods.h"

namespace qvauth {

Auth::~Auth() = default;

plat::String Auth::name() const { return authMethodName(number()); }

CConn::~CConn() = default;

CAuth::CAuth(uint32_t number, CConn& conn) : Auth(number), conn_(conn), in_(conn.getInStream()) {}

CAuth::~CAuth() = default;

CAuthFactory::CAuthFactory(CAuthFactoryMgr* mgr, uint32_t number) : mgr_(mgr), number_(number) {
  if (mgr_ && number_) mgr_->registerFactory(number_, this);
}

CAuthFactory::~CAuthFactory() {
  if (mgr_) mgr_->unregisterFactory(this);
}

CAuthFactoryMgr::CAuthFactoryMgr() = default;

CAuthFactoryMgr::~CAuthFactoryMgr() = default;

void CAuthFactoryMgr::registerFactory(uint32_t number, CAuthFactory* factory) {
  if (factory)
    factories_[number] = factory;
  else
    factories_.erase(number);
}

void CAuthFactoryMgr::unregisterFactory(CAuthFactory* factory) {
  std::erase_if(factories_, [factory](const auto& e) { return e.second == factory; });
}

std::unique_ptr<CAuth> CAuthFactoryMgr::create(uint32_t number, CConn& conn) {
  auto it = factories_.find(number);
  std::unique_ptr<CAuth> auth;
  if (it != factories_.end()) auth = it->second->create(number, conn);
  if (!auth) throw plat::ExceptionFmt("Auth method %d not supported", static_cast<int>(number));
  return auth;
}

}  // namespace qvauth
