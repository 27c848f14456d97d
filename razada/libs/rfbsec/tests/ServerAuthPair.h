#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ServerV5Pair.h"
#include "V5Fixture.h"
#include "V5ServerSuite.h"
#include "qvauth/AuthMethods.h"
#include "qvauth/CAuth.h"
#include "qvauth/CAuthUserPasswd.h"
#include "qvauth/SAuthProtoImpl.h"
#include "qvauth/SAuthUserPasswd.h"
#include "qvauth/SSessionWithPerms.h"
#include "rfb/CipherSuites.h"
#include "rfbsec/CSecTypeFactoryMgr.h"
#include "rfbsec/CSecTypeRA2.h"
#include "rfbsec/SSecTypeFactoryMgr.h"
#include "rfbsec/SSecTypeRA2.h"

// The server's authentication (security types, method negotiation, method
// 1 and its verifiers) against the landed viewer's RA2 types and method 1,
// on the two in-memory ends of V5Pair.
namespace rfbsectest {

// Accounts in a table; its sessions name the verifier as their source
// unless the test names another.
class TableVerifier : public qvauth::UserPasswdVerifier {
 public:
  explicit TableVerifier(const char* name = "SystemAuth") : name_(name) {}
  const char* name() const override { return name_.c_str(); }
  bool needsUserName(const qvauth::SConn&) override { return wantUser; }
  bool needsPassword(const qvauth::SConn&) override { return wantPassword; }
  std::unique_ptr<qvauth::SSession> verify(const qvauth::SConn&, const char* user,
                                           const char* password) override {
    calls++;
    users.push_back(user);
    auto it = accounts.find(user);
    if (it == accounts.end() || it->second != password) return nullptr;
    return std::make_unique<qvauth::SSessionWithPerms>(
        user, source.empty() ? name_.c_str() : source.c_str(), qvauth::Permissions(perms.c_str()));
  }

  std::map<std::string, std::string> accounts{{"alice", "secret"}};
  std::string perms = "d";
  std::string source;
  bool wantUser = true;
  bool wantPassword = true;
  int calls = 0;
  std::vector<std::string> users;

 private:
  std::string name_;
};

// The viewer's credentials, counted.
class CountingPrompt : public rfbtest::FixedPrompt {
 public:
  CountingPrompt() { password = "secret"; }
  void ask(qvauth::UserPasswdPromptCallback* cb, bool wantUser, bool wantPasswd) override {
    asked++;
    FixedPrompt::ask(cb, wantUser, wantPasswd);
  }
  int asked = 0;
};

// A second method for flows of two steps, number 9 at both ends: the viewer
// sends one byte as soon as it is chosen; the server accepts 1 with a
// session of its own source and completes without success on anything else.
constexpr uint32_t kTestMethod = 9;

class ServerTestMethod : public qvauth::SAuth {
 public:
  ServerTestMethod(qvauth::SAuthConn& conn, const std::string& source, bool retry)
      : SAuth(kTestMethod, conn), source_(source), retry_(retry) {}
  bool processMsg(int type) override {
    uint8_t b = in().readU8();
    if (b != 1) {
      setDone(false);
      return true;
    }
    setDone(true);
    conn_.authenticated(std::make_unique<qvauth::SSessionWithPerms>(nullptr, source_.c_str(),
                                                                    qvauth::Permissions("v")));
    return true;
  }
  bool retryAllowed() const override { return retry_; }

 private:
  std::string source_;
  bool retry_;
};

class ServerTestMethodFactory : public qvauth::SAuthFactory {
 public:
  explicit ServerTestMethodFactory(qvauth::SAuthFactoryMgr* mgr) : SAuthFactory(mgr, kTestMethod) {}
  std::unique_ptr<qvauth::SAuth> create(uint32_t, qvauth::SAuthConn& conn,
                                        const std::vector<uint8_t>&) override {
    return std::make_unique<ServerTestMethod>(conn, source, retry);
  }
  std::string source = "TestSource";
  bool retry = false;
};

class ClientTestMethod : public qvauth::CAuth {
 public:
  ClientTestMethod(qvauth::CConn& conn, uint8_t byte, bool keep)
      : CAuth(kTestMethod, conn), byte_(byte), keep_(keep) {}
  void start(rdr::InStream& data) override {
    rdr::OutStream& out = conn_.startMsg(qvauth::msgTypeAuthExchange);
    out.writeU8(byte_);
    conn_.endMsg(true);
    conn_.authDone(keep_);
  }
  bool processMsg() override { throw plat::ProtocolError("unexpected test method message"); }

 private:
  uint8_t byte_;
  bool keep_;
};

class ClientTestMethodFactory : public qvauth::CAuthFactory {
 public:
  explicit ClientTestMethodFactory(qvauth::CAuthFactoryMgr* mgr) : CAuthFactory(mgr, kTestMethod) {}
  std::unique_ptr<qvauth::CAuth> create(uint32_t, qvauth::CConn& conn) override {
    return std::make_unique<ClientTestMethod>(conn, byte, keep);
  }
  uint8_t byte = 1;
  // False: not chosen again on the connection.
  bool keep = true;
};

inline qvauth::SAuthFlows::Flow flow(
    std::initializer_list<std::pair<uint32_t, const char*>> steps) {
  qvauth::SAuthFlows::Flow f;
  for (const auto& [method, name] : steps) f.push_back({method, plat::String(name)});
  return f;
}

// The anonymous session of flows without steps.
class NoneHandler : public qvauth::SAuthNoneHandler {
 public:
  std::unique_ptr<qvauth::SSession> createNoneSession() override {
    return std::make_unique<qvauth::SSessionWithPerms>(nullptr, "None", qvauth::Permissions("v"));
  }
};

struct AuthPair : V5Pair {
  // The server's: types over the verifier given (the table by default), the
  // method over the manager that holds the table.
  TableVerifier table;
  qvauth::UserPasswdVerifierMgr verifiers;
  rfbsec::SSecTypeFactoryMgr secMgr;
  std::unique_ptr<rfbsec::SSecTypeRA2Factory> ra2;
  qvauth::SAuthFactoryMgr authMgr;
  qvauth::SAuthUserPasswdFactory upMethod{&authMgr, verifiers};
  ServerTestMethodFactory testMethod{&authMgr};
  NoneHandler none;
  qvauth::SAuthProtoFactoryImpl authProto{authMgr};

  // The viewer's.
  CountingPrompt prompt;
  MemoryKeyStore viewerKeys{&vKey};
  rfbsec::CSecTypeRA2Factory cRA2{&verifier, &viewerKeys, &prompt};
  rfbsec::CSecTypeFactoryMgr cSecMgr;
  qvauth::CAuthFactoryMgr cAuthMgr;
  qvauth::CAuthUserPasswdFactory cUserPasswd{&cAuthMgr, &prompt};
  ClientTestMethodFactory cTestMethod{&cAuthMgr};

  explicit AuthPair(qvauth::UserPasswdVerifier* typeVerifier = nullptr) {
    verifiers.registerVerifier(&table, true);
    ra2 = std::make_unique<rfbsec::SSecTypeRA2Factory>(
        &secMgr, typeVerifier ? *typeVerifier : static_cast<qvauth::UserPasswdVerifier&>(table),
        &sKey);
    secMgr.verifierNames = {plat::String("SystemAuth")};
    scb.factory = &secMgr;
    scb.authProtoFactory = &authProto;
    authMgr.flows.append(flow({{qvauth::authMethodUserPasswd, "SystemAuth"}}));
    for (uint32_t n : {5u, 6u, 13u, 129u, 130u, 133u}) cSecMgr.registerFactory(n, &cRA2);
    ccb.factory = &cSecMgr;
    ccb.authFactory = &cAuthMgr;
    ccb.authMethods = {qvauth::authMethodUserPasswd, kTestMethod};
  }

  // One security type offered and chosen at versions 3 and 4.
  void secType(uint32_t type) {
    secMgr.offered = {type};
    ccb.secTypes = {type};
  }
  // Version 5 under RA4.
  void ra4() { suites({rfb::cipherSuite::kRA4_128}, {rfb::cipherSuite::kRA4_128}); }

  qvauth::SSessionWithPerms* session() {
    return dynamic_cast<qvauth::SSessionWithPerms*>(server->session());
  }
  const rfb::ConnClose& viewerReason() { return client->closeReason(); }
};

}  // namespace rfbsectest
