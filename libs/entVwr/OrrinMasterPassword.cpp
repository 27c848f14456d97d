#include "entVwr/OrrinMasterPassword.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ab/AbStrings.h"
#include "ab/PasswordStoreLocal.h"
#include "ab/PasswordStoreSecret.h"
#include "entVwr/EntVwrStrings.h"
#include "entVwr/PasswordStoreMgr.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "loc/TimeString.h"
#include "orrinSettings/OrrinSettings.h"
#include "os/PersistentStore.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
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

using Entries = std::vector<ab::PasswordStore::Entry>;
const char* const kFileKey = ab::PasswordStoreLocal::kFileKey;

// The text of PasswordStore at exactly this priority, if it has one.
std::optional<std::string> storeKindAt(plat::Configuration* config, int priority) {
  plat::ConfigParameter* p = config->find(kStoreParam, true);
  if (!p) return std::nullopt;
  for (const auto& [at, text] : p->getValueStrs())
    if (at == priority) return std::string(text.get() ? text.get() : "");
  return std::nullopt;
}

// A value above the preference (a policy) that is not this one.
bool heldAbove(plat::Configuration* config, const char* kind) {
  plat::ConfigParameter* p = config->find(kStoreParam, true);
  if (!p) return false;
  for (const auto& [at, text] : p->getValueStrs())
    if (at > plat::kPriorityPreference && std::strcmp(text.get() ? text.get() : "", kind) != 0)
      return true;
  return false;
}

// What the keyring store's last talk with the Secret Service tells of a
// step it did not do.
const char* keyringFault(ab::PasswordStoreSecret::Status status, const char* otherwise) {
  return status == ab::PasswordStoreSecret::Status::kNoService ? "No keyring answers" : otherwise;
}

// A move that failed, and why, in the user's language; nothing was changed.
V moveFailed(const char* why) {
  loc::FmtArgs args(why ? why : "");
  const plat::DString text(plat::DString::LocFmt{}, LOC_RAW("entVwr_mpgd_keyring_move"),
                           args.head());
  return answer(false, text.c_str());
}

// Keys held in memory: a store's file built here before it replaces the
// real one in a single write.
class MemoryFiles : public os::PersistentStore {
 public:
  bool load(const char* key, plat::MBuf& data) override {
    auto it = files_.find(key);
    if (it == files_.end()) return false;
    data.assign(it->second.size(), it->second.data());
    return true;
  }
  void save(const char* key, const plat::MBuf& data) override {
    plat::MBuf& held = files_[key];
    held.setSecure(true);
    held.assign(data.size(), data.data());
  }
  void remove(const char* key) override {
    if (key)
      files_.erase(key);
    else
      files_.clear();
  }

 private:
  std::map<std::string, plat::MBuf> files_;
};

// A keyring store of its own on a main context that only this object turns:
// the settings request waits here until the Secret Service has answered (as
// it would at the keyring's own unlock prompt), and nothing else of the
// application's loop runs meanwhile.
class LoneKeyring {
 public:
  explicit LoneKeyring(os::PersistentStore* files) : ctx_(g_main_context_new()) {
    g_main_context_push_thread_default(ctx_);
    store_.emplace(files);
  }
  ~LoneKeyring() {
    store_.reset();
    while (g_main_context_iteration(ctx_, FALSE)) {
    }
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }
  LoneKeyring(const LoneKeyring&) = delete;
  LoneKeyring& operator=(const LoneKeyring&) = delete;

  ab::PasswordStoreSecret* operator->() { return &*store_; }
  void settle() {
    while (!store_->idle()) g_main_context_iteration(ctx_, TRUE);
  }
  // Every entry, once the keyring gave the key; false when its entries stay
  // sealed.
  bool list(Entries& out) {
    if (!store_->prepare([] {})) settle();
    if (store_->isEmpty()) return true;
    store_->list(out);
    return !out.empty();
  }

 private:
  GMainContext* ctx_;
  std::optional<ab::PasswordStoreSecret> store_;
};

// The same entries, in any order.
bool sameEntries(const Entries& a, const Entries& b) {
  if (a.size() != b.size()) return false;
  std::vector<const ab::PasswordStore::Entry*> x, y;
  for (const auto& e : a) x.push_back(&e);
  for (const auto& e : b) y.push_back(&e);
  auto byName = [](const ab::PasswordStore::Entry* l, const ab::PasswordStore::Entry* r) {
    return std::strcmp(l->first.c_str(), r->first.c_str()) < 0;
  };
  std::sort(x.begin(), x.end(), byName);
  std::sort(y.begin(), y.end(), byName);
  for (size_t i = 0; i < x.size(); i++)
    if (std::strcmp(x[i]->first.c_str(), y[i]->first.c_str()) != 0 ||
        std::strcmp(x[i]->second.c_str(), y[i]->second.c_str()) != 0)
      return false;
  return true;
}

// The password file as it was, put back after a failed move.
class FileBefore {
 public:
  explicit FileBefore(os::PersistentStore& files) : files_(files) {
    bytes_.setSecure(true);
    had_ = files_.load(kFileKey, bytes_);
  }
  void restore() {
    try {
      if (had_)
        files_.save(kFileKey, bytes_);
      else
        files_.remove(kFileKey);
    } catch (const plat::Exception& e) {
      vlog.error("Cannot put the password file back: %s", e.msg());
    }
  }

 private:
  os::PersistentStore& files_;
  plat::MBuf bytes_;
  bool had_ = false;
};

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
  if (!file) {
    if (needsOld) return answer(false, LOC_TEXT("entVwr_mpgd_keyring_store"));
    return moveToFile(newPass);
  }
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
  // What the store becomes once the preference is unset: the default, or a
  // policy above it.
  plat::String below;
  for (const auto& [priority, text] : kind->getValueStrs())
    if (priority != plat::kPriorityPreference) below = text;
  const bool toKeyring = !below.get() || std::strcmp(below.get(), "File") != 0;
  try {
    if (toKeyring) {
      file->checkMasterPassword(password.c_str());
      return moveToKeyring(*file);
    }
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

V OrrinMasterPassword::moveToFile(const plat::SecureString& newPass) {
  os::PersistentStore& files = passwords_->files();
  Entries entries;
  {
    LoneKeyring keyring(&files);
    // Sealed to an app password the keyring does not give: they would be
    // lost. A locked keyring says nothing more.
    if (!keyring.list(entries))
      return keyring->status() == ab::PasswordStoreSecret::Status::kLocked
                 ? answer(false, "")
                 : moveFailed(keyringFault(keyring->status(),
                                           "The keyring does not open the saved passwords"));
  }
  if (heldAbove(edited_, "File")) return moveFailed("PasswordStore is set by a policy");
  const std::optional<std::string> prior = storeKindAt(edited_, plat::kPriorityPreference);
  FileBefore before(files);
  try {
    // The new file is made whole in memory and replaces the keyring's in
    // one write, which leaves the old one in place when it fails.
    MemoryFiles scratch;
    {
      ab::PasswordStoreLocal made(&scratch, "File", 0, -1);
      made.setMasterPassword(nullptr, newPass.c_str());
      made.setMany(entries);
    }
    plat::MBuf bytes;
    bytes.setSecure(true);
    if (!scratch.load(kFileKey, bytes)) throw plat::Exception("The new file was not made");
    files.save(kFileKey, bytes);
    // The store the switch makes reads the file back: unlocked, as after a
    // master password typed at a prompt, it must hold every entry.
    setStoreKind("File");
    ab::PasswordStoreLocal* file = fileStore();
    if (!file) throw plat::Exception("The file store did not start");
    file->checkMasterPassword(newPass.c_str());
    Entries back;
    file->list(back);
    if (!sameEntries(back, entries)) throw plat::Exception("The file does not read back");
  } catch (const plat::Exception& e) {
    vlog.error("Saved passwords not moved to the file: %s", e.msg());
    // The file first: the keyring store the switch back makes reads it.
    before.restore();
    restoreStoreKind(prior);
    return moveFailed(e.msg());
  }
  {
    // The app password sealed what is now in the file: it goes.
    MemoryFiles none;
    LoneKeyring keyring(&none);
    keyring->forgetAppPassword();
    keyring.settle();
    // Nothing is lost: the item seals nothing that is still read.
    if (keyring->status() == ab::PasswordStoreSecret::Status::kNoService ||
        keyring->status() == ab::PasswordStoreSecret::Status::kFailed)
      vlog.error("The keyring keeps the app password of the moved passwords");
  }
  vlog.info("Moved %zu saved password%s from the keyring to the file", entries.size(),
            entries.size() == 1 ? "" : "s");
  updateUi();
  return answer(true);
}

V OrrinMasterPassword::moveToKeyring(ab::PasswordStoreLocal& file) {
  os::PersistentStore& files = passwords_->files();
  Entries entries;
  file.list(entries);
  const std::optional<std::string> prior = storeKindAt(edited_, plat::kPriorityPreference);
  FileBefore before(files);
  try {
    if (entries.empty()) {
      files.remove(kFileKey);
    } else {
      // Sealed to the keyring's app password in memory first, then written
      // over the file in one go.
      MemoryFiles scratch;
      {
        LoneKeyring keyring(&scratch);
        keyring->setMany(entries);
        keyring.settle();
        switch (keyring->status()) {
          case ab::PasswordStoreSecret::Status::kReady:
            break;
          case ab::PasswordStoreSecret::Status::kLocked:
            return answer(false, LOC_TEXT("ab_psm_keychainlocked"));
          default:
            throw plat::Exception(
                keyringFault(keyring->status(), "The keyring did not keep the app password"));
        }
      }
      plat::MBuf bytes;
      bytes.setSecure(true);
      if (!scratch.load(kFileKey, bytes)) throw plat::Exception("The new file was not made");
      files.save(kFileKey, bytes);
      Entries back;
      LoneKeyring written(&files);
      if (!written.list(back))
        throw plat::Exception(
            keyringFault(written->status(), "The keyring does not open the new file"));
      if (!sameEntries(back, entries)) throw plat::Exception("The file does not read back");
    }
    resetStoreKind();
    if (fileStore()) throw plat::Exception("The keyring store did not start");
  } catch (const plat::Exception& e) {
    vlog.error("Saved passwords not moved to the keyring: %s", e.msg());
    before.restore();
    restoreStoreKind(prior);
    return moveFailed(e.msg());
  }
  vlog.info("Moved %zu saved password%s from the file to the keyring", entries.size(),
            entries.size() == 1 ? "" : "s");
  updateUi();
  return answer(true);
}

void OrrinMasterPassword::restoreStoreKind(const std::optional<std::string>& prior) {
  try {
    if (prior)
      setStoreKind(prior->c_str());
    else
      resetStoreKind();
  } catch (const plat::Exception& e) {
    vlog.error("Cannot put PasswordStore back: %s", e.msg());
  }
}

void OrrinMasterPassword::setStoreKind(const char* kind) {
  plat::ConfigParameter* p = edited_->find(kStoreParam, true);
  if (!p) throw plat::Exception(1, "Parameter %s not found", kStoreParam);
  p->setParam(kind, plat::kPriorityPreference);
  saver_->saveSettings(*edited_);
}

void OrrinMasterPassword::resetStoreKind() {
  if (plat::ConfigParameter* kind = edited_->find(kStoreParam, true)) {
    kind->unset(plat::kPriorityPreference, true);
    saver_->saveSettings(*edited_);
  }
}

}  // namespace entVwr
