#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/Exception.h"
#include "plat/SecureString.h"
#include "qvauth/SAuth.h"
#include "qvauth/SSessionWithPerms.h"

namespace qvauth {

// A verifier's answer that is not ready yet: the method keeps the pair and
// asks again, with the same pair, when its connection next runs.
class VerifyPending : public plat::Exception {
 public:
  VerifyPending();
  ~VerifyPending() override;
};

// A named check of a user name and password.
class UserPasswdVerifier {
 public:
  virtual ~UserPasswdVerifier();
  virtual const char* name() const = 0;
  virtual bool needsUserName(const SConn& conn) = 0;
  virtual bool needsPassword(const SConn& conn) = 0;
  // The session of whom the pair authenticates, or null. May throw
  // VerifyPending to answer later.
  virtual std::unique_ptr<SSession> verify(const SConn& conn, const char* user,
                                           const char* password) = 0;
};

// The verifiers a connection's step names (its verifier names, in order),
// behind a fallback when there is one.
class UserPasswdVerifierMgr : public UserPasswdVerifier {
 public:
  const char* name() const override { return nullptr; }
  // Adds at the end when not yet there, or removes.
  void registerVerifier(UserPasswdVerifier* verifier, bool add);
  void setFallback(UserPasswdVerifier* verifier) { fallback_ = verifier; }

  bool needsUserName(const SConn& conn) override;
  bool needsPassword(const SConn& conn) override;
  // Throws "Unknown verifier(s): %s" when the names select none.
  std::unique_ptr<SSession> verify(const SConn& conn, const char* user,
                                   const char* password) override;

 private:
  std::vector<UserPasswdVerifier*> select(const SConn& conn) const;

  std::vector<UserPasswdVerifier*> verifiers_;
  UserPasswdVerifier* fallback_ = nullptr;
};

// Method 1 on the server: one message 24 with two 256-byte fields, the user
// name and the password, each NUL-terminated.
class SAuthUserPasswd : public SAuth {
 public:
  static constexpr int32_t kFieldSize = 256;

  SAuthUserPasswd(SAuthConn& conn, UserPasswdVerifier& verifier);
  ~SAuthUserPasswd() override;
  bool processMsg(int type) override;

 private:
  UserPasswdVerifier& verifier_;
  // The message's pair, kept while the verifier's answer is pending.
  bool read_ = false;
  plat::SecureString user_;
  plat::SecureString password_;
};

// Offer data: u8 user name wanted, u8 password wanted.
class SAuthUserPasswdFactory : public SAuthFactory {
 public:
  SAuthUserPasswdFactory(SAuthFactoryMgr* mgr, UserPasswdVerifier& verifier);
  ~SAuthUserPasswdFactory() override;
  std::unique_ptr<SAuth> create(uint32_t method, SAuthConn& conn,
                                const std::vector<uint8_t>& offerData) override;
  bool offer(uint32_t method, const SConn& conn, rdr::OutStream& out) override;

 private:
  UserPasswdVerifier& verifier_;
};

}  // namespace qvauth
