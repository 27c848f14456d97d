/*
 * Tests the viewer's authentication method 4 against scripted server bytes, with no real Kerberos.
 * ServerBytes builds the server's side of the conversation, Exchange plays it to the method, and
 * RecordingInitiators stands in for the initiator factory and notes what it was asked. Each test
 * then compares the messages the viewer sent, the recorded calls and the captured log lines with
 * what it expects. In every test the log capture and the initiators are created before the
 * Exchange, so they outlive it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AuthServerRole.h"
#include "LogCapture.h"
#include "MethodExchange.h"
#include "SsoWire.h"
#include "TrickleInStream.h"
#include "plat/Exception.h"
#include "qvauth/AuthOffers.h"
#include "qvauth/CAuthProto.h"
#include "rdr/MemOutStream.h"
#include "sso/CAuthSSO.h"
#include "sso/GssInitiator.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Arbitrary bytes for the tests to recognise. The log line "Send 4-byte token" expected below
// depends on there being four.
const Bytes kFirstToken = {0x60, 0x0b, 0x06, 0x09};

// Initiators that record what the method asks of them: the first token is
// kFirstToken, each step answers `reply`.
struct RecordingInitiators : sso::InitiatorFactory {
  struct Initiator : sso::Initiator {
    explicit Initiator(RecordingInitiators* f) : f(f) {}
    void start(const char* principal, plat::MBuf& out) override {
      // A null principal is recorded as "(null)", because building a std::string from a null
      // pointer is undefined. The case with principal flag 7 expects this text.
      f->principals.push_back(principal ? principal : "(null)");
      out.assign(int32_t(kFirstToken.size()), kFirstToken.data());
    }
    void step(int32_t length, const uint8_t* token, plat::MBuf& out) override {
      // Recorded before the possible throw, so a step that fails is counted as well.
      f->steps.emplace_back(token, token + length);
      if (f->failStep) throw plat::Exception("Ticket expired");
      out.assign(int32_t(f->reply.size()), f->reply.data());
    }
    RecordingInitiators* f;
  };

  std::vector<plat::String> packages() override {
    std::vector<plat::String> out;
    for (const std::string& n : names) out.emplace_back(n.c_str());
    return out;
  }
  std::unique_ptr<sso::Initiator> create(const char* package) override {
    created.push_back(package);
    // Names the process's factory does not know fail as they would there.
    if (std::string(package) != "Kerberos")
      return sso::GssInitiatorFactory::instance().create(package);
    // The new initiator keeps a plain pointer to this factory and writes into its vectors, so the
    // factory must live longer than the initiators it makes.
    return std::make_unique<Initiator>(this);
  }

  std::vector<std::string> names = {"Kerberos"};
  Bytes reply;
  bool failStep = false;
  std::vector<std::string> created, principals;
  std::vector<Bytes> steps;
};

// The server's messages as one byte stream: u16 type, then the body.
class ServerBytes {
 public:
  // Every script opens with a request that offers method 4 alone, so the cases add just what
  // follows it.
  ServerBytes() {
    qvauth::AuthOffers offers;
    offers.add(4, {});
    qvauthtest::writeAuthRequest(msg(6), offers);
  }
  ServerBytes& choice(const std::string& package, std::optional<std::string> principal,
                      uint8_t flag = 1) {
    qvauthtest::writePackageChoice(msg(24), package, principal, flag);
    return *this;
  }
  ServerBytes& token(const Bytes& t) {
    qvauthtest::writeToken(msg(24), t);
    return *this;
  }
  // Writes a length with no token behind it, for the two values that act as markers: 0 ends the
  // exchange and 0xFFFF asks for another package choice.
  ServerBytes& length(uint16_t n) {
    qvauthtest::writeTokenLength(msg(24), n);
    return *this;
  }
  ServerBytes& complete() {
    qvauthtest::writeAuthComplete(msg(6));
    return *this;
  }
  Bytes bytes() const { return {out_.data(), out_.data() + out_.length()}; }

 private:
  rdr::OutStream& msg(int type) {
    out_.writeU16(static_cast<uint16_t>(type));
    return out_;
  }
  rdr::MemOutStream out_;
};

using qvauthtest::heldBack;

// The exchange with method 4 alone on the client's list.
class Exchange : public qvauthtest::MethodExchange {
 public:
  Exchange(const Bytes& bytes, size_t available, const rdr::TrickleOptions& o,
           RecordingInitiators* initiators)
      : MethodExchange(bytes, available, o, {4}), factory_(&factories(), initiators) {}

 private:
  sso::CAuthSSOFactory factory_;
};

// The expected packages message: a u16 count, then each name behind a one-byte length.
// {"Kerberos"} gives 00 01 08 and the eight letters, 11 bytes. A name over 255 bytes would have
// its length byte wrapped, so pass names already cut, as c.offered is.
Bytes packagesBody(const std::vector<std::string>& names) {
  rdr::MemOutStream out;
  out.writeU16(uint16_t(names.size()));
  for (const std::string& n : names) {
    out.writeU8(uint8_t(n.size()));
    out.writeBytes(n.data(), int32_t(n.size()));
  }
  return {out.data(), out.data() + out.length()};
}

// A token as it is sent: a big-endian u16 length, then the bytes. kFirstToken becomes 00 04 60 0b
// 06 09.
Bytes tokenBody(const Bytes& t) {
  Bytes b = {uint8_t(t.size() >> 8), uint8_t(t.size())};
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

// The viewer's request for another package: a length of 0xFFFF with no body.
const Bytes kRetry = {0xFF, 0xFF};

// One scripted conversation and what it must produce. The defaults describe a viewer that knows
// Kerberos, sends nothing after its packages and hands no token to the initiator, so a case sets
// just what differs.
struct Case {
  const char* name = "";
  Bytes server;
  std::vector<std::string> packages = {"Kerberos"};
  Bytes reply;  // what each step of the initiator answers
  // The viewer's method messages after its packages offer.
  std::vector<Bytes> sent;
  std::vector<std::string> principals;
  std::vector<std::string> logs;  // each a line the method logs
  std::vector<std::string> offered = {"Kerberos"};
  size_t steps = 0;  // server tokens handed to the initiator
};

std::vector<Case> edgeCases() {
  std::vector<Case> cases;
  {
    Case c;
    c.name = "an empty package name ends the method at once";
    ServerBytes s;
    s.choice("", std::nullopt).complete();
    c.server = s.bytes();
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "a principal flag other than 0 carries no principal";
    ServerBytes s;
    s.choice("Kerberos", std::nullopt, 7).length(0).complete();
    c.sent = {tokenBody(kFirstToken)};
    c.principals = {"(null)"};
    c.logs = {"Read principal: <null>", "Trying: Kerberos", "Send 4-byte token"};
    c.server = s.bytes();
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "an unknown package is answered with the retry marker";
    ServerBytes s;
    s.choice("NTLM", "host/qtm.test").choice("", std::nullopt).complete();
    // The principals list stays empty: create() throws for this name, so start() is never reached.
    c.sent = {kRetry};
    c.logs = {"Read principal: host/qtm.test", "Retrying: Unknown package \"NTLM\""};
    c.server = s.bytes();
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "the package name is compared exactly";
    ServerBytes s;
    s.choice("kerberos", "host/qtm.test").choice("", std::nullopt).complete();
    c.sent = {kRetry};
    c.logs = {"Retrying: Unknown package \"kerberos\""};
    c.server = s.bytes();
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "a server token of 0xFFFF goes back to the package choice without a reply";
    ServerBytes s;
    s.choice("Kerberos", "host/a").length(0xFFFF).choice("Kerberos", "host/b").length(0).complete();
    // Both choices start a new initiator, so the first token goes out twice. Nothing is sent for
    // the marker itself, and no step is counted.
    c.sent = {tokenBody(kFirstToken), tokenBody(kFirstToken)};
    c.principals = {"host/a", "host/b"};
    c.server = s.bytes();
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "a long server token is read once, however it arrives";
    ServerBytes s;
    Bytes big(3000);
    // The value is cut to a byte, so the pattern wraps: i = 36 gives 252 and i = 37 gives 259,
    // stored as 3.
    for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i * 7);
    s.choice("Kerberos", "host/qtm.test").token(big).length(0).complete();
    c.reply = {0x6f, 0x01};
    c.sent = {tokenBody(kFirstToken), tokenBody(c.reply)};
    c.principals = {"host/qtm.test"};
    c.logs = {"Process token", "Read 3000-byte token", "Send 2-byte token"};
    c.steps = 1;
    c.server = s.bytes();
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "an empty output token sends nothing and waits for the final 0";
    ServerBytes s;
    s.choice("Kerberos", "host/qtm.test").token({0x6f, 0x02}).length(0).complete();
    c.sent = {tokenBody(kFirstToken)};
    c.principals = {"host/qtm.test"};
    c.logs = {"Read 2-byte token"};
    c.steps = 1;
    c.server = s.bytes();
    cases.push_back(std::move(c));
  }
  {
    Case c;
    c.name = "a package name of 300 bytes is offered cut to 255";
    ServerBytes s;
    c.packages = {std::string(300, 'p'), "Kerberos"};
    // The length of a name travels in one byte, so 255 is the longest that fits.
    c.offered = {std::string(255, 'p'), "Kerberos"};
    s.choice("", std::nullopt).complete();
    c.logs = {"Wrote 2 package(s)"};
    c.server = s.bytes();
    cases.push_back(std::move(c));
  }
  return cases;
}

void check(const Case& c, Exchange& x, RecordingInitiators& initiators,
           const std::vector<std::string>& logged) {
  // A failed ASSERT leaves just this helper, not the test, which is why the caller looks at
  // HasFailure() afterwards.
  ASSERT_TRUE(x.failures.empty()) << x.failures[0];
  EXPECT_EQ(x.done, 1) << "the server's completion arrived";
  ASSERT_GE(x.sent.size(), 2u);
  EXPECT_EQ(x.sent[0].type, 7);
  EXPECT_EQ(x.sent[1].body, packagesBody(c.offered));
  // The first two messages, the choice of method and the packages, were checked above; what
  // remains is compared as a whole, so an extra or missing message fails too.
  std::vector<Bytes> rest;
  for (size_t i = 2; i < x.sent.size(); i++) {
    EXPECT_EQ(x.sent[i].type, 24);
    rest.push_back(x.sent[i].body);
  }
  EXPECT_EQ(rest, c.sent);
  EXPECT_EQ(initiators.principals, c.principals);
  // Each expected line must appear somewhere in the log. Order and additional lines are not
  // checked.
  for (const std::string& line : c.logs)
    EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << line;
  // Method 4 was used up: it is not on offer again.
  EXPECT_FALSE(x.impl().authMethods().contains(4));
  EXPECT_FALSE(x.impl().methodRunning());
}

// Each case whole, then cut in two at every byte: the same messages go
// out, and a token that arrives in pieces is handed to the initiator once.
TEST(CAuthSSO, EdgeCasesWholeAndSplitAtEveryByte) {
  for (const Case& c : edgeCases()) {
    SCOPED_TRACE(c.name);
    const Bytes& bytes = c.server;
    // Both ends are included: split 0 holds everything back at first, and split bytes.size() cuts
    // after the last byte. A script of n bytes is therefore run n + 1 times, each with a new log,
    // factory and exchange.
    for (size_t split = 0; split <= bytes.size(); split++) {
      SCOPED_TRACE(split);
      plat::test::LogCapture log("CAuthSSO");
      RecordingInitiators initiators;
      initiators.names = c.packages;
      initiators.reply = c.reply;
      Exchange x(bytes, split, heldBack(), &initiators);
      // The first run must stop unfinished at every split, even the last; the run after feed()
      // must finish.
      EXPECT_FALSE(x.run());
      x.feed(bytes, split);
      ASSERT_TRUE(x.run());
      check(c, x, initiators, log.textsFrom("CAuthSSO"));
      EXPECT_EQ(initiators.steps.size(), c.steps);
      // Stops at the first split that fails, as the following ones would mostly repeat the same
      // message.
      if (HasFailure()) return;
    }
  }
}

// A step that fails answers the retry marker and waits for a package
// choice: the server may offer the package again.
TEST(CAuthSSO, FailedStepRetriesAndAnotherChoiceStartsAfresh) {
  ServerBytes server;
  server.choice("Kerberos", "host/a")
      .token({1, 2, 3})
      .choice("Kerberos", "host/b")
      .length(0)
      .complete();
  const Bytes bytes = server.bytes();
  plat::test::LogCapture log("CAuthSSO");
  RecordingInitiators initiators;
  // Stays set for the whole test. The second choice still succeeds because the server follows it
  // with length 0, so step() is not called again.
  initiators.failStep = true;
  Exchange x(bytes, bytes.size(), heldBack(), &initiators);
  x.feed(bytes, bytes.size());
  ASSERT_TRUE(x.run());
  // The five messages are the choice of method, the packages, the first token for host/a, the
  // retry marker after the failed step and the first token for host/b.
  ASSERT_EQ(x.sent.size(), 5u);
  EXPECT_EQ(x.sent[2].body, tokenBody(kFirstToken));
  EXPECT_EQ(x.sent[3].body, kRetry);
  EXPECT_EQ(x.sent[4].body, tokenBody(kFirstToken));
  EXPECT_EQ(initiators.principals, (std::vector<std::string>{"host/a", "host/b"}));
  const auto lines = log.textsFrom("CAuthSSO");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Retrying: Ticket expired"), lines.end());
  EXPECT_EQ(x.done, 1);
}

// No token bytes reach the log, only their counts.
TEST(CAuthSSO, TokensAreCountedInTheLogNeverShown) {
  ServerBytes server;
  // Printable letters, so that a token written to the log as text would be found by the search
  // below. The reply is chosen the same way, which covers both directions.
  const Bytes secret = {'S', 'E', 'C', 'R', 'E', 'T', 'T', 'O', 'K'};
  server.choice("Kerberos", "host/qtm.test").token(secret).length(0).complete();
  const Bytes bytes = server.bytes();
  // Captures with "*" instead of the method's own log name, so that lines from other sources are
  // searched as well.
  plat::test::LogCapture log("*");
  RecordingInitiators initiators;
  initiators.reply = {'R', 'E', 'P', 'L', 'Y', 'T', 'O', 'K'};
  Exchange x(bytes, bytes.size(), heldBack(), &initiators);
  x.feed(bytes, bytes.size());
  ASSERT_TRUE(x.run());
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("SECRETTOK"), std::string::npos) << line;
    EXPECT_EQ(line.find("REPLYTOK"), std::string::npos) << line;
  }
}

}  // namespace
