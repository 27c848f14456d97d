/*
 * Runs the client's side of public-key authentication for one session. The method calls start,
 * which either gathers the stores' keys for the server to pick from (discover, then keysRequested)
 * or signs at once with one named key (immediate). The stores answer through signatureReady,
 * dataToSign and isSignatureTypeSupported, which reach the method through promptCallback_ while a
 * signature is pending. authResult then turns sentKeyHashes_ into a remembered choice, blacklist
 * entries or an error. A reason left in pendingCloseReason_ waits for connectFailed, and a
 * connection change drops it.
 */
#include "pubKey/session/CModulePubkeyAuth.h"

#include <cstring>

#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleUserPasswd.h"
#include "loc/Localize.h"
#include "plat/Base64.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "pubKey/PubkeyStrings.h"
#include "pubKey/vwr/unix/AuthkeyStoreFiles.h"
#include "pubKey/vwr/unix/AuthkeyStorePkcs11.h"
#include "qvauth/AuthExceptions.h"
#include "rfb/ConnClose.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "vwr/ConnParams.h"

namespace pubKey {

namespace {

plat::LogSrc vlog("CModulePubkeyAuth");
RegisterStrings gRegister;

// The bytes a key is blacklisted under: the SHA-256 form when there is one, otherwise the SHA-1
// form. The two forms of one key do not match each other, so a key is recognised only in a form
// that was recorded.
const plat::MBuf& identifier(const KeyHash& k) {
  return k.pubkeySha256.size() ? k.pubkeySha256 : k.spkiSha1;
}

// Two empty buffers are equal without calling memcmp, which must not be given a null pointer even
// for a length of zero.
bool sameBytes(const plat::MBuf& a, const plat::MBuf& b) {
  return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// A null name matches only another null name, not an empty one: null means no user was given,
// empty is a user name in its own right.
bool sameUser(const plat::String& a, const plat::String& b) {
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  return std::strcmp(a.c_str(), b.c_str()) == 0;
}

const char* text(const plat::String& s) { return s.isNull() ? "" : s.c_str(); }

// The text serves as message and as detail; connectFailed hands both on.
rfb::ConnClose reasonOf(const char* text, const char* type, uint32_t code) {
  return rfb::ConnClose(text, type, code, text);
}

}  // namespace

CModulePubkeyAuth::CModulePubkeyAuth(vwr::CSession* session, cmisc::CFeatureUserPasswd* userPasswd)
    : CModule(session), userPasswd_(userPasswd), authFactory_(&session->authFactories(), this) {
  // Shared by the token store and the combined store. A false result from closeWith means the
  // error was not dealt with here and has to be thrown on.
  auto onError = [this](const plat::Exception& e) { return closeWith(e); };
  auto tokens = std::make_unique<AuthkeyStorePkcs11>(session);
  // A reconnection signs without asking: a token that wants its PIN again
  // cannot be used for it.
  tokens->setReconnection([this] { return session_->wasConnected(); });
  tokens->setErrorHandler(onError);
  keyStore_ = std::make_unique<AuthkeyStoreMulti>(std::make_unique<AuthkeyStoreFiles>(session),
                                                  std::move(tokens), session, onError);
}

// The stores' callbacks capture this object, so the stores go while the other members still exist.
// Left to the implicit order, the members declared after keyStore_ would be destroyed before it.
CModulePubkeyAuth::~CModulePubkeyAuth() {
  pendingCloseReason_.reset();
  blacklistedKeys_.clear();
  sentKeyHashes_.clear();
  keyStore_.reset();
}

// A configuration without the parameter counts as "<auto>"; a parameter that is present but empty
// stays empty, which switches the method off in start.
plat::String CModulePubkeyAuth::authCertificate() const {
  const plat::StringParameter* p = session_->config().getStringParam(kAuthCertificateParam);
  return p ? p->getValueStr() : plat::String(kAuthCertificateAuto);
}

bool CModulePubkeyAuth::closeWith(const plat::Exception& error) {
  vwr::CConn* conn = session_->conn();
  if (!conn || conn->inProcessMsg()) return false;
  // Cleared before the close, so that a signature arriving later finds no method and is dropped in
  // signatureReady.
  promptCallback_ = nullptr;
  if (!conn->isClosed()) conn->closeWithError(error);
  return true;
}

// Keeps a copy; the last reason prepared replaces any earlier one.
void CModulePubkeyAuth::prepare(const rfb::ConnClose& reason) {
  pendingCloseReason_ = std::make_unique<rfb::ConnClose>(reason);
}

// Compares the key alone, not the user name: a key refused for one user is not offered for another
// either.
bool CModulePubkeyAuth::blacklisted(const KeyHash& key) const {
  const plat::MBuf& id = identifier(key);
  for (const plat::MBuf& b : blacklistedKeys_)
    if (sameBytes(b, id)) return true;
  return false;
}

// A reconnection ignores AuthCertificate and uses the key that opened the session. If that session
// was opened without a key, the remembered choice is empty and the method is skipped.
void CModulePubkeyAuth::start(PubkeyPromptCallback* callback) {
  const std::string choice =
      session_->wasConnected() ? reconnectKeyChoice_ : std::string(text(authCertificate()));
  if (choice.empty()) {
    vlog.debug("Skipping public key authentication, disabled");
    callback->keysDiscovered(KeyHashList(), nullptr);
    return;
  }
  if (choice == kAuthCertificateAuto)
    discover(callback);
  else
    immediate(choice, callback);
}

void CModulePubkeyAuth::discover(PubkeyPromptCallback* callback) {
  plat::String user;  // null: none to ask the server about
  try {
    vwr::UserNameParam param(session_->config());
    plat::String value = param.get();
    // A name that is not empty counts at any priority, an empty one only when it was set at
    // kSettingsPriority or above. So "bob" gives "bob", a deliberately empty value gives "", and
    // an empty default leaves user null.
    if (param.getPriority() >= vwr::CSession::kSettingsPriority || text(value)[0])
      user = plat::String(text(value));
  } catch (const plat::Exception&) {
    // A configuration without "UserName" has none.
  }
  KeyHashList keys;
  keyStore_->discoverKeys(user.isNull() ? nullptr : user.c_str(), keys);
  // With neither a key nor a user there is nothing to ask the server about. The callback below
  // still runs with the empty list, and the reason is kept in case the server then finds no method
  // left.
  if (user.isNull() && keys.empty())
    prepare(reasonOf(LOC_TEXT("pubKey_keys_not_provisioned"), "KeysNotProvisioned",
                     rfb::ConnClose::kConfig));
  vlog.debug("Discovering public keys from server (additional username=%s)...",
             user.isNull() ? "<null>" : user.c_str());
  KeyHashList queried;
  for (const KeyHashPtr& k : keys) {
    const bool out = blacklisted(*k);
    vlog.debug("  %s key: username=\"%s\", key=\"%s\", certificate fingerprint=\"%s\"",
               out ? "Blacklisted" : "Querying", text(k->username), k->shortText().c_str(),
               k->certFingerprint.isNull() ? "<none>" : k->certFingerprint.c_str());
    if (out) continue;
    bool repeated = false;
    // An entry is a repeat only if the user and both hashes agree, so one key listed for two users
    // is queried twice. The first of equal entries stays, which keeps the stores' order.
    for (const KeyHashPtr& q : queried)
      if (sameUser(q->username, k->username) && sameBytes(q->pubkeySha256, k->pubkeySha256) &&
          sameBytes(q->spkiSha1, k->spkiSha1))
        repeated = true;
    if (!repeated) queried.push_back(k);
  }
  if (queried.empty()) vlog.debug("  (no keys to query)");
  // The name points into the local string, so it is valid only during this call.
  callback->keysDiscovered(std::move(queried), user.isNull() ? nullptr : user.c_str());
}

void CModulePubkeyAuth::immediate(const std::string& choice, PubkeyPromptCallback* callback) {
  // Splits at the first '$', which Base64 does not use, so "X$a$b" gives the key X and the user
  // "a$b". "X$" means an empty user, while "X" alone takes the user from "UserName".
  const size_t dollar = choice.find('$');
  const std::string encoded = choice.substr(0, dollar);
  plat::MBuf hash;
  // A value from a connection file is outside input: it is used whole or
  // not at all.
  if (!plat::base64Decode(encoded.c_str(), encoded.size(), hash) || hash.size() != 32)
    throw plat::Exception("Invalid AuthCertificate value");
  std::string user;
  if (dollar != std::string::npos) {
    user = choice.substr(dollar + 1);
  } else {
    try {
      user = text(vwr::UserNameParam(session_->config()).get());
    } catch (const plat::Exception&) {
      // No "UserName": an empty one.
    }
  }
  auto key = plat::SharedPtr<KeyHash>(new KeyHash());
  key->username = plat::String(user.c_str());
  key->pubkeySha256.assign(hash);
  KeyHashList keys{key};
  vlog.debug("Immediate public key authentication: username=\"%s\", key=\"%s\"", user.c_str(),
             key->shortText().c_str());
  // Set before the store is asked, because a single matching identity is used within authenticate
  // and may call back at once. Each path that gets no signature under way has to clear it again.
  promptCallback_ = callback;
  bool found = false;
  try {
    found = keyStore_->authenticate(keys, this);
  } catch (const plat::Exception&) {
    promptCallback_ = nullptr;
    throw;
  }
  if (!found) {
    promptCallback_ = nullptr;
    throw qvauth::AuthFailure(LOC_TEXT("pubKey_not_found"));
  }
}

void CModulePubkeyAuth::keysRequested(KeyHashList keys, PubkeyPromptCallback* callback) {
  vlog.debug(keys.empty() ? "Discovered no public keys from server"
                          : "Discovered public keys from server...");
  KeyHashList usable;
  for (const KeyHashPtr& k : keys) {
    const bool out = blacklisted(*k);
    vlog.debug("  Got%s key: username=\"%s\", key=\"%s\"", out ? " blacklisted" : "",
               text(k->username), k->shortText().c_str());
    if (!out) usable.push_back(k);
  }
  if (usable.empty()) {
    vlog.debug("Skipping key authentication, no usable public keys discovered");
    // A null key tells the method that no signature will come.
    callback->signatureReady(nullptr, kSigNone, plat::MBuf());
    prepare(reasonOf(LOC_TEXT("pubKey_keys_not_discovered"), "KeysNotDiscovered",
                     rfb::ConnClose::kConfig));
    return;
  }
  promptCallback_ = callback;
  bool found = false;
  try {
    // True means that an identity was found or a choice was put to the user, not that a signature
    // exists yet.
    found = keyStore_->authenticate(usable, this);
  } catch (const plat::Exception&) {
    promptCallback_ = nullptr;
    throw;
  }
  if (!found) {
    promptCallback_ = nullptr;
    prepare(reasonOf(LOC_TEXT("pubKey_keys_discovered_but_not_provisioned_desktop"),
                     "KeysDiscoveredButNotProvisioned", rfb::ConnClose::kConfig));
    vlog.debug("Public key authentication failed, discovered key(s) not found");
    // Goes to the method directly: promptCallback_ is null by now, so this object's own
    // signatureReady would drop the answer.
    callback->signatureReady(nullptr, kSigNone, plat::MBuf());
  }
}

void CModulePubkeyAuth::signatureReady(const AuthPublicKey* key, int32_t type,
                                       const plat::MBuf& signature) {
  // Taken and cleared first, so the method gets one answer at most and may set a new callback from
  // inside its signatureReady without losing it here.
  PubkeyPromptCallback* method = promptCallback_;
  promptCallback_ = nullptr;
  if (!method) return;
  // A missing key or an empty signature counts as a cancel by the user.
  if (key && signature.size()) {
    sentKeyHashes_.clear();
    // Recorded before the signature is passed on, because authResult refuses to run without it.
    addKeyHashes(*key, sentKeyHashes_, nullptr, nullptr);
  } else {
    prepare(qvauth::AuthCancelled());
  }
  method->signatureReady(key, type, signature);
}

void CModulePubkeyAuth::dataToSign(const char* username, plat::MBuf& out) {
  if (!promptCallback_) throw plat::Exception("No public key authentication in progress");
  promptCallback_->dataToSign(username, out);
}

bool CModulePubkeyAuth::isSignatureTypeSupported(int32_t type) {
  return promptCallback_ && promptCallback_->isSignatureTypeSupported(type);
}

void CModulePubkeyAuth::authResult(bool accepted) {
  // The first hash must be the SHA-256 form, since the remembered choice is built from it.
  if (sentKeyHashes_.empty() || !sentKeyHashes_.front()->pubkeySha256.size())
    throw plat::Exception(
        "Internal error: !sentKeyHashes.empty() && sentKeyHashes.front()->pubkeySha256");
  // Refers into sentKeyHashes_, so the list may be cleared only after the last use of sent.
  const KeyHash& sent = *sentKeyHashes_.front();
  vlog.debug("Public key authentication %s: username=\"%s\", key=\"%s\"",
             accepted ? "succeeded" : "failed", text(sent.username), sent.shortText().c_str());
  if (accepted) {
    cmisc::CModuleUserPasswd* up = userPasswd_ ? userPasswd_->prompt(session_) : nullptr;
    // Only the first recorder sets the user name; a name already recorded for the session is left
    // alone.
    if (up && !up->userNameRecorded()) {
      up->setUserNameRecorded(true);
      try {
        vwr::UserNameParam(session_->config())
            .set(text(sent.username), vwr::CSession::kSettingsPriority);
      } catch (const plat::Exception&) {
        // A configuration without "UserName" keeps nothing.
      }
    }
    const plat::String id =
        plat::base64Encode(size_t(sent.pubkeySha256.size()), sent.pubkeySha256.data());
    // Written in the form that immediate reads: 44 Base64 characters for the 32 bytes, then '$'
    // and the user. The '$' is there even for an empty user, so a reconnection does not fall back
    // to "UserName".
    usedKeyChoice_ = std::string(id.c_str()) + "$" + text(sent.username);
    sentKeyHashes_.clear();
    return;
  }
  if (session_->wasConnected()) {
    sentKeyHashes_.clear();
    // Each reconnection would be refused the same way, and the last would
    // hide this reason behind a lost connection.
    session_->setAutoReconnectAllowed(false);
    throw qvauth::AuthFailure(LOC_TEXT("pubKey_auth_change"));
  }
  const plat::String configured = authCertificate();
  if (text(configured)[0] && std::strcmp(configured.c_str(), kAuthCertificateAuto) != 0) {
    sentKeyHashes_.clear();
    throw qvauth::AuthFailure("Certificate specified by AuthCertificate rejected by server");
  }
  // Reached only with "<auto>" or an empty setting on a first connection. Returning without an
  // error leaves the method free to try again, and the blacklist keeps this key out of that
  // attempt.
  for (const KeyHashPtr& k : sentKeyHashes_) {
    if (blacklisted(*k)) continue;
    plat::MBuf id;
    id.setSecure(true);
    id.assign(identifier(*k));
    blacklistedKeys_.push_back(std::move(id));
  }
  sentKeyHashes_.clear();
}

// Runs for a connection coming up as well as going down. The blacklist and the key choices are
// left as they are, since they outlast one connection.
void CModulePubkeyAuth::connectionChanged(vwr::CConn*, bool) {
  keyStore_->cancel();
  pendingCloseReason_.reset();
  promptCallback_ = nullptr;
}

// Unless authResult fills the choice again before sessionStarted, the session is remembered as one
// opened without a key.
void CModulePubkeyAuth::connectionInfo() {
  usedKeyChoice_.clear();
  sentKeyHashes_.clear();
}

// Copied only now, so a key accepted on a connection that never became a session does not affect
// reconnections.
void CModulePubkeyAuth::sessionStarted() { reconnectKeyChoice_ = usedKeyChoice_; }

// Replaces the reason only on a first connection, when the peer closed with "NoAuthMethods" and a
// reason was prepared. Other failures keep their own text, and false tells the caller that nothing
// changed.
bool CModulePubkeyAuth::connectFailed(const plat::Exception& error, rfb::ConnClose& reason) {
  auto* close = dynamic_cast<const rfb::ConnClose*>(&error);
  const bool noMethods = close && (close->reason() & rfb::ConnClose::kPeer) &&
                         std::strcmp(close->type(), "NoAuthMethods") == 0;
  if (session_->wasConnected() || !pendingCloseReason_ || !noMethods) return false;
  char buf[plat::Exception::kMsgSize];
  vlog.debug("Replacing close message with public key message: %s",
             plat::exceptionText(buf, reason, ""));
  const rfb::ConnClose& p = *pendingCloseReason_;
  rfb::ConnClose replaced(p.msg(), p.type(), p.reason(), reason.detail());
  const char* detail = p.detail();
  if (!reason.detail() || !detail || std::strcmp(reason.detail(), detail) != 0)
    replaced.setDetail(detail);
  reason = replaced;
  return true;
}

}  // namespace pubKey
