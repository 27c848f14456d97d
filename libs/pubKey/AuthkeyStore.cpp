#include "pubKey/AuthkeyStore.h"

#include <algorithm>

#include "loc/LocaleSetter.h"
#include "loc/LocaleText.h"
#include "plat/Exception.h"
#include "ssl/SslCertificate.h"

namespace pubKey {

PubkeyPromptCallback::~PubkeyPromptCallback() = default;
AuthkeyIdentity::~AuthkeyIdentity() = default;
AuthkeyStore::~AuthkeyStore() = default;

bool AuthkeyIdentityStore::authenticate(const KeyHashList& requested,
                                        PubkeyPromptCallback* callback) {
  AuthkeyIdentityList found;
  findIdentities(requested, found);
  if (found.empty()) return false;
  useIdentity(found.front(), callback);
  return true;
}

AuthkeyStoreMulti::AuthkeyStoreMulti(std::unique_ptr<AuthkeyIdentityStore> files,
                                     std::unique_ptr<AuthkeyIdentityStore> tokens,
                                     vwr::CSession* session, ErrorHandler onError)
    : session_(session),
      onError_(std::move(onError)),
      files_(std::move(files)),
      tokens_(std::move(tokens)) {}

AuthkeyStoreMulti::~AuthkeyStoreMulti() { dialog_.reset(); }

void AuthkeyStoreMulti::discoverKeys(const char* username, KeyHashList& keys) {
  each([&](AuthkeyIdentityStore& s) { s.discoverKeys(username, keys); });
}

void AuthkeyStoreMulti::cancel() {
  each([](AuthkeyIdentityStore& s) { s.cancel(); });
  pending_ = nullptr;
  dialog_.reset();
}

void AuthkeyStoreMulti::listKeys(std::vector<AuthkeyListEntry>& entries) {
  each([&](AuthkeyIdentityStore& s) { s.listKeys(entries); });
}

bool AuthkeyStoreMulti::handleCommand(const std::vector<plat::String>& args) {
  if (files_ && files_->handleCommand(args)) return true;
  return tokens_ && tokens_->handleCommand(args);
}

void AuthkeyStoreMulti::printUsage(FILE* out, bool flag) {
  each([&](AuthkeyIdentityStore& s) { s.printUsage(out, flag); });
}

bool AuthkeyStoreMulti::authenticate(const KeyHashList& requested, PubkeyPromptCallback* callback) {
  AuthkeyIdentityList fromFiles, fromTokens;
  if (files_) files_->findIdentities(requested, fromFiles);
  if (tokens_) tokens_->findIdentities(requested, fromTokens);
  if (fromFiles.empty() && fromTokens.empty()) return false;
  pending_ = callback;
  if (fromFiles.size() + fromTokens.size() == 1) {
    identityChosen(true, fromFiles.empty() ? fromTokens.front() : fromFiles.front());
    return true;
  }
  auto byName = [](AuthkeyIdentityList& list) {
    loc::LocaleSetter locale(nullptr);
    std::stable_sort(list.begin(), list.end(),
                     [](const AuthkeyIdentityPtr& a, const AuthkeyIdentityPtr& b) {
                       return loc::compare(a->name.c_str(), b->name.c_str()) < 0;
                     });
  };
  byName(fromFiles);
  byName(fromTokens);
  // The profile's identities stay ahead of the tokens'.
  fromFiles.insert(fromFiles.end(), fromTokens.begin(), fromTokens.end());
  dialog_.reset();
  dialog_ = createAuthkeyChoiceDlg(session_, this);
  dialog_->show(fromFiles);
  return true;
}

void AuthkeyStoreMulti::identityChosen(bool ok, AuthkeyIdentityPtr identity) {
  PubkeyPromptCallback* callback = pending_;
  pending_ = nullptr;
  // The dialog may be the caller: it goes once this call has returned.
  std::unique_ptr<AuthkeyChoiceDlg> closing = std::move(dialog_);
  if (!callback) return;
  if (!ok || !identity.get() || !identity->store) {
    callback->signatureReady(nullptr, kSigNone, plat::MBuf());
    return;
  }
  try {
    identity->store->useIdentity(identity, callback);
  } catch (const plat::Exception& e) {
    if (!onError_ || !onError_(e)) throw;
  }
}

}  // namespace pubKey
