// Method 4 on the server against a scripted acceptor: each viewer input is
// fed whole and byte by byte, and the server's messages must be the same.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedAcceptors.h"
#include "TestLocales.h"
#include "plat/Exception.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/SSessionWithPerms.h"
#include "rdr/MemIoStream.h"
#include "rdr/MemOutStream.h"
#include "sso/SAuthSSO.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Conn : qvauth::SAuthConn {
  const std::vector<plat::String>& verifierNames() const override { return names; }
  const plat::StringSet& ioProperties() const override { return plat::emptyStringSet(); }
  rdr::InStream& inStream() override { return pipe; }
  rdr::OutStream& startMsg() override {
    msgs.emplace_back();
    return out;
  }
  void endMsg(bool) override {
    msgs.back().assign(out.data(), out.data() + out.length());
    out.clear();
  }
  const plat::MBuf& binding() override { return none; }
  void authenticated(std::unique_ptr<qvauth::SSession> s) override {
    calls++;
    session = std::move(s);
  }
  std::vector<plat::String> names;
  rdr::MemIoStream pipe;
  rdr::MemOutStream out;
  plat::MBuf none;
  std::vector<Bytes> msgs;
  int calls = 0;
  std::unique_ptr<qvauth::SSession> session;
};

Bytes packages(const std::vector<std::string>& names) {
  Bytes b = {uint8_t(names.size() >> 8), uint8_t(names.size())};
  for (const std::string& n : names) {
    b.push_back(uint8_t(n.size()));
    b.insert(b.end(), n.begin(), n.end());
  }
  return b;
}

Bytes token(const std::string& t) {
  Bytes b = {uint8_t(t.size() >> 8), uint8_t(t.size())};
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

const Bytes kAbandon = {0xFF, 0xFF};
const Bytes kSuccess = {0x00, 0x00};
const Bytes kNoPackage = {0x00};
const Bytes kChoice = [] {
  Bytes b = {8};
  for (char c : std::string("Kerberos")) b.push_back(uint8_t(c));
  b.push_back(0);
  const std::string p = "host/qtm.test@QTM.TEST";
  b.push_back(uint8_t(p.size()));
  b.insert(b.end(), p.begin(), p.end());
  return b;
}();

struct Case {
  const char* name;
  std::vector<Bytes> viewer;  // the viewer's messages, in order
  std::vector<Bytes> server;  // what the server sends
  bool succeeded;
  bool stopIfPackageFails = true;
};

struct Outcome {
  std::vector<Bytes> msgs;
  bool complete = false, succeeded = false;
  int calls = 0;
  std::string user;
};

// Feeds the viewer's bytes `step` at a time (0: all at once).
Outcome run(const Case& c, size_t step) {
  sso::stopSsoIfAuthPackageFailsParam().setParam(c.stopIfPackageFails ? "1" : "0", 10);
  ssotest::ScriptedAcceptors acceptors;
  Conn conn;
  sso::SAuthSSO method(conn, acceptors);
  Bytes all;
  for (const Bytes& m : c.viewer) all.insert(all.end(), m.begin(), m.end());
  size_t fed = 0;
  while (fed < all.size() && !method.complete()) {
    const size_t n = step ? std::min(step, all.size() - fed) : all.size();
    conn.pipe.writeBytes(all.data() + fed, static_cast<int32_t>(n));
    fed += n;
    while (!method.complete() && method.processMsg(24)) {
    }
  }
  sso::stopSsoIfAuthPackageFailsParam().unset(10);
  Outcome o;
  o.msgs = conn.msgs;
  o.complete = method.complete();
  o.succeeded = method.succeeded();
  o.calls = conn.calls;
  if (conn.session && conn.session->userName()) o.user = conn.session->userName();
  return o;
}

TEST(SAuthSSO, ExchangesWholeAndSplitAtEveryByte) {
  loctest::LocaleParamScope english{"en"};
  const Case cases[] = {
      {"one round", {packages({"Kerberos"}), token("done")}, {kChoice, kSuccess}, true},
      {"a reply token first",
       {packages({"Kerberos"}), token("more"), token("done")},
       {kChoice, token("reply"), kSuccess},
       true},
      {"only packages the server lacks", {packages({"NTLM", "Negotiate"})}, {kNoPackage}, false},
      {"no packages at all", {packages({})}, {kNoPackage}, false},
      {"Kerberos twice: a retryable failure, then success",
       {packages({"Kerberos", "Kerberos"}), token("bad"), token("done")},
       {kChoice, kAbandon, kChoice, kSuccess},
       true},
      {"a refused account ends the method",
       {packages({"Kerberos", "Kerberos"}), token("deny")},
       {kChoice, kAbandon, kNoPackage},
       false},
      {"a refused account with StopSsoIfAuthPackageFails off",
       {packages({"Kerberos", "Kerberos"}), token("deny"), token("done")},
       {kChoice, kAbandon, kChoice, kSuccess},
       true,
       false},
      {"the viewer abandons the package",
       {packages({"Kerberos"}), kAbandon},
       {kChoice, kNoPackage},
       false},
      {"an acceptor token too long for the wire",
       {packages({"Kerberos"}), token("huge")},
       {kChoice, kAbandon, kNoPackage},
       false},
      {"a session without access is a final failure",
       {packages({"Kerberos"}), token("nobody")},
       {kChoice, kAbandon, kNoPackage},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome whole = run(c, 0);
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(whole.succeeded, c.succeeded);
    EXPECT_EQ(whole.calls, 1) << "authenticated is called once";
    EXPECT_EQ(whole.user, c.succeeded ? "alice" : "");
    ASSERT_EQ(whole.msgs.size(), c.server.size());
    for (size_t i = 0; i < c.server.size(); i++) EXPECT_EQ(whole.msgs[i], c.server[i]) << i;
    const Outcome split = run(c, 1);
    EXPECT_EQ(split.msgs, whole.msgs) << "byte by byte";
    EXPECT_EQ(split.succeeded, whole.succeeded);
    EXPECT_EQ(split.user, whole.user);
  }
}

}  // namespace
