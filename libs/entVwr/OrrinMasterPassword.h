#pragma once

#include <memory>
#include <optional>
#include <string>

#include "entVwr/MasterPasswordGetter.h"
#include "plat/ConfigParameter.h"
#include "plat/SecureString.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace ab {
class PasswordStoreLocal;
}
namespace orrinSettings {
class OrrinSaveSettingsCb;
}
namespace plat {
class Configuration;
}
namespace ztw {
class UiChannelHelper;
}

namespace entVwr {

class PasswordStoreMgr;

// The interface's master-password prompt: "getMasterPassword" with the
// prompt's text on "com.tessaly.connect/orrinMasterPasswordGet", and the
// typed password back as "masterPasswordRes" (anything but a text is a
// cancel). A wrong password keeps the prompt open.
class OrrinGetMasterPassword : public MasterPasswordGetter {
 public:
  static constexpr const char* kChannel = "com.tessaly.connect/orrinMasterPasswordGet";
  static constexpr const char* kCallbackChannel = "com.tessaly.connect/orrinMasterPasswordGetCb";

  OrrinGetMasterPassword();
  ~OrrinGetMasterPassword() override;

  // A request while another waits cancels the earlier one: each callback
  // hears once.
  void getMasterPassword(Callback* callback) override;
  // Cancels a pending request (its owner goes).
  void cancel(Callback* callback);
  bool waiting() const { return pending_ != nullptr; }

 private:
  ztw::DataTypesVariant masterPasswordRes(ztw::DataTypesVariant& args);

  std::unique_ptr<ztw::UiChannelHelper> channels_;
  Callback* pending_ = nullptr;  // null: no prompt open
};

// The master password on the viewer's settings page, on the outbound pair:
// "requestUpdateUi" (answered with "updateUiResult"), "changeMaster",
// "removeMaster" and "forgetMaster". Passwords come in secure strings and
// never go back. Nothing is owned.
//
// Only the file store has a master password. The moves between it and the
// Secret Service store (a first master password over the keyring's
// passwords, and removing one when the keyring is the default) are not
// made here yet: they answer so, and change nothing.
class OrrinMasterPassword : private plat::ParameterChangedCallback {
 public:
  OrrinMasterPassword(plat::Configuration* live, plat::Configuration* edited,
                      PasswordStoreMgr* passwords, orrinSettings::OrrinSaveSettingsCb* saver,
                      ztw::UiChannelHelper* channel);
  ~OrrinMasterPassword() override;
  OrrinMasterPassword(const OrrinMasterPassword&) = delete;
  OrrinMasterPassword& operator=(const OrrinMasterPassword&) = delete;

  void updateUi();

 private:
  void parameterChanged(plat::ConfigParameter* param, int priority) override;
  // The current store when it is the file store, else null.
  ab::PasswordStoreLocal* fileStore() const;
  ztw::DataTypesVariant changeMaster(ztw::DataTypesVariant& args);
  ztw::DataTypesVariant removeMaster(ztw::DataTypesVariant& args);
  ztw::DataTypesVariant forgetMaster();
  // The saved passwords moved from the keyring into the file store under a
  // first master password, and back: each fills and checks the new file
  // before the store is switched, and on any failure leaves the old file
  // and store as they were.
  ztw::DataTypesVariant moveToFile(const plat::SecureString& newPass);
  ztw::DataTypesVariant moveToKeyring(ab::PasswordStoreLocal& file);
  // PasswordStore of the edited configuration at the preference, saved.
  void setStoreKind(const char* kind);
  // The preference as it was before a failed move (none: unset).
  void restoreStoreKind(const std::optional<std::string>& prior);
  // PasswordStore of the edited configuration back to what lies below the
  // preference, saved.
  void resetStoreKind();

  plat::Configuration* live_;
  plat::Configuration* edited_;
  PasswordStoreMgr* passwords_;
  orrinSettings::OrrinSaveSettingsCb* saver_;
  ztw::UiChannelHelper* channel_;
  plat::ConfigParameter* timeout_;  // PasswordMasterTimeout of the live configuration
};

}  // namespace entVwr
