#include "entVwr/UserPasswdZither.h"

#include "crypto/KeySignature.h"
#include "entVwr/EntVwrStrings.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/SecureString.h"
#include "vwr/CSession.h"
#include "vwr/ConnParams.h"
#include "vwr/ServerRec.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("UserPasswdZither");

// The parameter's description is one of these texts.
RegisterStrings gRegister;

plat::BoolParameter gPasswordStoreOffer("PasswordStoreOffer",
                                        plat::LocDesc("entVwr_updab_passwordstoreoffer"), true);

using V = ztw::DataTypesVariant;

}  // namespace

UserPasswdZither::UserPasswdZither(vwr::CSession* session, cmisc::UserPasswdDlgCallback* callback,
                                   const char* title, bool offerSave, bool userNameFixed,
                                   const char*, const char*)
    : session_(session),
      callback_(callback),
      title_(title ? title : ""),
      offerSave_(offerSave),
      userNameFixed_(userNameFixed) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  callableChannel_ = wrapper.makeCallableChannel(plat::String(kChannel), 0);
  callbackChannel_ = wrapper.makeCallbackChannel(plat::String(kCbChannel), 0);
  // The password goes from the channel's value into a secure string without
  // a copy; the channel wipes what is left.
  callbackChannel_->addSecretHandler("userPswdEntered", [this](V& args) {
    V::List& list = args.getList();
    if (list.size() < 3) throw plat::Exception("userPswdEntered: three values expected");
    const plat::String& user = list[0].getString();
    plat::SecureString password = list[1].takeSecret();
    // A box that was not offered cannot have been ticked.
    bool remember = list[2].getBool() && offerSave_;
    if (const auto& rec = session_->serverRec())
      rec->setField("RememberPassword", remember ? "1" : "0");
    // Never the secret itself in the log.
    vlog.info("Credentials entered%s", remember ? " (remember)" : "");
    // The authentication module deletes this prompt inside the call.
    callback_->userPasswdEntered(user.c_str(), password, remember);
    return V();
  });
  callbackChannel_->addHandler("closeSession", [this](const V&) {
    vlog.info("Cancelled by the user");
    callback_->userPasswdCancelled();
    return V();
  });
}

UserPasswdZither::~UserPasswdZither() {
  callableChannel_.reset();
  callbackChannel_.reset();
}

void UserPasswdZither::show() {
  V::Map data;
  const auto& rec = session_->serverRec();
  data.emplace(V("serverName"), rec ? V(rec->displayName()) : V());
  data.emplace(V("host"), rec && rec->host() ? V(vwr::maskedAddress(rec->host()).c_str()) : V());
  V signature, catchphrase;
  if (rec && rec->identity().size() > 0) {
    crypto::KeySignature sig(rec->identity().size(), rec->identity().data());
    signature = V(sig.text());
    catchphrase = V(sig.catchphrase().c_str());
  }
  data.emplace(V("signature"), signature);
  data.emplace(V("catchphrase"), catchphrase);
  if (!userNameFixed_) {
    plat::String user("");
    try {
      user = vwr::UserNameParam(session_->config()).get();
    } catch (const plat::Exception&) {
      // A configuration without "UserName" pre-fills nothing.
    }
    data.emplace(V("user"), V(user));
  }
  // Whether the dialog shows its "Remember password" box.
  data.emplace(V("offerRemember"), V(offerSave_));
  // Asked again: why the server refused the answer before.
  if (failure_.c_str() && failure_.c_str()[0]) data.emplace(V("failure"), V(failure_));
  callableChannel_->invoke("showAuthDialog", V(std::move(data)));
}

CFeatureUserPasswdZither::CFeatureUserPasswdZither(vwr::CFeatureMgr* manager,
                                                   std::function<bool()> hasAbLink)
    : CFeature("UserPasswdZither", manager), hasAbLink_(std::move(hasAbLink)) {
  cmisc::UserPasswdDlgFactory::install(this);
}

CFeatureUserPasswdZither::~CFeatureUserPasswdZither() = default;

plat::BoolParameter& CFeatureUserPasswdZither::passwordStoreOfferParam() {
  return gPasswordStoreOffer;
}

std::unique_ptr<cmisc::UserPasswdDlg> CFeatureUserPasswdZither::create(
    vwr::CSession* session, cmisc::UserPasswdDlgCallback* callback, const char* title,
    bool allowSave, bool userNameFixed, const char* subtitle, const char* iconName) {
  bool offer = allowSave && gPasswordStoreOffer.getInt() != 0 && hasAbLink_ && hasAbLink_();
  return std::make_unique<UserPasswdZither>(session, callback, title, offer, userNameFixed,
                                            subtitle, iconName);
}

}  // namespace entVwr
