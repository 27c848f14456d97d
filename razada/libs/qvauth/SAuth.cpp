#include "qvauth/SAuth.h"

#include "plat/Exception.h"
#include "qvauth/SSessionWithPerms.h"

namespace qvauth {

SConn::~SConn() = default;

bool SConn::hasProperty(const char* name) const {
  return ioProperties().count(plat::String(name)) != 0;
}

SAuth::~SAuth() = default;

SAuthFactory::SAuthFactory(SAuthFactoryMgr* mgr, uint32_t method) : mgr_(mgr) {
  if (mgr_ && method) mgr_->registerFactory(method, this);
}

SAuthFactory::~SAuthFactory() {
  if (mgr_) mgr_->unregisterFactory(this);
}

SAuthNoneHandler::~SAuthNoneHandler() = default;

void SAuthFactoryMgr::registerFactory(uint32_t method, SAuthFactory* factory) {
  if (factory)
    factories_[method] = factory;
  else
    factories_.erase(method);
}

void SAuthFactoryMgr::unregisterFactory(SAuthFactory* factory) {
  for (auto it = factories_.begin(); it != factories_.end();) {
    if (it->second == factory)
      it = factories_.erase(it);
    else
      ++it;
  }
}

SAuthFactory* SAuthFactoryMgr::factory(uint32_t method) const {
  auto it = factories_.find(method);
  return it == factories_.end() ? nullptr : it->second;
}

std::unique_ptr<SAuth> SAuthFactoryMgr::create(uint32_t method, SAuthConn& conn,
                                               const std::vector<uint8_t>& offerData) {
  SAuthFactory* f = factory(method);
  return f ? f->create(method, conn, offerData) : nullptr;
}

void SAuthFactoryMgr::usableFlows(SAuthFlows& out, const plat::StringSet& properties) const {
  bool skipAuth = properties.count(plat::String("skipAuth")) != 0;
  bool requiresAuth = properties.count(plat::String("requiresAuth")) != 0;
  for (const SAuthFlows::Flow& flow : skipAuth ? skipAuthFlows : flows) {
    bool usable;
    if (flow.empty()) {
      usable = !requiresAuth && noneHandler;
    } else {
      usable = true;
      for (const SAuthFlows::Step& step : flow)
        if (!factory(step.method)) usable = false;
    }
    if (usable) out.append(flow);
  }
}

std::unique_ptr<SSession> SAuthFactoryMgr::createNoneSession() {
  if (!noneHandler) throw plat::Exception("None auth method not supported");
  return noneHandler->createNoneSession();
}

}  // namespace qvauth
