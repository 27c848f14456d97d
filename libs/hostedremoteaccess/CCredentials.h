#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hosted/Bed.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/CapsCredProvider.h"
#include "plat/Json.h"
#include "plat/SecureString.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace plat {
class Clock;
}

namespace hostedremoteaccess {

class BedCacheFile;
class CloudTokenVault;

// A credential failure of the account's session.
class CCredentialsException : public hosted::HostedException {
 public:
  explicit CCredentialsException(const char* code);
  ~CCredentialsException() override;
};

// The signed-in account of one process; copied whole.
struct CredentialsRecord {
  CredentialsRecord() = default;
  CredentialsRecord(const CredentialsRecord& other);
  CredentialsRecord& operator=(const CredentialsRecord& other);

  plat::String email;
  plat::String firstName;
  plat::String lastName;
  plat::SecureString sessionToken;
  plat::String session;
  plat::SecureString refreshToken;
  // Expiry of sessionToken (ticks), from its "exp" claim at load.
  int64_t tokenExpiry = INT64_MAX;
  bool requiresReauth = false;
  bool requiresTerms = false;

  void clear();
  // Replaces the refresh token when the text differs.
  void setRefreshToken(const char* token);

  // The cache file's form; without tokens, the keys of the two tokens are
  // left out.
  hosted::BedPtr toBed(bool withTokens = true) const;
  // Takes each key present; an inconsistent record throws a plat::Exception
  // with empty text. Tokens the map lacks may come from `vaultTokens`.
  static CredentialsRecord fromBed(const hosted::BedMap& map, CloudTokenVault* vault = nullptr);
  // The record's consistency: an e-mail needs a token and a session, and no
  // account field is set without an e-mail.
  void check() const;
};

// The account's credentials and session token: kept in the cache file
// (tokens in the Secret Service where one answers), handed to the account
// services' calls, renewed after a refused token, shared with the other
// processes of the application through the file.
class CCredentials : public CapsCredProvider,
                     public plat::Timer::Callback,
                     public CapsRequestCallback {
 public:
  static constexpr int32_t kReloadMs = 120000;
  static constexpr int32_t kRenewalMs = 600000;
  // The file key that says the tokens are in the Secret Service.
  static constexpr const char* kTokensInVaultKey = "local/tokens-in-secret-service";

  // caller, store, vault and clock are not owned; a null vault is the
  // process's one, a null clock the system's.
  CCredentials(CapsCaller* caller, BedCacheFile* store, uint32_t signInScope,
               CloudTokenVault* vault = nullptr, const plat::Clock* clock = nullptr);
  ~CCredentials() override;
  CCredentials(const CCredentials&) = delete;
  CCredentials& operator=(const CCredentials&) = delete;

  const CredentialsRecord& get();
  void setSession(const CredentialsRecord& record, bool deleteOldSession);
  void setAccountNames(const char* email, const char* firstName, const char* lastName);
  void setToken(const char* token, bool fromRenewal);
  void markRequiresReauth();
  void clearRequiresTerms();
  void wipe(bool keepRenewal);
  void reload();
  void deleteMySession(const char* token);
  uint32_t msUntilExpiry();
  uint32_t signInScope() const { return signInScope_; }
  // What the account's calls are made with (may be null).
  CapsCaller* caller() const { return caller_; }
  // Where the tokens are kept, or held when the Secret Service refuses them.
  CloudTokenVault& vault() const { return *vault_; }

  int64_t clockOffset = 0;

  static plat::SharedPtr<plat::JsonObject> parseTokenClaims(const char* token);
  // "Tessaly-Set-Token" of an answer; plat::Exception when absent.
  static plat::String tokenFromResponse(CapsCall* call);

  // CapsCredProvider
  bool getToken(plat::SecureString& token) override;
  bool hasRefreshToken() override;
  bool getUserPassword(plat::SecureString& user, plat::SecureString& password) override;
  std::unique_ptr<hosted::HostedException> checkResponse(CapsCall* call) override;
  std::unique_ptr<hosted::HostedException> checkFailure(
      CapsCall* call, const hosted::HostedException& error) override;

  // Test access.
  bool renewalRunning() const { return renewalRequest_ != nullptr; }
  bool renewalTimerRunning() const { return renewalTimer_.isRunning(); }
  size_t pendingDeletions() const { return deleteRequests_.size(); }

 private:
  bool timerExpired(plat::Timer* timer) override;
  void requestComplete(CapsCall* call, const plat::MBuf& body, const char* contentType) override;
  void requestFailed(CapsCall* call, const hosted::HostedException& error) override;
  bool isSuccessStatus(CapsCall* call, int32_t status) override;

  void load();
  void save();
  void loadDue();
  void cancelRenewal(const char* why);
  void deleteSession(const char* id, const char* token);
  void startRenewal();
  std::unique_ptr<hosted::HostedException> analyseFailure(CapsCall* call);
  int64_t now() const;
  // Removes the Secret Service items of the session last kept there.
  void forgetVaultItems();

  CapsCaller* caller_;
  BedCacheFile* store_;
  uint32_t signInScope_;
  CloudTokenVault* vault_;
  const plat::Clock* clock_;
  CredentialsRecord record_;
  bool reloadPending_ = true;
  plat::Timer renewalTimer_;
  plat::Timer reloadTimer_;
  std::unique_ptr<CapsCall> renewalRequest_;
  std::vector<std::unique_ptr<CapsCall>> deleteRequests_;
  // The account and session whose tokens the Secret Service holds for us.
  bool inVault_ = false;
  plat::String vaultAccount_;
  plat::String vaultSession_;
};

}  // namespace hostedremoteaccess
