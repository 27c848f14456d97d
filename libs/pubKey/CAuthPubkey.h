#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/MBuf.h"
#include "plat/String.h"
#include "pubKey/AuthkeyStore.h"
#include "pubKey/KeyHash.h"
#include "qvauth/CAuth.h"

namespace pubKey {

// The 13 bytes that bind the method's signatures to it
// (docs/protocol/public-key.md).
constexpr char kMethodLabel[] = "QTM-PUBKEY-V1";
static_assert(sizeof kMethodLabel == 14);

// The user name as the method signs and sends it: at most 255 bytes, cut
// on a character boundary.
plat::String signedUsername(const char* username);

// M = label, session id, user name; the data to sign is M combined by
// exclusive-or with HKDF-SHA-256 (salt the label, key material the session
// id, no info) of M's length. `out` becomes a secure buffer.
void makeSignedData(const plat::MBuf& sessionId, const char* username, plat::MBuf& out);

// The session module's side of the method.
class PubkeyPrompt {
 public:
  virtual ~PubkeyPrompt();
  // The method was chosen: discover keys, or sign with the configured one.
  virtual void start(PubkeyPromptCallback* callback) = 0;
  // The keys the server accepts; the list is the receiver's.
  virtual void keysRequested(KeyHashList keys, PubkeyPromptCallback* callback) = 0;
  virtual void authResult(bool accepted) = 0;
};

// Method 3 on the viewer: an optional key query (the identifiers of the
// keys it could use, the server's list of those it accepts), then one
// public key, its user name and a signature over data bound to the
// connection's session id; the server answers with one byte.
class CAuthPubkey : public qvauth::CAuth, private PubkeyPromptCallback {
 public:
  CAuthPubkey(qvauth::CConn& conn, PubkeyPrompt* prompt);
  ~CAuthPubkey() override;

  void start(rdr::InStream& data) override;
  // Resumes at the last completed step when the input runs out.
  bool processMsg() override;

  const std::vector<uint32_t>& serverTypes() const { return types_; }

 private:
  enum State { kNone, kReadType, kReadCount, kReadEntry, kReadResult };

  void keysDiscovered(KeyHashList keys, const char* username) override;
  void signatureReady(const AuthPublicKey* key, int32_t type, const plat::MBuf& signature) override;
  void dataToSign(const char* username, plat::MBuf& out) override;
  bool isSignatureTypeSupported(int32_t type) override;
  void sendCancel();

  PubkeyPrompt* prompt_;
  State state_ = kReadType;
  std::vector<uint32_t> types_;
  int32_t expected_ = -1;
  uint16_t remaining_ = 0;
  KeyHashList received_;
};

class CAuthPubkeyFactory : public qvauth::CAuthFactory {
 public:
  CAuthPubkeyFactory(qvauth::CAuthFactoryMgr* mgr, PubkeyPrompt* prompt);
  ~CAuthPubkeyFactory() override;
  std::unique_ptr<qvauth::CAuth> create(uint32_t number, qvauth::CConn& conn) override;

 private:
  PubkeyPrompt* prompt_;
};

}  // namespace pubKey
