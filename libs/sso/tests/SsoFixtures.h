#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ssotest {

// The configuration folder that holds the "ssolib" link, on a tmpfs of
// the test's own mounted on a root-owned folder in a private mount
// namespace of the calling thread: the link check wants a path that no one
// but the super-user could change, which a folder under /tmp never is.
// Needs root; otherwise skipped() says why. The system configuration
// folder points here while the object lives.
class SsoLinkDir {
 public:
  SsoLinkDir();
  ~SsoLinkDir();
  SsoLinkDir(const SsoLinkDir&) = delete;
  SsoLinkDir& operator=(const SsoLinkDir&) = delete;

  const std::string& skipped() const { return skipped_; }
  // The system configuration folder ("<tmpfs>/tolmar").
  std::string configDir() const { return mountPoint_ + "/tolmar"; }
  std::string linkPath() const { return configDir() + "/ssolib"; }
  // A copy of the file in the tmpfs, owned by root and mode 0755.
  std::string copyIn(const std::string& file);
  // "ssolib" pointing at the target (replacing an earlier link).
  void linkTo(const std::string& target);
  void unlink();

 private:
  std::string mountPoint_;
  std::string previous_;
  bool hadPrevious_ = false;
  bool mounted_ = false;
  std::string skipped_;
};

// The file a shared library of the system was loaded from (it is loaded,
// looked up and let go), empty when it cannot be.
std::string systemLibraryPath(const char* soname);

// The server's side of a Kerberos 5 context, on MIT's libgssapi_krb5 with
// the default key table (KRB5_KTNAME), written apart from the viewer's
// binding: the test's judge of the viewer's tokens.
class KrbAcceptor {
 public:
  KrbAcceptor();
  ~KrbAcceptor();
  KrbAcceptor(const KrbAcceptor&) = delete;
  KrbAcceptor& operator=(const KrbAcceptor&) = delete;

  // One token from the viewer; the reply, which may be empty. False (and
  // error() set) when the library refuses the token.
  bool accept(const std::vector<uint8_t>& token, std::vector<uint8_t>& reply);
  bool complete() const { return complete_; }
  uint32_t flags() const { return flags_; }
  // The authenticated client, "alice@QTM.TEST".
  const std::string& client() const { return client_; }
  bool delegated() const { return delegated_; }
  const std::string& error() const { return error_; }

 private:
  void* context_ = nullptr;
  bool complete_ = false;
  bool delegated_ = false;
  uint32_t flags_ = 0;
  std::string client_;
  std::string error_;
};

}  // namespace ssotest
