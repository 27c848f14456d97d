#include "entVwr/OrrinMasterPassword.h"

#include <cstring>
#include <string>

#include "ab/AbStrings.h"
#include "ab/PasswordStoreLocal.h"
#include "entVwr/EntVwrStrings.h"
#include "entVwr/PasswordStoreMgr.h"
#include "loc/Localize.h"
#include "loc/TimeString.h"
#include "orrinSettings/OrrinSettings.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/SecureString.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("OrrinMasterPassword");

using V = ztw::DataTypesVariant;

const char kStoreParam[] = "PasswordStore";
const char kTimeoutParam[] = "PasswordMasterTimeout";

V answer(bool success, const char* error = nullptr) {
  V::Map m;
  m.emplace(V("success"), V(success));
  if (!success) m.emplace(V("error"), V(plat::String(error ? error : "")));
  return V(std::move(m));
}

V incorrect() { return answer(false, LOC_TEXT("entVwr_mpgd_incorrect")); }

// The map entry's text taken into a secure string; empty when absent.
plat::SecureString takeText(V& map, const char* key) {
  V::Map& m = map.getMap();
  auto it = m.find(V(key));
  if (it == m.end() || it->second.kind() != V::kString) return plat::SecureString(plat::String(""));
  return it->second.takeSecret();
}

bool boolIn(const V& map, const char* key) {
  const V::Map& m = map.getMap();
  auto it = m.find(V(key));
  if (it == m.end()) throw plat::Exception(1, "changeMaster: no %s", key);
  return it->second.getBool();
}

std::string valueOf(plat::Configuration* config, const char* name) {
  plat::ConfigParameter* p = config->find(name, true);
  if (!p) throw plat::Exception(1, "Parameter %s not found", name);
  const plat::String v = p->getValueStr();
  return v.get() ? v.get() : "";
}

}  // namespace

OrrinGetMasterPassword::OrrinGetMasterPassword()
    : channels_(std::make_unique<ztw::UiChannelHelper>(plat::String(kChannel),
                                                       plat::String(kCallbackChannel))) {
  channels_->addSecretHandler("masterPasswordRes", [this](V& a) { return masterPasswordRes(a); });
}

OrrinGetMasterPassword::~OrrinGetMasterPassword() = default;

void OrrinGetMasterPassword::getMasterPassword(Callback* callback) {
  if (pending_ && pending_ != callback) {
    Callback* earlier = pending_;
    pending_ = nullptr;
    earlier->masterPasswordEntered(nullptr);
  }
  pending_ = callback;
  channels_->invoke("getMasterPassword", V(plat::String(LOC_TEXT("entVwr_mpgd_prompt"))));
}

void OrrinGetMasterPassword::cancel(Callback* callback) {
  if (pending_ == callback) pending_ = nullptr;
}

V OrrinGetMasterPassword::masterPasswordRes(V& args) {
  if (!pending_) throw plat::Exception("No master password was asked for");
  Callback* callback = pending_;
  if (args.kind() != V::kString) {
    pending_ = nullptr;
    callback->masterPasswordEntered(nullptr);
    return answer(true);
  }
  const plat::SecureString password = args.takeSecret();
  if (!callback->masterPasswordEntered(password.c_str())) return incorrect();
  if (pending_ == callback) pending_ = nullptr;
  return answer(true);
}

OrrinMasterPassword::OrrinMasterPassword(plat::Configuration* live, plat::Configuration* edited,
                                         PasswordStoreMgr* passwords,
                                         orrinSettings::OrrinSaveSettingsCb* saver,
                                         ztw::UiChannelHelper* channel)
    : live_(live),
      edited_(edited),
      passwords_(passwords),
      saver_(saver),
      channel_(channel),
      timeout_(live->find(kTimeoutParam, true)) {
  channel_->addHandler("requestUpdateUi", [this](const V&) {
    updateUi();
    return V();
  });
  channel_->addSecretHandler("changeMaster", [this](V& a) { return changeMaster(a); });
  channel_->addSecretHandler("removeMaster", [this](V& a) { return removeMaster(a); });
  channel_->addHandler("forgetMaster", [this](const V&) { return forgetMaster(); });
  if (timeout_) timeout_->addCallback(this);
}

OrrinMasterPassword::~OrrinMasterPassword() {
  if (timeout_) timeout_->removeCallback(this);
}

void OrrinMasterPassword::parameterChanged(plat::ConfigParameter*, int) {
  try {
    updateUi();
  } catch (plat::Exception& e) {
    vlog.error("Cannot tell the settings page: %s", e.msg());
  }
}

ab::PasswordStoreLocal* OrrinMasterPassword::fileStore() const {
  return dynamic_cast<ab::PasswordStoreLocal*>(&passwords_->store());
}

void OrrinMasterPassword::updateUi() {
  ab::PasswordStoreLocal* file = fileStore();
  const bool set = valueOf(live_, kStoreParam) == "File" && file && file->isEncrypted();
  V::Map m;
  m.emplace(V("platformStoreSupported"), V(true));
  m.emplace(V("masterPasswordSet"), V(set));
  m.emplace(V("localizedDelayString"),
            V(plat::String(loc::periodText(timeout_ ? timeout_->getInt() : 0).c_str())));
  channel_->invoke("updateUiResult", V(std::move(m)));
}

V OrrinMasterPassword::changeMaster(V& args) {
  const bool needsOld = boolIn(args, "needsOld");
  const plat::SecureString oldPass = takeText(args, "oldPass");
  const plat::SecureString newPass = takeText(args, "newPass");
  ab::PasswordStoreLocal* file = fileStore();
  if (!file) return answer(false, LOC_TEXT("entVwr_mpgd_keyring_store"));
  try {
    if (needsOld) {
      if (!file->isEncrypted()) return incorrect();
      // Every entry is sealed anew, or none is.
      file->setMasterPassword(oldPass.c_str(), newPass.c_str());
      file->lock();
      file->checkMasterPassword(newPass.c_str());
    } else {
      // A first master password over entries that another one sealed would
      // leave them unreadable.
      if (file->isEncrypted()) return incorrect();
      file->setMasterPassword(nullptr, newPass.c_str());
    }
  } catch (plat::Exception& e) {
    vlog.info("changeMaster: %s", e.msg());
    return incorrect();
  }
  updateUi();
  return answer(true);
}

V OrrinMasterPassword::removeMaster(V& args) {
  const plat::SecureString password =
      args.kind() == V::kString ? args.takeSecret() : plat::SecureString();
  ab::PasswordStoreLocal* file = fileStore();
  if (!file) return answer(false, LOC_TEXT("entVwr_mpgd_keyring_store"));
  plat::ConfigParameter* kind = edited_->find(kStoreParam, true);
  if (!kind) throw plat::Exception(1, "Parameter %s not found", kStoreParam);
  plat::String below;
  for (const auto& [priority, text] : kind->getValueStrs())
    if (priority < plat::kPriorityPreference) below = text;
  if (!below.get() || std::strcmp(below.get(), "File") != 0)
    return answer(false, LOC_TEXT("entVwr_mpgd_keyring_move"));
  try {
    file->setMasterPassword(password.c_str(), nullptr);
  } catch (plat::Exception& e) {
    vlog.info("removeMaster: %s", e.msg());
    return incorrect();
  }
  resetStoreKind();
  updateUi();
  return answer(true);
}

V OrrinMasterPassword::forgetMaster() {
  ab::PasswordStoreLocal* file = fileStore();
  if (!file) throw plat::Exception(LOC_TEXT("entVwr_mpgd_keyring_store"));
  file->clear(true);
  resetStoreKind();
  updateUi();
  return V(true);
}

void OrrinMasterPassword::resetStoreKind() {
  if (plat::ConfigParameter* kind = edited_->find(kStoreParam, true)) {
    kind->unset(plat::kPriorityPreference, true);
    saver_->saveSettings(*edited_);
  }
}

}  // namespace entVwr
