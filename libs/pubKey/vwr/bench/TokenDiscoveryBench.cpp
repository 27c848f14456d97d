// Discovery and identity finding through the token store over thirteen
// SoftHSM tokens of twenty P-256 identities each, against a bare loop of
// the searches and attribute reads they need: per token, each certificate
// read once for the discovery and once for the finding, and each public key
// once. On a real card each of those calls is a round trip, so the store's
// own count of C_GetAttributeValue, recorded by pkcs11-spy in a child before
// the timing, is shown beside the bare loop's.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "TokenBench.h"
#include "plat/ConfigParameter.h"
#include "pubKey/CertificateUsername.h"
#include "pubKey/vwr/unix/AuthkeyStorePkcs11.h"
#include "pubKey/vwr/unix/Pkcs11Api.h"

namespace {

using tokenbench::kSoftHsm;
using tokenbench::run;

const char* const kSpy = "/usr/lib/x86_64-linux-gnu/pkcs11/pkcs11-spy.so";
constexpr int kTokens = 13;
constexpr int kPerToken = 20;

// What a server's list would name: every key the store offered.
size_t discoverAndFind(pubKey::AuthkeyIdentityList& found) {
  pubKey::AuthkeyStorePkcs11 store;
  pubKey::KeyHashList offered, requested;
  store.discoverKeys("dflt", offered);
  for (const auto& h : offered)
    if (h->form() == 1) requested.push_back(h);
  store.findIdentities(requested, found);
  return offered.size();
}

// The tokens, written in one go by PyKCS11 with keys and certificates made
// by python3-cryptography. Runs before the signing benchmark (file order),
// whose folder then takes the module over.
struct Tokens {
  Tokens() {
    const std::string d = dir.path;
    for (int t = 0; t < kTokens; t++)
      run("softhsm2-util --init-token --free --label disc" + std::to_string(t) +
          " --pin 1234 --so-pin 5678");
    std::ofstream(d + "/write.py")
        << "import datetime, PyKCS11\n"
           "from PyKCS11.LowLevel import *\n"
           "from cryptography import x509\n"
           "from cryptography.hazmat.primitives import hashes, serialization\n"
           "from cryptography.hazmat.primitives.asymmetric import ec\n"
           "from cryptography.x509.oid import NameOID\n"
           "P256 = bytes.fromhex('06082a8648ce3d030107')\n"
           "lib = PyKCS11.PyKCS11Lib(); lib.load('"
        << kSoftHsm
        << "')\n"
           "now = datetime.datetime.utcnow()\n"
           "for slot in lib.getSlotList(tokenPresent=True):\n"
           "  info = lib.getTokenInfo(slot)\n"
           "  if not info.flags & CKF_TOKEN_INITIALIZED: continue\n"
           "  label = info.label.strip()\n"
           "  s = lib.openSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION); s.login('1234')\n"
           "  for i in range("
        << kPerToken
        << "):\n"
           "    key = ec.generate_private_key(ec.SECP256R1())\n"
           "    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, f'{label}-{i}')])\n"
           "    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)\n"
           "            .public_key(key.public_key()).serial_number(i + 1)\n"
           "            .not_valid_before(now).not_valid_after(now + datetime.timedelta(days=2))\n"
           "            .sign(key, hashes.SHA256()))\n"
           "    der = cert.public_bytes(serialization.Encoding.DER)\n"
           "    point = key.public_key().public_bytes(serialization.Encoding.X962,\n"
           "                                          "
           "serialization.PublicFormat.UncompressedPoint)\n"
           "    common = [(CKA_TOKEN, True), (CKA_ID, bytes([i + 1])), (CKA_LABEL, f'id{i}')]\n"
           "    s.createObject(common + [(CKA_CLASS, CKO_CERTIFICATE),\n"
           "        (CKA_CERTIFICATE_TYPE, CKC_X_509), (CKA_VALUE, der),\n"
           "        (CKA_SUBJECT, name.public_bytes())])\n"
           "    s.createObject(common + [(CKA_CLASS, CKO_PUBLIC_KEY), (CKA_KEY_TYPE, CKK_EC),\n"
           "        (CKA_EC_PARAMS, P256), (CKA_EC_POINT, bytes([4, len(point)]) + point)])\n"
           "    s.createObject(common + [(CKA_CLASS, CKO_PRIVATE_KEY), (CKA_KEY_TYPE, CKK_EC),\n"
           "        (CKA_PRIVATE, True), (CKA_SIGN, True), (CKA_EC_PARAMS, P256),\n"
           "        (CKA_VALUE, key.private_numbers().private_value.to_bytes(32, 'big'))])\n";
    run("/usr/bin/python3 " + d + "/write.py");
    pubKey::certificateUsernameParam().setParam("cn", 100);
    countStoreReads();
  }

  // The spy keeps allocations past C_Finalize: it runs in a child that
  // leaves without the leak check.
  void countStoreReads() {
    const std::string log = dir.path + "/spy.log";
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("PKCS11SPY", kSoftHsm, 1);
      ::setenv("PKCS11SPY_OUTPUT", log.c_str(), 1);
      pubKey::Pkcs11Library::reset();
      pubKey::pkcs11LibParam().setParam(kSpy, 100);
      pubKey::AuthkeyIdentityList found;
      try {
        discoverAndFind(found);
      } catch (...) {
      }
      pubKey::Pkcs11Library::reset();
      ::_exit(0);
    }
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);)
      if (l.size() > 21 && l.compare(l.size() - 21, 21, ": C_GetAttributeValue") == 0) storeReads++;
  }

  tokenbench::Folder dir;
  double storeReads = 0;
};

Tokens& tokens() {
  static Tokens t;
  return t;
}

void BM_TokenDiscoveryStore(benchmark::State& state) {
  Tokens& t = tokens();
  size_t offered = 0, found = 0;
  for (auto _ : state) {
    pubKey::AuthkeyIdentityList ids;
    offered = discoverAndFind(ids);
    found = ids.size();
  }
  if (offered != 2 * kTokens * kPerToken || found != size_t(kTokens * kPerToken))
    return state.SkipWithError("the store did not find every identity");
  state.counters["GetAttributeValue"] = t.storeReads;
}
BENCHMARK(BM_TokenDiscoveryStore)->Unit(benchmark::kMillisecond);

// One search of the class (and key type or certificate type), one handle
// per C_FindObjects as the store asks, and one read of each object found.
int walk(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_CLASS cls, CK_ULONG kind,
         bool certificates) {
  CK_ATTRIBUTE query[] = {{CKA_CLASS, &cls, sizeof cls},
                          {certificates ? CKA_CERTIFICATE_TYPE : CKA_KEY_TYPE, &kind, sizeof kind}};
  std::vector<CK_OBJECT_HANDLE> found;
  if (f->C_FindObjectsInit(s, query, 2) != CKR_OK) return -1;
  CK_OBJECT_HANDLE h = 0;
  CK_ULONG n = 0;
  while (f->C_FindObjects(s, &h, 1, &n) == CKR_OK && n == 1) found.push_back(h);
  f->C_FindObjectsFinal(s);
  static uint8_t label[256], category[8], id[256], value[4096];
  for (CK_OBJECT_HANDLE o : found) {
    CK_ATTRIBUTE attrs[] = {{CKA_LABEL, label, sizeof label},
                            {CKA_ID, id, sizeof id},
                            {CKA_CERTIFICATE_CATEGORY, category, sizeof category},
                            {CKA_VALUE, value, sizeof value}};
    if (f->C_GetAttributeValue(s, o, attrs, certificates ? 4 : 2) != CKR_OK) return -1;
  }
  return int(found.size());
}

void BM_TokenDiscoveryBare(benchmark::State& state) {
  tokens();
  CK_FUNCTION_LIST* f = pubKey::Pkcs11Library::get(kSoftHsm).fn();
  int reads = 0;
  for (auto _ : state) {
    reads = 0;
    CK_SLOT_ID slots[64];
    CK_ULONG count = 64;
    if (f->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK)
      return state.SkipWithError("no slot list");
    for (CK_ULONG i = 0; i < count; i++) {
      for (int pass = 0; pass < 2; pass++) {
        CK_TOKEN_INFO info;
        if (f->C_GetTokenInfo(slots[i], &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED))
          continue;
        pubKey::Pkcs11Session s(slots[i]);
        reads += walk(f, s.handle(), CKO_CERTIFICATE, CKC_X_509, true);
        if (pass == 1) reads += walk(f, s.handle(), CKO_PUBLIC_KEY, CKK_EC, false);
      }
    }
  }
  if (reads != 3 * kTokens * kPerToken) return state.SkipWithError("the bare walk fell short");
  state.counters["GetAttributeValue"] = reads;
}
BENCHMARK(BM_TokenDiscoveryBare)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_TokenDiscoveryStore", "BM_TokenDiscoveryBare");

}  // namespace
