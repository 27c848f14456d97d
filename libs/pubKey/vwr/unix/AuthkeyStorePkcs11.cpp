#include "pubKey/vwr/unix/AuthkeyStorePkcs11.h"

#include <cstring>

#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "os/Accounts.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "pubKey/CertificateUsername.h"
#include "pubKey/PubkeyStrings.h"
#include "pubKey/vwr/unix/Pkcs11Api.h"

namespace pubKey {

namespace {

RegisterStrings gRegister;

// An identity on a token: where it is and what names its key pair.
struct Pkcs11Identity : AuthkeyIdentity {
  Pkcs11TokenInfo token;
  plat::String label;
  plat::String username;
  plat::MBuf id;
  AuthPublicKey key;
};

// A certificate record's key when it may serve, with no user name.
bool publicKeyOf(const Pkcs11Certificate& c, AuthPublicKey& key) {
  if (!c.usable) return false;
  if (c.rsa.get())
    key.rsa = c.rsa;
  else if (c.ec.get())
    key.ec = c.ec;
  else
    return false;
  return true;
}

// Every X.509 certificate on the token of the slot.
template <typename F>
void eachCertificate(const Pkcs11TokenInfo& token, F f) {
  Pkcs11Session session(token.slot);
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_ATTRIBUTE query[] = {{CKA_CLASS, &cls, sizeof cls},
                          {CKA_CERTIFICATE_TYPE, &type, sizeof type}};
  std::vector<CK_OBJECT_HANDLE> found;
  {
    Pkcs11ObjectSearch search(session.handle(), query, 2);
    while (search.next()) found.push_back(search.current());
  }
  for (CK_OBJECT_HANDLE h : found) f(session, Pkcs11Certificate(session.handle(), h));
}

bool loginNeeded(const Pkcs11TokenInfo& token) {
  switch (pkcs11LoginParam().getInt()) {
    case 1:
      return true;
    case 2:
      return false;
    default:
      return token.loginRequired;
  }
}

// The public-key object of the pair: by CKA_ID when the certificate has
// one, else by a label that is not empty.
bool hasPublicHalf(Pkcs11Session& session, const Pkcs11Identity& id) {
  for (CK_KEY_TYPE kind : {CKK_RSA, CKK_EC}) {
    CK_OBJECT_CLASS cls = CKO_PUBLIC_KEY;
    CK_ATTRIBUTE query[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_KEY_TYPE, &kind, sizeof kind}};
    std::vector<CK_OBJECT_HANDLE> found;
    {
      Pkcs11ObjectSearch search(session.handle(), query, 2);
      while (search.next()) found.push_back(search.current());
    }
    for (CK_OBJECT_HANDLE h : found) {
      const Pkcs11Key key(session.handle(), h, false);
      if (id.id.size()
              ? key.id == id.id
              : id.label.c_str()[0] && std::strcmp(key.label.c_str(), id.label.c_str()) == 0)
        return true;
    }
  }
  return false;
}

}  // namespace

AuthkeyStorePkcs11::AuthkeyStorePkcs11(vwr::CSession* session)
    : session_(session), path_(pkcs11LibParam().getValueStr()) {}

AuthkeyStorePkcs11::~AuthkeyStorePkcs11() = default;

void AuthkeyStorePkcs11::discoverKeys(const char* username, KeyHashList& keys) {
  if (!path_.c_str()[0]) return;
  try {
    Pkcs11Library::get(path_.c_str());
  } catch (const plat::DynamicFnLoadFailed&) {
    throw plat::Exception(LOC_TEXT("pubKey_pkcs11_bad_lib"));
  }
  plat::LogSrc& log = pkcs11StoreLog();
  Pkcs11SlotIterator slots;
  for (;;) {
    try {
      if (!slots.next()) break;
    } catch (const plat::Exception& e) {
      log.debug("Exception loading next card: %s", e.msg());
      break;
    }
    const Pkcs11TokenInfo token = slots;
    if (!token.tokenInitialized) {
      log.debug("Not using card %s: Not initialised", token.tokenLabel.c_str());
      continue;
    }
    try {
      eachCertificate(token, [&](Pkcs11Session&, const Pkcs11Certificate& c) {
        const plat::String name =
            plat::strFormat("%s - %s", token.tokenLabel.c_str(), c.label.c_str());
        try {
          AuthPublicKey key;
          if (!publicKeyOf(c, key)) {
            log.debug("Not using cert %s: Missing key", name.c_str());
            return;
          }
          const plat::String user = usernameFromCertificate(*c.certificate, username);
          if (user.isNull()) {
            log.debug("Not using cert %s: No username", name.c_str());
            return;
          }
          addKeyHashes(key, keys, user.c_str(), c.fingerprint.c_str());
        } catch (const plat::Exception& e) {
          log.debug("Exception loading cert %s: %s", name.c_str(), e.msg());
        }
      });
    } catch (const plat::Exception& e) {
      log.debug("Exception loading certs from card %s: %s", token.tokenLabel.c_str(), e.msg());
    }
  }
}

void AuthkeyStorePkcs11::findIdentities(const KeyHashList& requested, AuthkeyIdentityList& out) {
  if (!path_.c_str()[0]) return;
  plat::LogSrc& log = pkcs11StoreLog();
  try {
    Pkcs11Library::get(path_.c_str());
  } catch (const plat::Exception& e) {
    log.debug("Exception initialising PKCS11 lib: %s", e.msg());
    return;
  }
  Pkcs11SlotIterator slots;
  for (;;) {
    try {
      if (!slots.next()) break;
    } catch (const plat::Exception&) {
      break;
    }
    const Pkcs11TokenInfo token = slots;
    if (!token.tokenInitialized) continue;
    if (loginNeeded(token)) {
      const char* why = !token.userPinInitialized  ? "PIN not initialised"
                        : token.userPinLocked      ? "PIN has been locked"
                        : token.userPinToBeChanged ? "PIN change required"
                                                   : nullptr;
      if (why) {
        pkcs11Log().error("Skipping token, %s", why);
        continue;
      }
    }
    try {
      std::vector<std::unique_ptr<Pkcs11Identity>> matched;
      eachCertificate(token, [&](Pkcs11Session& session, const Pkcs11Certificate& c) {
        AuthPublicKey key;
        if (!publicKeyOf(c, key)) return;
        KeyHashList own;
        addKeyHashes(key, own, nullptr, nullptr);
        for (const KeyHashPtr& r : requested) {
          for (const KeyHashPtr& o : own) {
            if (!o->sameKey(*r)) continue;
            auto id = std::make_unique<Pkcs11Identity>();
            id->token = token;
            id->label = c.label;
            id->username = r->username;
            id->id.assign(c.id);
            id->certificate = c.certificate;
            id->key = key;
            id->key.username = r->username;
            matched.push_back(std::move(id));
            return;
          }
        }
        (void)session;
      });
      if (matched.empty()) continue;
      Pkcs11Session session(token.slot);
      for (auto& id : matched) {
        if (!hasPublicHalf(session, *id)) continue;
        const plat::String display = ssl::SslCertificate::displayName(
            id->certificate->subjectAttributes(), &id->certificate->altNames());
        loc::FmtArgs args(display.c_str(), id->username.c_str(), token.slotDescription.c_str());
        loc::formatArgs(id->name, LOC_RAW("pubKey_choicedlg_usernamefromtokenid"), args.head());
        id->store = this;
        out.emplace_back(id.release());
      }
    } catch (const plat::Exception& e) {
      log.debug("Exception searching for certs from card %s: %s", token.tokenLabel.c_str(),
                e.msg());
    }
  }
}

void AuthkeyStorePkcs11::listKeys(std::vector<AuthkeyListEntry>& entries) {
  const plat::String path = pkcs11LibParam().getValueStr();
  if (!path.c_str()[0]) return;
  Pkcs11Library::get(path.c_str());
  const plat::String login = os::getUserName(false);
  Pkcs11SlotIterator slots;
  while (slots.next()) {
    const Pkcs11TokenInfo token = slots;
    if (!token.tokenInitialized) continue;
    try {
      eachCertificate(token, [&](Pkcs11Session&, const Pkcs11Certificate& c) {
        AuthPublicKey key;
        if (!publicKeyOf(c, key)) return;
        key.username = usernameFromCertificate(*c.certificate, login.c_str());
        entries.emplace_back(key, nullptr, token.removable);
      });
    } catch (const plat::Exception&) {
    }
  }
}

void AuthkeyStorePkcs11::cancel() {}

void AuthkeyStorePkcs11::useIdentity(AuthkeyIdentityPtr, PubkeyPromptCallback*) {
  throw plat::Exception("Signing with a PKCS #11 token is not available yet");
}

}  // namespace pubKey
