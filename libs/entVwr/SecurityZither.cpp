#include "entVwr/SecurityZither.h"

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("SecurityZither");

using V = ztw::DataTypesVariant;

V text(const char* s) { return s ? V(plat::String(s)) : V(); }

}  // namespace

SecurityZither::SecurityZither(vwr::CSession* session, cmisc::SecurityDlgCallback* callback)
    : callback_(callback), session_(session) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  callableChannel_ = wrapper.makeCallableChannel(plat::String(kChannel), 0);
  callbackChannel_ = wrapper.makeCallbackChannel(plat::String(kChannel), 0);
  callbackChannel_->addHandler("securityResult", [this](const V& args) {
    const V::List& list = args.getList();
    if (list.size() < 2) throw plat::Exception("securityResult: two flags expected");
    bool first = list[0].getBool();
    bool dontWarn = list[1].getBool();
    vlog.info("Accepted by the user");
    // The verifier deletes this prompt, channels included, inside the call.
    callback_->securityDlgDone(0, true, first, dontWarn);
    return V();
  });
  callbackChannel_->addHandler("closeSession", [this](const V&) {
    vlog.info("Refused by the user");
    if (vwr::CConn* conn = session_->conn()) conn->close(qvauth::AuthCancelled());
    return V();
  });
}

SecurityZither::~SecurityZither() {
  callableChannel_.reset();
  callbackChannel_.reset();
}

void SecurityZither::show(int idStatus, int encStatus, const char* signature,
                          const char* catchphrase, const char* serverName, const char*, int) {
  const bool unencrypted = encStatus == 1;
  if (idStatus != 0 || unencrypted) {
    V::Map data;
    data.emplace(V("serverName"), text(serverName));
    data.emplace(V("signature"), text(signature));
    data.emplace(V("catchphrase"), text(catchphrase));
    callableChannel_->invoke("setServerData", V(std::move(data)));
    callableChannel_->invoke("identityCheck", V(int32_t(idStatus)));
    if (unencrypted) callableChannel_->invoke("unencryptedConnection", V(true));
  }
  callableChannel_->invoke("showPreconnectionWindowPrompt", V(true));
}

CFeatureSecurityZither::CFeatureSecurityZither(vwr::CFeatureMgr* manager)
    : CFeature("SecurityZither", manager) {
  cmisc::SecurityDlgFactory::install(this);
}

CFeatureSecurityZither::~CFeatureSecurityZither() = default;

std::unique_ptr<cmisc::SecurityDlg> CFeatureSecurityZither::create(
    vwr::CSession* session, cmisc::SecurityDlgCallback* callback) {
  return std::make_unique<SecurityZither>(session, callback);
}

}  // namespace entVwr
