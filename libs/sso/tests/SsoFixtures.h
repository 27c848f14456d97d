#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "ScriptedRfbServer.h"
#include "TestKdc.h"

namespace ssotest {

// The configuration folder that holds the "ssolib" link, on a tmpfs of
// the test's own mounted on a root-owned folder in a private mount
// namespace of the calling thread: the link check wants a path that no one
// but the super-user could change, which a folder under /tmp never is.
// Needs root; otherwise skipped() says why. The system configuration
// folder points here while the object lives.
class SsoLinkDir {
 public:
  // Scratch: a folder of the test's own, named as the system configuration
  // folder. System: the real "/etc/tolmar", made in an overlay of /etc that
  // only this thread and the programs it starts see (for qtmconnect).
  enum class Where { Scratch, System };
  explicit SsoLinkDir(Where where = Where::Scratch);
  ~SsoLinkDir();
  SsoLinkDir(const SsoLinkDir&) = delete;
  SsoLinkDir& operator=(const SsoLinkDir&) = delete;

  const std::string& skipped() const { return skipped_; }
  // The system configuration folder ("<tmpfs>/tolmar-N"). N differs for
  // each object: the loader keeps a path it opened as a name of the library
  // it found there, so a link path that once led to MIT's library, which the
  // tests link and which never unloads, would lead there for good.
  std::string configDir() const { return system_ ? "/etc/tolmar" : scratchConfigDir_; }
  std::string linkPath() const { return configDir() + "/ssolib"; }
  // A copy of the file in the tmpfs, owned by root and mode 0755.
  std::string copyIn(const std::string& file);
  // "ssolib" pointing at the target (replacing an earlier link).
  void linkTo(const std::string& target);
  void unlink();

 private:
  std::string libDir() const { return system_ ? configDir() + "/lib" : mountPoint_ + "/lib"; }

  bool system_ = false;
  bool overlaid_ = false;
  // The mount point of the system case, removed once unmounted.
  std::optional<plattest::ScratchDir> etcScratch_;
  std::string mountPoint_;
  std::string scratchConfigDir_;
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

// Tests in the test realm: one KDC for the suite, and per test the
// "ssolib" link (to the system's MIT library unless the test links another)
// and the user's ticket. Skipped where the Kerberos programs or root are
// missing, with the reason.
class RealmTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kdc_ = new TestKdc(); }
  static void TearDownTestSuite() {
    delete kdc_;
    kdc_ = nullptr;
  }
  void SetUp() override;
  // Links "ssolib" to the system's library of that name.
  void useLibrary(const char* soname);

  static TestKdc* kdc_;
  SsoLinkDir link_;
};

// The server's side of method 4 at version 5.0 under RA4: it offers the
// method, names the package and the service principal, accepts the
// viewer's tokens with KrbAcceptor and, once the context is complete, ends
// the method and opens the session. A viewer that answers with the retry
// marker (or tokens the acceptor refuses) is told the method is over and
// the connection is closed ("NoAuthMethods"). What happened is kept for the
// test once the server thread has ended.
struct SsoServer {
  std::string principal = "host/qtm.test@QTM.TEST";

  std::atomic<bool> opened{false};
  uint32_t chosen = 0;
  std::vector<std::string> packages;
  bool retried = false;
  std::string client;
  bool delegated = false;
  uint32_t flags = 0;
  std::string acceptError;

  void serve(rfbtest::ScriptedRfbServer::Peer& peer);
};

// The server's side of a single-sign-on security type at version 3.8 over
// a scripted server's socket: the RA2 exchange (the shared rfbsec
// exchange in the server role, with rfbsectest::testKey(0)), the SSO part
// from the wire format with KrbAcceptor judging the tokens, or, after the
// viewer's retry marker, an empty package name and the user name and
// password read as two wire strings; then the fresh key of 14 and 134,
// the plain streams of 12 and 132, the security result, ClientInit and
// ServerInit. Kept for the test once the server thread has ended.
struct SsoTypeServer {
  uint32_t type = 14;
  std::string principal = "host/qtm.test@QTM.TEST";

  std::atomic<bool> opened{false};
  int retries = 0;
  std::string client;
  std::string user, password;
  std::string acceptError;

  void serve(rfbtest::ScriptedRfbServer::Peer& peer);
};

}  // namespace ssotest
