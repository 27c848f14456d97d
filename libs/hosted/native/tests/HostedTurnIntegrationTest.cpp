// TURN allocations through the cloud double's reservation service and TURN
// server, on an injected clock; the test's own responder stands in for a
// TURN server that answers wrongly or not at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "NetNs.h"
#include "StunTestBytes.h"
#include "TurnRig.h"
#include "TurnTask.h"
#include "UdpResponder.h"
#include "hosted/HostedException.h"
#include "io/UdpDgram.h"
#include "native/HostedTurn.h"
#include "native/TurnDgram.h"
#include "native/TurnMux.h"
#include "plat/Base64.h"
#include "plat/Json.h"
#include "plat/Time.h"

using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hosted::test::ParamScope;
using stuntest::LocalAddresses;
using stuntest::Responder;
using stuntest::tid;
using stuntest::xorAddress;
using turntest::CompletionTask;

namespace {

// Runs HostedTurn from reservation to relay: a test arranges what the reservation service and the
// TURN server answer, calls allocate with a Requester, then turns the client's loop until that
// Requester has counted a call. Outcomes arrive from the loop and not from inside allocate, so the
// fields mean nothing before that wait. In the fixture's tests a fake clock drives
// retransmissions, time-outs and refreshes, which fall due when a test advances it; the NAT test
// runs without it, in a child process. A successful Requester keeps references to the relay and
// the host sockets, so the allocation lives until those are let go.
struct Requester : hosted::HostedTurnCallback {
  void turnSucceeded(
      std::vector<plat::SharedPtr<io::UdpDgram>>& hosts,
      std::vector<std::pair<plat::SharedPtr<hosted::TurnMux>, io::IpInfo>>& reflexive,
      const plat::SharedPtr<hosted::TurnDgram>& r) override {
    // Counted instead of flagged, so that a second completion of the same attempt shows up as 2.
    calls++;
    succeeded = true;
    hostSockets = hosts;
    for (auto& p : reflexive) {
      external.push_back(p.second.toString());
      // Holds the verdict for the last reflexive entry and stays false when there is none, so it
      // is worth checking only if external is not empty.
      sameMux = p.first.get() == r->mux().get();
    }
    relay = r;
  }
  void turnFailed(const hosted::HostedException& e) override {
    calls++;
    code = e.getErrorCode();
    message = e.msg();
  }
  // The acceptor is cleared before the reference goes, because another holder may keep the relay
  // alive after the test's acceptor has left its scope. Without a relay this does nothing.
  void release() {
    if (relay) relay->setAcceptor(nullptr);
    relay = plat::SharedPtr<hosted::TurnDgram>();
  }

  int calls = 0;
  bool succeeded = false;
  std::string code;
  std::string message;
  std::vector<plat::SharedPtr<io::UdpDgram>> hostSockets;
  std::vector<std::string> external;
  bool sameMux = false;
  plat::SharedPtr<hosted::TurnDgram> relay;
};

// The value's JSON text without the writer's line breaks and indentation.
std::string json(const plat::SharedPtr<plat::JsonValue>& v) {
  // A null value gives empty text, so a later find simply reports npos.
  const std::string text = v ? plat::JsonValue::toString(*v).c_str() : "";
  std::string out;
  bool inString = false;
  for (size_t i = 0; i < text.size(); i++) {
    // A quote after a backslash belongs to the string's content and does not end it. Blanks inside
    // strings survive: {"a": "b c"} becomes {"a":"b c"}, which lets a test search for "Basic "
    // with its space.
    if (text[i] == '"' && (i == 0 || text[i - 1] != '\\')) inString = !inString;
    if (inString || (text[i] != ' ' && text[i] != '\n')) out += text[i];
  }
  return out;
}

// Network byte order, as STUN attributes need it: 600 becomes 00 00 02 58.
std::vector<uint8_t> be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// An Allocate success response: relayed address, the sender as mapped
// address (unless left out) and the lifetime (unless negative).
std::vector<uint8_t> allocated(const std::vector<uint8_t>& req, const io::IpInfo& from,
                               int64_t lifetime = 600, bool mapped = true,
                               const std::string& key = turntest::kKey) {
  // The type is Allocate success and the transaction id is copied from the request, since the
  // client matches answers by it. The relayed address is a fixed value that the tests compare
  // with; nothing here opens a socket on it.
  stuntest::Bytes b(0x0103, tid(req).c_str());
  b.attr(0x0016, xorAddress(io::IpInfo("127.0.0.1", 40000)));
  if (mapped) b.attr(0x0020, xorAddress(from));
  if (lifetime >= 0) b.attr(0x000D, be32(static_cast<uint32_t>(lifetime)));
  // Must come after the other attributes: MESSAGE-INTEGRITY covers the message only up to itself.
  return b.integrity(key).bytes();
}

// The double has to be running before the client is built on it, and turn is built from the
// client's config and http. TearDown therefore destroys turn first, then the client, while the
// clock and the double still exist.
class HostedTurnIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.start();
    clock.setWall(plat::timeNow());
    client = std::make_unique<CloudClient>(
        cloud, CloudClient::Options{.secret = "s3cret", .clock = &clock});
    turn = std::make_unique<hosted::HostedTurn>(client->config, client->http);
  }
  void TearDown() override {
    turn.reset();
    client.reset();
  }

  // The reservation service's next answer: the rig's credentials and a TURN
  // server on loopback at the port, or another address or name.
  void reserve(int port, const std::string& address = R"({"$opaque":"fwAAAQ=="})",
               const char* member = "any/ip-address") {
    // The answer carries key and token in base64, while the responders sign with the raw key. A
    // success response is accepted only if the client decoded the key correctly.
    const std::string key =
        plat::base64Encode(turntest::kKey.size(), turntest::kKey.data()).c_str();
    const std::string token =
        plat::base64Encode(turntest::kToken.size(), turntest::kToken.data()).c_str();
    // The rule serves one request, so each attempt that needs a made-up answer needs its own call.
    // The address is pasted in as raw JSON: a DNS name must bring its own quotes, and member must
    // be changed to match.
    cloud.control(std::string(R"({"op":"rule","path":"/rendezvous/1.6/turn","times":1,)") +
                  R"("status":200,"bed":{"rns/turn-params":{"stn/att-access-token":{"$opaque":")" +
                  token + R"("},"stn/att-username":")" + turntest::kKeyId +
                  R"(","stn/mac-key":{"$opaque":")" + key + R"("},"any/port":)" +
                  std::to_string(port) + R"(,")" + member + R"(":)" + address +
                  R"(},"stn/transfer-bandwidth":125000}})");
  }
  // Hands over a plain pointer to r, so r must outlive the attempt or be cancelled. The default
  // correlation id needs no completion task as long as a rule from reserve supplies the answer.
  void allocate(Requester& r, int64_t correlationId = 7) {
    turn->allocate(cloud.rendezvousUri().c_str(), correlationId, "region-one", 125000, &r);
  }
  // Either outcome ends the wait, so callers must still look at succeeded or code; what only
  // labels the failure message. The result is returned because a fatal assertion cannot be used in
  // a function that returns a value.
  bool waitFor(const Requester& r, const char* what) {
    bool ok = client->runUntil([&] { return r.calls > 0; });
    EXPECT_TRUE(ok) << "waited for " << what;
    return ok;
  }
  void advance(int64_t ms) { client->advance(clock, ms); }
  // An allocation on the double's TURN server, for a peer-to-peer request
  // that a listener completes.
  void allocateFromTheDouble(Requester& r) {
    // The fatal assertions below leave only this helper, so a caller must test HasFatalFailure
    // before it touches r.relay. The task comes before the allocation because its correlation id
    // goes into the request.
    cloud.control(R"({"op":"polls","brokerWaitMs":120000})");
    CompletionTask task(cloud);
    ASSERT_GT(task.correlationId, 0) << io::test::readFile(cloud.dir() + "/turn-task.err");
    allocate(r, task.correlationId);
    ASSERT_TRUE(waitFor(r, "the allocation"));
    ASSERT_TRUE(r.succeeded) << r.message;
    // Asked for after the allocation, when the listener's completion of the request has an outcome
    // to show.
    EXPECT_EQ(task.finish(), "done 200\n");
  }
  int reservations() { return cloud.requests("/rendezvous/1.6/turn")->size(); }
  // A reservation that names the responder, which grants the allocation.
  bool allocateFrom(Responder& server, Requester& r) {
    // Captures nothing, so it stays usable after this helper returns, for as long as the caller's
    // server lives. It gives the same kind of answer to whatever request arrives.
    server.answer = [](const std::vector<uint8_t>& req, const io::IpInfo& from) {
      return allocated(req, from);
    };
    reserve(server.port());
    allocate(r);
    if (!waitFor(r, "turnSucceeded")) return false;
    EXPECT_TRUE(r.succeeded) << r.message;
    return r.succeeded;
  }

  // Declared before client and turn so that the double and the clock, which the client was given,
  // are destroyed after them.
  CloudDouble cloud;
  plattest::FakeClock clock;
  std::unique_ptr<CloudClient> client;
  std::unique_ptr<hosted::HostedTurn> turn;
};

TEST_F(HostedTurnIntegrationTest, TwoCallsMakeOneReservationAndNoTaskIs409) {
  Requester r;
  // Same requester and same id twice: the second call must join the attempt in progress, which the
  // single recorded request and the single callback prove below.
  allocate(r, 999999);
  allocate(r, 999999);
  EXPECT_EQ(r.calls, 0) << "a result came from inside allocate";
  ASSERT_TRUE(waitFor(r, "turnFailed"));
  // Gives a surplus second callback time to arrive before the count is checked.
  advance(200);
  EXPECT_EQ(r.calls, 1);
  // No rule was queued here, so the double's own reservation service answers, and it knows no task
  // with this id.
  EXPECT_EQ(r.code, "TRNNoCompletionTask");
  EXPECT_EQ(r.message, "Hosted Rendezvous error: No completion task for this correlation id");
  EXPECT_FALSE(turn->serviceDown());
  plat::SharedPtr<plat::JsonArray> sent = cloud.requests("/rendezvous/1.6/turn");
  ASSERT_EQ(sent->size(), 1);
  const std::string request = json(sent->get(0));
  EXPECT_NE(request.find(R"("rns/complete-correlation-id":999999)"), std::string::npos) << request;
  EXPECT_NE(request.find(R"("rns/region-name":"region-one")"), std::string::npos) << request;
  EXPECT_NE(request.find(R"("stn/transfer-bandwidth":125000)"), std::string::npos) << request;
  EXPECT_NE(request.find(R"("method":"POST")"), std::string::npos) << request;
  EXPECT_NE(request.find("Basic "), std::string::npos) << "not authenticated: " << request;
}

TEST_F(HostedTurnIntegrationTest, ReservationFailuresDoNotPauseTurn) {
  struct Case {
    const char* name;
    std::string rule;  // or "6": a 6-byte address; "port": port 70000
    const char* code;
  } cases[] = {
      {"status 500",
       R"({"op":"rule","path":"/rendezvous/1.6/turn","times":1,"status":500,"json":{}})",
       "TRNReservationFailed"},
      {"no turn-params",
       R"({"op":"rule","path":"/rendezvous/1.6/turn","times":1,"status":200,"bed":{"x":1}})",
       "TRNReservationFailed"},
      {"6-byte address", "6", "TRNReservationFailed"},
      // Beyond 16 bits: no port to send to.
      {"port 70000", "port", "TRNReservationFailed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two markers stand for cases that need reserve to build the answer. Each spoils one
    // value: the address case keeps the valid port 3478, the port case keeps the valid address.
    if (c.rule == "6")
      reserve(3478, R"({"$opaque":"fwAAAQAB"})");
    else if (c.rule == "port")
      reserve(70000);
    else
      cloud.control(c.rule);
    // A fresh one for each case; a reused one would already have calls above 0 and end the wait at
    // once.
    Requester r;
    allocate(r);
    ASSERT_TRUE(waitFor(r, "turnFailed"));
    EXPECT_EQ(r.code, c.code);
    EXPECT_FALSE(turn->serviceDown());
  }
}

TEST_F(HostedTurnIntegrationTest, AServerNameThatDoesNotResolveFailsTheAllocation) {
  plat::test::LogCapture log("HostedTurn", 100);
  // The top-level domain .invalid is reserved and never resolves, so the lookup fails on any
  // network.
  reserve(3478, R"("no-such-turn-server.invalid")", "any/dns-name");
  Requester r;
  allocate(r);
  ASSERT_TRUE(waitFor(r, "turnFailed"));
  EXPECT_EQ(r.code, "TRNAllocationFailed");
  EXPECT_FALSE(turn->serviceDown());
  // The log line proves that the attempt got as far as the lookup; the error code alone would not
  // tell where it failed.
  std::vector<std::string> texts = log.textsFrom("HostedTurn");
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Looking up TURN server at no-such-turn-server.invalid"),
            texts.end());
}

TEST_F(HostedTurnIntegrationTest, SilenceUntil5000MsFailsAndPausesTurn) {
  LocalAddresses local({"127.0.0.2"});
  // With no answer set, the responder records what arrives and when, and sends nothing.
  Responder silent(clock);
  reserve(silent.port());
  Requester r;
  allocate(r);
  // The fake clock must stand still until the first Allocate is out. Advancing earlier would shift
  // the zero point from which the times below are measured.
  ASSERT_TRUE(client->runUntil([&] { return !silent.arrivalsMs.empty(); }))
      << "waited for the first Allocate";
  const int64_t t0 = silent.arrivalsMs[0];
  // 4950 ms is just short of the 5000 ms limit and must bring nothing; the next 100 ms reach 5050
  // and cross it.
  advance(4950);
  EXPECT_EQ(r.calls, 0);
  advance(100);
  ASSERT_TRUE(waitFor(r, "the time-out"));
  std::vector<int64_t> rel;
  for (int64_t t : silent.arrivalsMs) rel.push_back(t - t0);
  // The gaps double: 500, 1000, then 2000 ms, giving 0, 500, 1500 and 3500. The next would fall at
  // 7500, after the attempt has ended.
  EXPECT_EQ(rel, (std::vector<int64_t>{0, 500, 1500, 3500}));
  EXPECT_EQ(r.code, "TRNAllocationFailed");
  EXPECT_TRUE(turn->serviceDown());
  // The retransmissions are the same bytes; the request says what it must.
  for (const auto& req : silent.requests) EXPECT_EQ(req, silent.requests[0]);
  turntest::Request sent;
  ASSERT_TRUE(turntest::readRequest(silent.requests[0].data(), silent.requests[0].size(), sent));
  // Type 0x0003 is an Allocate request, and transport 17 is the IP protocol number of UDP.
  EXPECT_EQ(sent.type, 0x0003);
  EXPECT_EQ(sent.transport, 17u);
  EXPECT_EQ(sent.userName, turntest::kKeyId);
  EXPECT_EQ(sent.token, turntest::kToken);
  EXPECT_FALSE(sent.software.empty());
  EXPECT_TRUE(sent.integrityOk);

  // While paused: no reservation, a failure on the next turn of the loop.
  const int before = reservations();
  Requester later;
  allocate(later);
  EXPECT_EQ(later.calls, 0);
  ASSERT_TRUE(waitFor(later, "a failure during the pause"));
  // The code differs from that of the time-out, because this attempt ends before any reservation
  // is made.
  EXPECT_EQ(later.code, "TRNReservationFailed");
  EXPECT_EQ(reservations(), before);
  // The pause began at the time-out, before this point, so moving the clock by its whole length is
  // certain to reach its end.
  clock.advanceMs(hosted::HostedTurn::kServiceDownMs);
  client->runTimers();
  EXPECT_FALSE(turn->serviceDown());
}

TEST_F(HostedTurnIntegrationTest, AnswersThatDoNotCountAreIgnoredUntilAGoodOne) {
  struct Case {
    const char* name;
    Responder::Answer bad;
    bool forIntegrity;  // dropped for it, which is logged
  } cases[] = {
      {"no XOR-MAPPED-ADDRESS",
       [](const std::vector<uint8_t>& req, const io::IpInfo& from) {
         return allocated(req, from, 600, false);
       },
       false},
      {"integrity under another key",
       [](const std::vector<uint8_t>& req, const io::IpInfo& from) {
         return allocated(req, from, 600, true, "another key");
       },
       true},
      {"another transaction id",
       [](const std::vector<uint8_t>& req, const io::IpInfo& from) {
         std::vector<uint8_t> other = req;
         // Byte 8 is the first byte of the transaction id, after 2 bytes of type, 2 of length and
         // 4 of magic cookie. The answer is well formed and signed with the right key, but belongs
         // to no request the client sent.
         other[8] ^= 1;
         return allocated(other, from);
       },
       false},
  };
  LocalAddresses local({"127.0.0.2"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::test::LogCapture log("HostedTurn");
    Responder server(clock);
    // The first request gets the bad answer, the following ones a good answer without a LIFETIME.
    server.answer = [&](const std::vector<uint8_t>& req, const io::IpInfo& from) {
      return server.requests.size() == 1 ? c.bad(req, from) : allocated(req, from, -1);
    };
    reserve(server.port());
    Requester r;
    allocate(r);
    ASSERT_TRUE(client->runUntil([&] { return !server.arrivalsMs.empty(); }))
        << "waited for the Allocate";
    // Still before the retransmission at 500 ms: the bad answer must have led neither to success
    // nor to failure.
    advance(200);
    EXPECT_EQ(r.calls, 0);
    advance(400);  // the retransmission at 500 ms gets the good answer
    ASSERT_TRUE(waitFor(r, "turnSucceeded"));
    ASSERT_TRUE(r.succeeded) << r.message;
    // No LIFETIME: 300 s, refreshed after 150 s.
    EXPECT_EQ(r.relay->refreshTimerMs(), 150000);
    EXPECT_EQ(r.relay->grantedBandwidth(), 125000);
    EXPECT_EQ(std::string(r.relay->relayedAddress().toString()),
              io::IpInfo("127.0.0.1", 40000).toString());
    r.release();
    std::vector<std::string> dropped;
    for (const std::string& line : log.textsFrom("HostedTurn"))
      if (line.rfind("Dropping ", 0) == 0) dropped.push_back(line);
    // Only the wrong key leaves a "Dropping" line. In the other two cases the signature is valid
    // and the answer is ignored without one.
    if (c.forIntegrity) {
      ASSERT_EQ(dropped.size(), 1u);
      EXPECT_EQ(dropped[0], std::string("Dropping TURN Allocate success response from ") +
                                io::IpInfo("127.0.0.1", server.port()).toString() +
                                ": MESSAGE-INTEGRITY does not match the key (logged once)");
    } else {
      // The message after the macro is evaluated only if the check fails, so dropped[0] is not
      // read from an empty vector.
      EXPECT_TRUE(dropped.empty()) << dropped[0];
    }
  }
}

TEST_F(HostedTurnIntegrationTest, AnErrorResponseFailsWithoutPausingTurn) {
  Responder server(clock);
  server.answer = [](const std::vector<uint8_t>& req, const io::IpInfo&) {
    // An Allocate error response. In ERROR-CODE the third byte is the hundreds and the fourth the
    // rest, so 4 and 42 make 442, followed by the reason text. It is signed, so it counts as a
    // genuine answer.
    return stuntest::Bytes(0x0113, tid(req).c_str())
        .attr(0x0009, {0, 0, 4, 42, 'B', 'a', 'd'})
        .integrity(turntest::kKey)
        .bytes();
  };
  reserve(server.port());
  Requester r;
  allocate(r);
  ASSERT_TRUE(waitFor(r, "turnFailed"));
  EXPECT_EQ(r.code, "TRNAllocationFailed");
  // A refusal still shows that the server is alive; the pause is for one that stays silent.
  EXPECT_FALSE(turn->serviceDown());
}

TEST_F(HostedTurnIntegrationTest, HostSocketsAndTheReflexiveAddressComeWithTheRelay) {
  struct Case {
    const char* name;
    std::vector<std::string> local;
    size_t hosts;
    bool nat;
  } cases[] = {
      // The server sees 127.0.0.1.
      {"behind a NAT", {"127.0.0.2"}, 1, true},
      {"mapped address is local", {"127.0.0.1"}, 1, false},
      // 192.0.2.1 is on no interface here: it cannot be bound.
      {"an address that cannot be bound", {"192.0.2.1", "127.0.0.3"}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to be in place before the allocation starts, since the host sockets are bound to these
    // addresses.
    LocalAddresses local(c.local);
    Responder server(clock);
    Requester r;
    ASSERT_TRUE(allocateFrom(server, r));
    ASSERT_EQ(r.hostSockets.size(), c.hosts);
    // The address that can be bound is the last in each list, hence back().
    EXPECT_STREQ(r.hostSockets[0]->ownAddress().hostString(), c.local.back().c_str());
    EXPECT_EQ(r.external.size(), c.nat ? 1u : 0u);
    if (c.nat) EXPECT_TRUE(r.sameMux);
    // Half of the 600 s lifetime that allocated grants by default.
    EXPECT_EQ(r.relay->refreshTimerMs(), 300000);
    EXPECT_EQ(r.relay->localAddress().port(), r.relay->mux()->socket()->ownAddress().port());
    // The finished attempt is forgotten although its relay lives on in r.
    EXPECT_EQ(turn->attemptCount(), 0u);
    r.release();
  }
}

TEST_F(HostedTurnIntegrationTest, TheCredentialsNeverReachTheLog) {
  ParamScope dump(hosted::hostedRequestDumpParam(), "2");
  // Captures every source at a high level while the request dump is on, so that a leak anywhere in
  // the exchange would show.
  plat::test::LogCapture capture("*", 1000);
  Responder server(clock);
  Requester r;
  ASSERT_TRUE(allocateFrom(server, r));
  r.release();
  std::string log;
  for (const std::string& line : capture.lines()) log += line + "\n";
  // These two checks come first in meaning: without proof that both messages were dumped, finding
  // no secret would prove nothing.
  EXPECT_NE(log.find("ACCESS-TOKEN"), std::string::npos) << "the Allocate was dumped\n" << log;
  EXPECT_NE(log.find("stn/mac-key"), std::string::npos) << "the answer was dumped\n" << log;
  // Key and token are sought raw and in base64, since the datagram carries one form and the JSON
  // answer the other. The final hyphen in "mac-key-" keeps it from matching the member name
  // stn/mac-key, which must be in the log.
  for (const std::string& secret :
       {turntest::kToken, std::string("mac-key-"),
        std::string(plat::base64Encode(turntest::kKey.size(), turntest::kKey.data()).c_str()),
        std::string(plat::base64Encode(turntest::kToken.size(), turntest::kToken.data()).c_str())})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
}

TEST_F(HostedTurnIntegrationTest, ACancelledAttemptHearsNothing) {
  Responder silent(clock);
  reserve(silent.port());
  Requester r;
  allocate(r);
  ASSERT_TRUE(client->runUntil([&] { return !silent.arrivalsMs.empty(); }))
      << "waited for the Allocate";
  // The Allocate is already out, so this cancels an attempt that is waiting for its answer.
  turn->cancel(&r);
  EXPECT_EQ(turn->attemptCount(), 0u);
  // Well past the 5000 ms limit: a time-out that survived the cancel would call r or pause TURN.
  advance(6000);
  EXPECT_EQ(r.calls, 0);
  EXPECT_FALSE(turn->serviceDown());
}

// Turns the loop until the double's TURN state holds the text (asking it
// every 20 turns).
bool doubleShows(CloudClient& client, CloudDouble& cloud, const char* text) {
  // The double is asked on turns 20, 40 and so on, and the loop runs freely in between. The answer
  // is searched after json has removed its blanks, so text must be written without any.
  int polls = 0;
  return client.runUntil([&] {
    return ++polls % 20 == 0 &&
           json(cloud.control(R"({"op":"udp"})")).find(text) != std::string::npos;
  });
}

// Through the double's relay, with the relay's acceptor: ChannelData from
// the peer, a Data indication from another port of its host, ChannelData to
// the peer; then narrowed to the peer, both ways again, and at the end the
// allocation released. Answers the first thing that went wrong.
std::string relayBothWays(CloudClient& client, CloudDouble& cloud, Requester& r, io::UdpDgram& peer,
                          io::UdpDgram& samehost) {
  // A reference of its own keeps the relay alive through the steps below, whatever happens to
  // r.relay.
  plat::SharedPtr<hosted::TurnDgram> holder = r.relay;
  hosted::TurnDgram& relay = *holder;
  turntest::RecordingAcceptor acceptor;
  relay.setAcceptor(&acceptor);
  // Detaches the acceptor on each early return. It is declared after acceptor and so destroyed
  // before it, and it skips a holder that has been emptied at the end.
  struct Release {
    plat::SharedPtr<hosted::TurnDgram>& holder;
    ~Release() {
      if (holder) holder->setAcceptor(nullptr);
    }
  } release{holder};

  relay.createChannel(peer.ownAddress());
  // 16384 is 0x4000, the first channel number TURN allows. Without this wait the peer's first
  // datagram could reach the server before the channel and its permission exist.
  if (!doubleShows(client, cloud, R"("channels":{"16384")"))
    return "the double bound no channel: " + json(cloud.control(R"({"op":"udp"})"));

  auto sendFrom = [&](io::UdpDgram& s, const std::string& text) {
    io::DgramBuf b{static_cast<uint32_t>(text.size()),
                   reinterpret_cast<const uint8_t*>(text.data())};
    s.sendTo(1, &b, relay.relayedAddress());
  };
  // The index counts all packets since the acceptor was set, so the calls must use 0, 1 and 2 in
  // the order of sending.
  auto got = [&](size_t i, const std::string& text, const io::UdpDgram& from) -> std::string {
    if (!client.runUntil([&] { return acceptor.packets.size() > i; }))
      return "nothing reached the acceptor after \"" + text + "\"";
    const turntest::Received& p = acceptor.packets[i];
    if (std::string(p.bytes.begin(), p.bytes.end()) != text ||
        p.from != from.ownAddress().toString())
      return "the acceptor got \"" + std::string(p.bytes.begin(), p.bytes.end()) + "\" from " +
             p.from + " for \"" + text + "\"";
    return "";
  };
  auto peerGot = [&](io::UdpDgram& s, const std::string& text) -> std::string {
    io::IpInfo from;
    std::string bytes;
    // An empty receive gives null data, and the loop is turned again until something has arrived.
    if (!client.runUntil([&] {
          io::DgramBuf d = s.receive(&from, nullptr);
          if (d.data) bytes.assign(reinterpret_cast<const char*>(d.data), d.length);
          return d.data != nullptr;
        }))
      return "the peer got nothing for \"" + text + "\"";
    // The sender must be the relayed address: that shows the datagram came through the relay and
    // not straight from the client.
    if (bytes != text || from != relay.relayedAddress())
      return "the peer got \"" + bytes + "\" from " + from.toString();
    return "";
  };
  auto send = [&](const std::string& text, const io::IpInfo* to) {
    io::DgramBuf b{static_cast<uint32_t>(text.size()),
                   reinterpret_cast<const uint8_t*>(text.data())};
    if (to)
      relay.sendTo(1, &b, *to);
    else
      relay.send(1, &b);
  };

  std::string problem;
  sendFrom(peer, "by channel");
  if (!(problem = got(0, "by channel", peer)).empty()) return problem;
  // A TURN permission covers an IP address, a channel an address with its port. This socket shares
  // the peer's permission but not its channel, so its data comes as an indication.
  sendFrom(samehost, "by indication");
  if (!(problem = got(1, "by indication", samehost)).empty()) return problem;
  send("to peer!", &peer.ownAddress());
  if (!(problem = peerGot(peer, "to peer!")).empty()) return problem;

  // Narrowed to the peer: the socket talks to the server only, and Data
  // indications are dropped.
  relay.connect(peer.ownAddress());
  send("connected", nullptr);
  if (!(problem = peerGot(peer, "connected")).empty()) return problem;
  // Sent before the peer's datagram on purpose: if it got through, it would normally be packet 2
  // and the check for "still arrives" would fail.
  sendFrom(samehost, "dropped once connected");
  sendFrom(peer, "still arrives");
  if (!(problem = got(2, "still arrives", peer)).empty()) return problem;
  // The condition is never true, so the loop runs for the full 100 ms and a late indication would
  // still be counted.
  client.runUntil([] { return false; }, 100);
  if (acceptor.packets.size() != 3) return "a Data indication arrived after connect";

  // Let go: the allocation is released at once.
  relay.setAcceptor(nullptr);
  // From here on relay must not be used: once r lets go as well, nothing in this function keeps
  // the object alive.
  holder = plat::SharedPtr<hosted::TurnDgram>();
  r.release();
  r.hostSockets.clear();
  if (!doubleShows(client, cloud, R"("allocations":[])")) return "the double kept the allocation";
  return "";
}

TEST_F(HostedTurnIntegrationTest, TheDoublesRelayCarriesDatagramsBothWays) {
  // Peers on loopback are in the default skipped subnets.
  ParamScope skip(hosted::turnSkipSubnetsParam(), "");
  LocalAddresses local({"127.0.0.2"});
  Requester r;
  allocateFromTheDouble(r);
  if (HasFatalFailure()) return;
  EXPECT_STREQ(r.relay->relayedAddress().hostString(), "127.0.0.1");
  EXPECT_EQ(r.relay->grantedBandwidth(), 125000);
  EXPECT_EQ(r.relay->refreshTimerMs(), 300000);
  EXPECT_EQ(r.external.size(), 1u);
  io::UdpDgram peer(io::IpInfo("127.0.0.1", 0));
  io::UdpDgram samehost(io::IpInfo("127.0.0.1", 0));
  EXPECT_EQ(relayBothWays(*client, cloud, r, peer, samehost), "");
}

// The double lets a peer's permission lapse 300 s after the ChannelBind
// that made or refreshed it (RFC 8656), on a clock the test moves on with
// its own. At each step its clock moves first, so a datagram from the peer
// meets the server as it is just before the client's timers due then have
// run: bound again only at 300 s, every fifth minute lost the peer's
// datagrams until the ChannelBind came.
TEST_F(HostedTurnIntegrationTest, APeersPermissionNeverLapsesWhileItsChannelIsKept) {
  ParamScope skip(hosted::turnSkipSubnetsParam(), "");
  LocalAddresses local({"127.0.0.2"});
  Requester r;
  allocateFromTheDouble(r);
  if (HasFatalFailure()) return;
  io::UdpDgram peer(io::IpInfo("127.0.0.1", 0));
  turntest::RecordingAcceptor acceptor;
  r.relay->setAcceptor(&acceptor);
  r.relay->createChannel(peer.ownAddress());
  ASSERT_TRUE(doubleShows(*client, cloud, R"("channels":{"16384")"))
      << "waited for the double to bind the channel: " << json(cloud.control(R"({"op":"udp"})"));

  // Sixty steps of 20 s make 1200 s, enough for a permission of 300 s that is not renewed in time
  // to lapse, and for the allocation to need refreshing.
  constexpr int kStepSecs = 20;
  std::string lost;
  for (int at = kStepSecs; at <= 1200; at += kStepSecs) {
    cloud.control(R"({"op":"udp","advanceSecs":)" + std::to_string(kStepSecs) + "}");
    const std::string text = "at " + std::to_string(at) + " s";
    io::DgramBuf b{static_cast<uint32_t>(text.size()),
                   reinterpret_cast<const uint8_t*>(text.data())};
    const size_t before = acceptor.packets.size();
    peer.sendTo(1, &b, r.relay->relayedAddress());
    // A loss is noted and the run goes on, so the final message lists all the times at which
    // datagrams were lost.
    if (!client->runUntil([&] { return acceptor.packets.size() > before; }, 1000))
      lost += " " + text;
    // The client's Refresh and ChannelBind due by then, and their answers.
    clock.advanceMs(kStepSecs * 1000);
    client->runTimers();
    // Real time for the answers to come back before the double's clock moves again.
    client->runUntil([] { return false; }, 30);
  }
  EXPECT_EQ(lost, "") << "the peer's datagrams sent then never reached the acceptor";
  EXPECT_TRUE(r.relay->allocated());
  // The same number as at the start: the channel was bound again and not replaced by a new one.
  EXPECT_EQ(r.relay->channelOf(peer.ownAddress()), 0x4000);
  // The acceptor was declared after r and is destroyed before it, so the relay must forget it
  // here.
  r.relay->setAcceptor(nullptr);
  r.release();
}

// A client behind a masquerading router reaches the double and a peer on
// TEST-NET addresses in the server's namespace, with the skipped subnets
// at their default. Without the means to make namespaces the test skips.
TEST(HostedTurnNatIntegrationTest, BehindANatTheRelayCarriesDatagramsBothWays) {
  io::test::RouterNet net;
  const std::string why = net.setUp(true);
  if (!why.empty()) GTEST_SKIP() << why;
  // The body runs in a child, so its checks report through the exit status, and stderr carries the
  // details.
  const int status = io::test::runIn(net.serverNs, [&]() -> int {
    try {
      CloudDouble cloud({.hosts = {io::test::RouterNet::kServer}});
      cloud.start();
      cloud.control(R"({"op":"polls","brokerWaitMs":120000})");
      CompletionTask task(cloud);
      QTM_CHILD_CHECK(task.correlationId > 0);
      // The peer's sockets stay in the server's namespace.
      io::UdpDgram peer(io::IpInfo(io::test::RouterNet::kServer, 0));
      io::UdpDgram samehost(io::IpInfo(io::test::RouterNet::kServer, 0));
      // A socket belongs to the namespace in which it was created. The double, the task and the
      // peers must therefore exist before this move, and the client must be made after it.
      if (!net.clientNs.enter()) return 77;
      CloudClient client(cloud, {.secret = "s3cret"});
      hosted::HostedTurn turn(client.config, client.http);
      Requester r;
      turn.allocate(cloud.rendezvousUri().c_str(), task.correlationId, nullptr, -1, &r);
      QTM_CHILD_CHECK(client.runUntil([&] { return r.calls > 0; }));
      if (!r.succeeded) std::fprintf(stderr, "turnFailed: %s\n", r.message.c_str());
      QTM_CHILD_CHECK(r.succeeded);
      QTM_CHILD_CHECK(task.finish() == "done 200\n");
      QTM_CHILD_CHECK(r.hostSockets.size() == 1);
      QTM_CHILD_CHECK(std::string(r.hostSockets[0]->ownAddress().hostString()) ==
                      io::test::RouterNet::kClient);
      QTM_CHILD_CHECK(r.external.size() == 1);
      // Compares only the start, because the text also holds the port, which the router chooses.
      QTM_CHILD_CHECK(r.external[0].rfind(io::test::RouterNet::kRouterOutside, 0) == 0);
      QTM_CHILD_CHECK(std::string(r.relay->relayedAddress().hostString()) ==
                      io::test::RouterNet::kServer);
      const std::string problem = relayBothWays(client, cloud, r, peer, samehost);
      if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
      QTM_CHILD_CHECK(problem.empty());
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child failed: %s\n", e.what());
      return 20;
    } catch (const plat::Exception& e) {
      std::fprintf(stderr, "child failed: %s\n", e.msg());
      return 20;
    }
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
