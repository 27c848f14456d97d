// What the key stores' tests share: a PIN dialog answering from a script,
// the method's side of a signature, OpenSSL's check of one, and a store
// as the method's key source over a real handshake.
#pragma once

#include <gtest/gtest.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "io/FdManager.h"
#include "pubKey/AuthkeyStore.h"
#include "pubKey/CAuthPubkey.h"
#include "tests/PubkeyServerRole.h"

namespace storetest {

// A PIN dialog that answers from a list and records what it was told.
struct PinScript : pubKey::AuthkeyPinDlgFactory {
  struct Dlg : pubKey::AuthkeyPinDlg {
    Dlg(PinScript* s, pubKey::AuthkeyPinDlgCallback* cb) : script(s), callback(cb) {}
    void showFinalAttempt() override { script->events.push_back("final"); }
    void setPinLength(int32_t mn, int32_t mx) override {
      script->events.push_back("length " + std::to_string(mn) + "-" + std::to_string(mx));
    }
    void show(const char* keyName, const char* username, const char* reader) override {
      script->events.push_back(std::string("show ") + keyName + " | " +
                               (username ? username : "<none>") + " | " +
                               (reader ? reader : "<none>"));
      answer();
    }
    void showError(const char* message, bool terminal) override {
      script->events.push_back(std::string(terminal ? "fatal " : "error ") + message);
      if (!terminal) answer();
    }
    void answer() {
      // With no PIN queued the dialog stays up until answerHeld().
      if (script->pins.empty()) {
        script->held = callback;
        return;
      }
      const std::string pin = script->pins.front();
      script->pins.erase(script->pins.begin());
      if (pin == "<cancel>")
        callback->pinEntered(false, nullptr);
      else
        callback->pinEntered(true, pin.c_str());
    }
    ~Dlg() override {
      if (script->held == callback) script->held = nullptr;
    }
    PinScript* script;
    pubKey::AuthkeyPinDlgCallback* callback;
  };
  // Types the PIN into the dialog left up.
  void answerHeld(const char* pin) {
    pubKey::AuthkeyPinDlgCallback* cb = held;
    held = nullptr;
    cb->pinEntered(true, pin);
  }
  pubKey::AuthkeyPinDlgCallback* held = nullptr;
  std::unique_ptr<pubKey::AuthkeyPinDlg> create(vwr::CSession*, pubKey::AuthkeyPinDlgCallback* cb,
                                                uint8_t flag) override {
    events.push_back("create " + std::to_string(flag));
    return std::make_unique<Dlg>(this, cb);
  }
  // The PIN pad's notice; the test says when it has been on screen.
  struct Pad : pubKey::AuthkeyPadDlg {
    Pad(PinScript* s, pubKey::AuthkeyPadDlgCallback* cb) : script(s) { script->pad = cb; }
    ~Pad() override {
      script->events.push_back("pad gone");
      script->pad = nullptr;
    }
    void show(const char* keyName, const char* reader) override {
      script->events.push_back(std::string("pad ") + keyName + " | " + reader);
    }
    PinScript* script;
  };
  std::unique_ptr<pubKey::AuthkeyPadDlg> createPad(vwr::CSession*,
                                                   pubKey::AuthkeyPadDlgCallback* cb) override {
    return std::make_unique<Pad>(this, cb);
  }
  std::vector<std::string> pins;
  std::vector<std::string> events;
  pubKey::AuthkeyPadDlgCallback* pad = nullptr;  // while a notice is up
};

// The method's side: fixed data to sign and the server's types.
struct Method : pubKey::PubkeyPromptCallback {
  explicit Method(std::set<int32_t> t) : types(std::move(t)) {}
  void keysDiscovered(pubKey::KeyHashList, const char*) override {}
  void signatureReady(const pubKey::AuthPublicKey* key, int32_t t, const plat::MBuf& sig) override {
    reports++;
    gotKey = key != nullptr;
    type = t;
    signature.assign(sig.data(), sig.data() + sig.size());
  }
  void dataToSign(const char* username, plat::MBuf& out) override {
    user = username;
    const std::string d = "data for " + user;
    out.assign(int32_t(d.size()), reinterpret_cast<const uint8_t*>(d.data()));
  }
  bool isSignatureTypeSupported(int32_t t) override { return types.count(t) != 0; }
  std::string data() const { return "data for " + user; }

  std::set<int32_t> types;
  int reports = 0;
  bool gotKey = false;
  int32_t type = -2;
  std::string user;
  std::vector<uint8_t> signature;
};

// Checks a signature of the method's type over the data with the
// certificate's key, as the server would.
inline bool verify(const std::string& certDer, int32_t type, const std::string& data,
                   const std::vector<uint8_t>& sig) {
  std::ifstream in(certDer, std::ios::binary);
  const std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, long(der.size()));
  if (!cert) return false;
  EVP_PKEY* key = X509_get_pubkey(cert);
  std::vector<uint8_t> s = sig;
  if (type >= 4) s = pubkeytest::ecdsaRawToDer(sig);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  const EVP_MD* md = type == 3 ? EVP_sha1() : EVP_sha256();
  bool ok = EVP_DigestVerifyInit(ctx, &pctx, md, nullptr, key) == 1;
  if (ok && type == 1) {
    ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 32) == 1 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) == 1;
  }
  ok =
      ok && EVP_DigestVerify(ctx, s.data(), s.size(),
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  X509_free(cert);
  return ok;
}

// The thread's loop for a store whose logins run on a thread of their own.
struct StoreLoop {
  // Turns the loop until the store's login has come back and what it set
  // off (another try, the signature) is done.
  template <typename Store>
  bool settle(Store& store, int32_t timeoutMs = 20000) {
    return turnUntil([&] { return !store.loginRunning(); }, timeoutMs);
  }
  // useIdentity, then its login's outcome.
  template <typename Store>
  void use(Store& store, pubKey::AuthkeyIdentityPtr id, pubKey::PubkeyPromptCallback* cb) {
    store.useIdentity(std::move(id), cb);
    EXPECT_TRUE(settle(store)) << "waited for the token's login to return";
  }
  template <typename Done>
  bool turnUntil(Done done, int32_t timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop.runOnce(50);
    }
    return true;
  }
  io::FdSelectManager loop;
};

// The method with a store as its key source, as the session
// module drives it.
template <typename Store>
struct StorePrompt : pubKey::PubkeyPrompt {
  template <typename... A>
  explicit StorePrompt(A&&... args) : store(std::forward<A>(args)...) {}
  void start(pubKey::PubkeyPromptCallback* cb) override {
    pubKey::KeyHashList keys;
    store.discoverKeys("dflt", keys);
    cb->keysDiscovered(std::move(keys), nullptr);
  }
  void keysRequested(pubKey::KeyHashList list, pubKey::PubkeyPromptCallback* cb) override {
    if (!store.authenticate(list, cb)) cb->signatureReady(nullptr, -1, plat::MBuf());
  }
  void authResult(bool accepted) override { results.push_back(accepted); }
  Store store;
  std::vector<bool> results;
};

template <typename Store>
struct StorePair : pubkeytest::PubkeyServerPair {
  template <typename... A>
  explicit StorePair(A&&... args) : prompt(std::forward<A>(args)...) {}
  StorePrompt<Store> prompt;
  pubKey::CAuthPubkeyFactory viewerMethod{&cAuthMgr, &prompt};
};

}  // namespace storetest
