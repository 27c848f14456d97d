#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/String.h"
#include "sso/GssApi.h"

namespace plat {
class LogSrc;
}
namespace qvauth {
class SConn;
class SSession;
}  // namespace qvauth

// The server's side of single sign-on: a Kerberos acceptor whose contexts
// are numbered, in process (GaiDirect) or over the root co-process's "gss"
// service (GaiIpc), and the acceptors the security code asks for packages.
namespace sso {

// The one package the server offers.
constexpr const char* kKerberosPackage = "Kerberos";
// Tokens cross the co-process channel with a u16 length.
constexpr size_t kMaxChannelToken = 0xFFFF;
// On the viewer's wire 0xFFFF abandons a package, so a token stays below it.
constexpr size_t kMaxWireToken = 0xFFFE;

// `KerberosServicePrincipalName` (alias `KerberosPrincipalName`).
plat::StringParameter& kerberosServicePrincipalNameParam();
// The parameter's value with HOSTNAME, MACHINENAME and DOMAINNAMEDNS (then
// the environment) expanded; built anew at every call.
plat::String servicePrincipalName();

// A failed Kerberos library call: "krb5_<call>: <library's text> (<code>)".
class Krb5Error : public plat::Exception {
 public:
  Krb5Error(GssApi& api, gss::krb5_context context, const char* call, gss::krb5_error_code code);
  ~Krb5Error() override;
  gss::krb5_error_code code() const { return code_; }

 private:
  gss::krb5_error_code code_;
};

// The principal's account name as the directory maps it; nothing on Linux,
// where the system's GSS library never lives under "/System/Library/". A
// seam, so the mapping order stays one.
std::optional<std::string> directoryAccountName(const GssApi& api, const std::string& principal,
                                                std::string& error);

// One acceptance in progress, on a binding of its own. The library's
// default acceptor credentials (the key table) are used.
class GssAcceptorContext {
 public:
  GssAcceptorContext();
  ~GssAcceptorContext();
  GssAcceptorContext(const GssAcceptorContext&) = delete;
  GssAcceptorContext& operator=(const GssAcceptorContext&) = delete;

  // One gss_accept_sec_context step; true when the context is complete.
  // "Token OID not negotiated" when the mechanism is not Kerberos.
  bool step(size_t length, const uint8_t* token, plat::MBuf& out);
  // The initiator's principal, once complete.
  std::string principal();
  // The local account the principal maps to; each failed way is noted in
  // `messages`. None when no way yields an existing account.
  std::optional<std::string> localAccount(const std::string& principal,
                                          std::vector<std::string>& messages);
  uint32_t flags() const { return flags_; }
  GssApi& api() { return api_; }
  gss::cred_id_t delegated() const { return delegated_; }

 private:
  void releaseStep();

  GssApi api_;
  gss::cred_id_t delegated_ = nullptr;
  gss::ctx_id_t context_ = nullptr;
  gss::buffer_desc output_{0, nullptr};
  gss::name_t source_ = nullptr;
  uint32_t flags_ = 0;
  uint32_t timeRec_ = 0;
};

// What one accept call gives: the output token and, when complete, who.
struct AcceptResult {
  plat::MBuf output;
  bool complete = false;
  std::string principal;
  // Empty when the principal maps to no existing account.
  std::string userName;
  uint32_t flags = 0;
  std::vector<std::string> messages;
  AcceptResult() { output.setSecure(true); }
};

class GssAcceptorImpl {
 public:
  virtual ~GssAcceptorImpl();
  virtual uint32_t newContext() = 0;
  virtual void deleteContext(uint32_t id) = 0;
  // One step of the context's exchange; tokens of more than 65535 bytes are
  // refused before they go anywhere.
  virtual bool accept(uint32_t id, size_t length, const uint8_t* token, AcceptResult& out) = 0;
};

// In process: contexts numbered from 1, never reused.
class GaiDirect : public GssAcceptorImpl {
 public:
  GaiDirect();
  ~GaiDirect() override;
  uint32_t newContext() override;
  void deleteContext(uint32_t id) override;
  bool accept(uint32_t id, size_t length, const uint8_t* token, AcceptResult& out) override;
  size_t contexts() const { return contexts_.size(); }

 private:
  std::map<uint32_t, std::unique_ptr<GssAcceptorContext>> contexts_;
  uint32_t next_ = 1;
};

// The process's acceptor: over "root" when the co-process is there, else
// in process. Made once, on first use.
GssAcceptorImpl& getGssAcceptor();

// A credential cache file holding the viewer's delegated credentials,
// owned by the user and removed when this goes.
class DelegatedCredentials {
 public:
  explicit DelegatedCredentials(std::string path) : path_(std::move(path)) {}
  ~DelegatedCredentials();
  DelegatedCredentials(const DelegatedCredentials&) = delete;
  DelegatedCredentials& operator=(const DelegatedCredentials&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes the context's delegated credentials to a fresh file of the user's
// ("krb5cc_<uid>_XXXXXX" in the temporary folder, mode 0600, made with
// O_EXCL|O_NOFOLLOW so a planted link is never followed).
std::unique_ptr<DelegatedCredentials> storeDelegatedCredentials(GssAcceptorContext& context,
                                                                uid_t uid);

// What the security code asks of single sign-on.
class Acceptor {
 public:
  virtual ~Acceptor();
  virtual std::optional<plat::String> servicePrincipalName() = 0;
  // One token; the output token (maybe empty) and, when the exchange is
  // complete, the session of the mapped local user. Throws on failure.
  virtual std::unique_ptr<qvauth::SSession> accept(size_t length, const uint8_t* token,
                                                   plat::MBuf& out) = 0;
};

// What method 4 and the SSO types share on the server.
// AuthFailure and AuthDenied end single sign-on; any other failure lets the
// next package be tried.
bool isFinalFailure(const plat::Exception& e);
// The viewer's names that the server has, in the viewer's order (a name
// sent twice is tried twice).
void appendCommon(const std::vector<plat::String>& ours, plat::String name,
                  std::deque<plat::String>& common);
// One viewer token to the acceptor: the reply token, refused when the
// viewer's u16 length cannot carry it (0xFFFF is the abandon marker), and
// the session, logged and refused (AuthDenied) when it has no access.
std::unique_ptr<qvauth::SSession> acceptToken(Acceptor& acceptor, size_t length,
                                              const uint8_t* token, plat::MBuf& reply,
                                              plat::LogSrc& log);

class AcceptorFactory {
 public:
  virtual ~AcceptorFactory();
  virtual std::vector<plat::String> packages() = 0;
  // plat::Exception for a package it does not support.
  virtual std::unique_ptr<Acceptor> createAcceptor(const qvauth::SConn* conn,
                                                   const char* package) = 0;
};

}  // namespace sso
