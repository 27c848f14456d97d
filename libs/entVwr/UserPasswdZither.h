#pragma once

#include <functional>
#include <memory>

#include "cmisc/UserPasswdDlg.h"
#include "plat/String.h"
#include "vwr/CFeature.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"

namespace plat {
class BoolParameter;
}

namespace entVwr {

// The user-name-and-password prompt as a screen of the main session window:
// "showAuthDialog" on "com.tessaly.viewer/authUserPasswd", the answer on
// "com.tessaly.viewer/authUserPasswdCbChannel".
class UserPasswdZither : public cmisc::UserPasswdDlg {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/authUserPasswd";
  static constexpr const char* kCbChannel = "com.tessaly.viewer/authUserPasswdCbChannel";

  // offerSave: the interface may offer to remember the password.
  UserPasswdZither(vwr::CSession* session, cmisc::UserPasswdDlgCallback* callback,
                   const char* title, bool offerSave, bool userNameFixed, const char* subtitle,
                   const char* iconName);
  ~UserPasswdZither() override;

  void show() override;
  void setFailure(const char* text) override { failure_ = plat::String(text ? text : ""); }
  bool offerSave() const { return offerSave_; }

 private:
  vwr::CSession* session_;
  cmisc::UserPasswdDlgCallback* callback_;
  plat::String title_;
  bool offerSave_;
  bool userNameFixed_;
  plat::String failure_;
  std::unique_ptr<ztw::CallableChannel> callableChannel_;
  std::unique_ptr<ztw::CallbackChannel> callbackChannel_;
};

// "UserPasswdZither": the process's password prompt factory from its
// construction on. The prompt offers to remember the password only in a
// connection process that can hand it to the address book, and only while
// the address book's store can keep it.
class CFeatureUserPasswdZither : public vwr::CFeature, public cmisc::UserPasswdDlgFactory {
 public:
  // hasAbLink: whether this process has a live link to an address book
  // whose store keeps passwords now, asked at each prompt (the session owner takes the launch pipe
  // over from the application, so the pipe's holder alone cannot say).
  CFeatureUserPasswdZither(vwr::CFeatureMgr* manager, std::function<bool()> hasAbLink);
  ~CFeatureUserPasswdZither() override;

  static plat::BoolParameter& passwordStoreOfferParam();

  std::unique_ptr<cmisc::UserPasswdDlg> create(vwr::CSession* session,
                                               cmisc::UserPasswdDlgCallback* callback,
                                               const char* title, bool allowSave,
                                               bool userNameFixed, const char* subtitle,
                                               const char* iconName) override;

 private:
  std::function<bool()> hasAbLink_;
};

}  // namespace entVwr
