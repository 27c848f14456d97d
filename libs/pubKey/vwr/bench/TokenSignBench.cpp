// One method-3 signature through the token store (kept session, key search,
// mechanism choice, digest, C_SignInit and C_Sign) against the bare
// C_SignInit and C_Sign of the same mechanism on the same SoftHSM key.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "TokenBench.h"
#include "crypto/Sha.h"
#include "io/FdManager.h"
#include "plat/ConfigParameter.h"
#include "pubKey/CertificateUsername.h"
#include "pubKey/vwr/unix/AuthkeyStorePkcs11.h"
#include "pubKey/vwr/unix/Pkcs11Api.h"

namespace {

using tokenbench::kSoftHsm;
using tokenbench::run;

// A token in a folder of the run's own with one RSA-2048 identity, logged
// in once by a dialog that answers at once.
struct Token : pubKey::AuthkeyPinDlgFactory, pubKey::PubkeyPromptCallback {
  // Answers from inside show(), so the PIN is delivered before show() returns. The callback is
  // borrowed, not owned.
  struct Dlg : pubKey::AuthkeyPinDlg {
    explicit Dlg(pubKey::AuthkeyPinDlgCallback* c) : cb(c) {}
    void showFinalAttempt() override {}
    void setPinLength(int32_t, int32_t) override {}
    void show(const char*, const char*, const char*) override { cb->pinEntered(true, "1234"); }
    void showError(const char*, bool) override {}
    pubKey::AuthkeyPinDlgCallback* cb;
  };
  // Token is itself the registered factory. It lives in a function static, so the pointer given to
  // setAuthkeyPinDlgFactory stays good for the whole run.
  std::unique_ptr<pubKey::AuthkeyPinDlg> create(vwr::CSession*, pubKey::AuthkeyPinDlgCallback* c,
                                                uint8_t) override {
    return std::make_unique<Dlg>(c);
  }
  void keysDiscovered(pubKey::KeyHashList, const char*) override {}
  // Keeps just the type and the length, which is all the check after the timed loop needs.
  void signatureReady(const pubKey::AuthPublicKey*, int32_t t, const plat::MBuf& s) override {
    type = t;
    length = s.size();
  }
  void dataToSign(const char*, plat::MBuf& out) override { out.assign(data); }
  // Type 1 alone is accepted, which leaves the store one choice for this RSA key: the PSS
  // mechanism that the bare run sets up by hand.
  bool isSignatureTypeSupported(int32_t t) override { return t == 1; }

  Token() {
    const std::string d = dir.path;
    run("softhsm2-util --init-token --free --label bench --pin 1234 --so-pin 5678");
    run("openssl req -x509 -nodes -days 2 -newkey rsa:2048 -keyout " + d + "/k.pem -outform DER " +
        "-out " + d + "/c.der -subj /CN=bench");
    run("openssl pkcs8 -topk8 -nocrypt -in " + d + "/k.pem -outform DER -out " + d + "/k.p8");
    run("openssl pkey -in " + d + "/k.pem -pubout -outform DER -out " + d + "/k.pub");
    // Each entry is the object type, a space and the file: "cert c.der" gives --type cert and the
    // file c.der. The shared id 01 ties the three objects into one identity.
    for (const char* kind : {"cert c.der", "privkey k.p8", "pubkey k.pub"}) {
      const std::string k(kind);
      run(std::string("pkcs11-tool --module ") + kSoftHsm + " --login --pin 1234 --write-object " +
          d + "/" + k.substr(k.find(' ') + 1) + " --type " + k.substr(0, k.find(' ')) +
          " --id 01 --label bench");
    }
    pubKey::certificateUsernameParam().setParam("cn", 100);
    pubKey::setAuthkeyPinDlgFactory(this);
    const std::string text(64, 'd');
    data.assign(int32_t(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
    // Made only once the token holds its objects; dir, a member, pointed the module at the new
    // folder before this body began.
    store = std::make_unique<pubKey::AuthkeyStorePkcs11>();
    pubKey::KeyHashList offered;
    store->discoverKeys("dflt", offered);
    store->findIdentities(offered, found);
  }

  // Members go in reverse order, so the store is destroyed before the folder and this loop.
  io::FdSelectManager loop;  // where the login's result comes back
  tokenbench::Folder dir;
  plat::MBuf data;
  std::unique_ptr<pubKey::AuthkeyStorePkcs11> store;
  pubKey::AuthkeyIdentityList found;
  // No signature has this type, so a run in which nothing was reported fails the check for 1.
  int32_t type = -2;
  int32_t length = 0;
};

// Built at the first call and then shared, so both benchmarks sign with the same key and the slow
// set-up happens once, outside the timed loops.
Token& token() {
  static Token t;
  return t;
}

void BM_TokenSignStore(benchmark::State& state) {
  Token& t = token();
  if (t.found.empty()) return state.SkipWithError("no token identity");
  t.store->useIdentity(t.found[0], &t);  // the login, before the timing
  // The login's result arrives through the loop, so it has to be turned here; 400 turns bound the
  // wait.
  for (int i = 0; i < 400 && t.store->loginRunning(); i++) t.loop.runOnce(50);
  if (t.store->loginRunning()) return state.SkipWithError("the token's login never returned");
  for (auto _ : state) {
    t.store->useIdentity(t.found[0], &t);
    benchmark::DoNotOptimize(t.length);
  }
  // A 2048-bit RSA signature is 2048 / 8 = 256 bytes.
  if (t.type != 1 || t.length != 256) state.SkipWithError("the store did not sign with PSS");
}
BENCHMARK(BM_TokenSignStore);

void BM_TokenSignBare(benchmark::State& state) {
  Token& t = token();
  if (t.found.empty()) return state.SkipWithError("no token identity");
  CK_FUNCTION_LIST* f = pubKey::Pkcs11Library::get().fn();
  std::vector<CK_SLOT_ID> slots(4);
  CK_ULONG n = CK_ULONG(slots.size());
  f->C_GetSlotList(CK_TRUE, slots.data(), &n);
  pubKey::Pkcs11Session s(slots[0]);
  // PKCS #11 shares a login among all of a program's sessions with a token, so after the store's
  // login this may answer that the user is already logged in.
  f->C_Login(s.handle(), CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>("1234")), 4);
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  // The class alone is enough of a query, since the token holds one private key.
  CK_ATTRIBUTE query[] = {{CKA_CLASS, &cls, sizeof cls}};
  CK_OBJECT_HANDLE key = 0;
  {
    pubKey::Pkcs11ObjectSearch search(s.handle(), query, 1);
    if (search.next()) key = search.current();
  }
  // Hashed once before the loop: the digest is part of the store's cost, not of the bare one.
  crypto::Sha sha(256);
  uint8_t digest[32];
  sha.update(size_t(t.data.size()), t.data.data());
  sha.final(digest, sizeof digest);
  // CKM_RSA_PKCS_PSS signs a ready digest, so its hash is named here; the salt is 32 bytes, as
  // long as a SHA-256 digest.
  CK_RSA_PKCS_PSS_PARAMS pss = {CKM_SHA256, CKG_MGF1_SHA256, 32};
  CK_MECHANISM mech = {CKM_RSA_PKCS_PSS, &pss, sizeof pss};
  uint8_t sig[256];
  for (auto _ : state) {
    // C_Sign overwrites len with the size it wrote, so the buffer's size is set anew each round.
    CK_ULONG len = sizeof sig;
    // C_Sign ends the operation, so each signature needs its own C_SignInit.
    if (f->C_SignInit(s.handle(), &mech, key) != CKR_OK ||
        f->C_Sign(s.handle(), digest, sizeof digest, sig, &len) != CKR_OK)
      return state.SkipWithError("bare signing failed");
    benchmark::DoNotOptimize(sig);
  }
}
BENCHMARK(BM_TokenSignBare);
QTM_BENCH_RATIO("BM_TokenSignStore", "BM_TokenSignBare");

}  // namespace
