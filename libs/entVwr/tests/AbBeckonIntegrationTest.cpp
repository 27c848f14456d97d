// Beckon Assist in the address book on a headless engine, against the cloud
// double's account and directory: what "setBkTeams" carries before and after
// the sign-in and with the feature off, "connect" for a technician's team
// starting a connection process on a "[beckon:TEAM]" record that is never
// saved, a foreign team refused, and "closeTempSession" deleting the
// session at the directory while a malformed payload deletes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessWindows.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "SignInCloud.h"
#include "bkVwr/BkVwrOperations.h"
#include "entVwr/AbChildMgr.h"
#include "entVwr/AbModuleZitherBeckon.h"
#include "entVwr/CModuleZitherAbBeckon.h"
#include "entVwr/ChildAbComms.h"
#include "entVwr/FabModuleHosted.h"
#include "entVwr/OrrinAbApp.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "hostedremoteaccess/SignInMgr.h"
#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "os/SocketUtil.h"
#include "plat/Json.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "vwr/CFeatureMgr.h"

namespace {

using entVwr::AbApp;
using entVwr::AbModuleZitherBeckon;
using entVwr::FabModuleHosted;
using hostedremoteaccess::SignInMgr;
using hostedremoteaccess::SignInUi;
using V = ztw::DataTypesVariant;

// Flattens the message's two-element list into one comparable string: the flag, then " id=name"
// for each map entry, as in "true Alpha=Team Alpha Charlie=Team Charlie". The flag stands at the
// front because signIn and the first test match it as a prefix. The argument must be a list
// holding a bool and then a map.
std::string describe(const V& v) {
  const V::List& l = v.getList();
  std::string out = l[0].getBool() ? "true" : "false";
  for (const auto& [id, name] : l[1].getMap())
    out += std::string(" ") + id.getString().c_str() + "=" + name.getString().c_str();
  return out;
}

struct BeckonFixture : testing::Test, hratest::SignInCloud {
  ztw::test::HeadlessWindows w;
  vwr::CFeatureMgr features;
  // The fixture keeps a bare pointer and never deletes the feature itself; the pointer lets a test
  // switch the feature on and off.
  entVwr::CFeatureZitherAbBeckon* abBeckon =
      std::make_unique<entVwr::CFeatureZitherAbBeckon>(&features, nullptr, nullptr).release();
  std::unique_ptr<entVwr::OrrinAbApp> app;
  FabModuleHosted* hosted = nullptr;
  AbModuleZitherBeckon* beckon = nullptr;

  BeckonFixture() {
    os::initSocketLayer();
    // The feature is on before the app exists, so a "false" sent before the sign-in comes from the
    // missing account and not from the feature.
    abBeckon->setEnabled(true);
    startCloud();
    creds.reset();
    // The three teams separate the roles: Alpha has ADMIN and TECHNICIAN, Bravo ADMIN alone and
    // Charlie TECHNICIAN alone. Bravo must therefore be missing from "setBkTeams" and be refused
    // by "connect", although the directory lists it for the user.
    cloud.control(
        R"({"op":"directory","reset":true,"teamList":[)"
        R"({"plan":{},"_id":"Alpha","name":"Team Alpha","_active":true,"_roles":["ADMIN","TECHNICIAN"],"_restrictedReasons":[]},)"
        R"({"plan":{},"_id":"Bravo","name":"Team Bravo","_active":true,"_roles":["ADMIN"],"_restrictedReasons":[]},)"
        R"({"plan":{},"_id":"Charlie","name":"Team Charlie","_active":true,"_roles":["TECHNICIAN"],"_restrictedReasons":[]}],)"
        R"("teams":{"Alpha":{"entries":[],"groups":[]},"Bravo":{"entries":[],"groups":[]},)"
        R"("Charlie":{"entries":[],"groups":[]}}})");
    AbApp::Options o;
    o.storeFolder = plat::String((dir / "ViewerStore").c_str());
    o.labelFolder = plat::String((dir / "LabelStore").c_str());
    o.features = &features;
    // The hosted module has to be made before the beckon module, which takes it as an argument.
    // Both fixture pointers stay null until this callback has run.
    o.makeModules = [this](AbApp* a) {
      hostedremoteaccess::AbHosted::Options h;
      h.client = caps.get();
      h.store = &store;
      // The token test fills and empties this same vault, and the app's connection processes are
      // told of the change.
      h.vault = &noVault;
      h.clock = &clock;
      h.signIn.clock = &clock;
      h.signIn.providerHttp = providerClient();
      hosted = std::make_unique<FabModuleHosted>(a, std::move(h)).release();
      beckon = std::make_unique<AbModuleZitherBeckon>(a, hosted).release();
    };
    o.passwordFiles = &store;
    // Connection processes that only hold their pipe.
    plattest::writeFile(dir / "child.sh", "#!/bin/sh\nexec cat <&3 >/dev/null\n", 0755);
    // The script's cat reads descriptor 3 until end of file, so a process lasts as long as its
    // pipe is open and then ends by itself.
    o.launch.program = plat::String((dir / "child.sh").c_str());
    app = std::make_unique<entVwr::OrrinAbApp>(std::move(o));
  }
  // The app was given pointers to the features, store, clock and vault, so it goes first, while
  // they still exist.
  ~BeckonFixture() override { app.reset(); }

  // Callers assert on the result, so a condition that never comes true fails the test at the limit
  // instead of hanging it.
  bool loopUntil(const std::function<bool()>& done) { return client->runUntil(done, 10000); }
  SignInMgr& mgr() { return hosted->cloud().signInMgr(); }
  // Builds the list afresh from the recorded calls of the channel, leaving out other methods, so
  // back() is the latest "setBkTeams" at the time of the call.
  std::vector<std::string> teamsSent() {
    std::vector<std::string> out;
    for (const auto& [method, arg] : w.received(0, AbModuleZitherBeckon::kChannel))
      if (method == "setBkTeams") out.push_back(describe(arg));
    return out;
  }
  void signIn() {
    mgr().beginSignIn("ann@example.com", plat::SecureString(plat::String("correct horse")));
    ASSERT_TRUE(loopUntil([&] {
      // The signed-in status alone is not enough: the tests read the last teams message and call
      // "connect" straight afterwards, so the team data and a message starting with "true" must
      // have arrived too.
      return mgr().getSignInStatus() == SignInUi::SIGNED_IN && beckon->beckon().hasTeamData() &&
             !teamsSent().empty() && teamsSent().back().rfind("true", 0) == 0;
    })) << "waited for the sign-in and the teams";
  }
  // Goes in as a call on the main window's channel, the way the UI would make it, and decodes the
  // immediate reply into success or error. The process itself starts later, in the loop.
  ztw::test::DecodedReply connect(const char* team) {
    return ztw::test::decodeReply(
        w.main.call(AbModuleZitherBeckon::kChannel, "connect", V(team)).reply);
  }
};

TEST_F(BeckonFixture, TheTeamsFollowTheSignInAndTheFeature) {
  for (const std::string& sent : teamsSent()) EXPECT_EQ(sent.rfind("false", 0), 0u) << sent;
  signIn();
  EXPECT_EQ(teamsSent().back(), "true Alpha=Team Alpha Charlie=Team Charlie");
  abBeckon->setEnabled(false);
  // Only the flag changes when the feature goes off; the teams stay in the message. The loop does
  // not run in between, so the message has to be sent from within setEnabled.
  EXPECT_EQ(teamsSent().back(), "false Alpha=Team Alpha Charlie=Team Charlie");
  abBeckon->setEnabled(true);
  EXPECT_EQ(teamsSent().back(), "true Alpha=Team Alpha Charlie=Team Charlie");
}

TEST_F(BeckonFixture, ConnectStartsAConnectionProcessOnATemporaryRecord) {
  signIn();
  ASSERT_EQ(connect("Alpha").kind, ztw::test::DecodedReply::kSuccess);
  const vwr::ServerRec* rec = beckon->beckon().tempRecord();
  ASSERT_NE(rec, nullptr);
  EXPECT_STREQ(rec->host(), "[beckon:Alpha]");
  EXPECT_STREQ(rec->getField("FriendlyName"), "Beckon Assist");
  EXPECT_STREQ(rec->getField("TeamId"), "Alpha");
  // The roles are joined with a comma in the order the directory lists them.
  EXPECT_EQ(rec->props.at(plat::String("TeamRoles")), plat::String("ADMIN,TECHNICIAN"));
  EXPECT_EQ(rec->props.at(plat::String("LogLevel")), plat::String("100"));
  ASSERT_TRUE(loopUntil([&] { return app->childMgr().children().size() == 1; }))
      << "waited for the connection process";
  // Copied by value, because after the next "connect" tempRecord() gives a different record.
  const plat::Uuid first = rec->uuid;
  // A second session for the same team is another record and process.
  ASSERT_EQ(connect("Alpha").kind, ztw::test::DecodedReply::kSuccess);
  EXPECT_NE(beckon->beckon().tempRecord()->uuid, first);
  ASSERT_TRUE(loopUntil([&] { return app->childMgr().children().size() == 2; }))
      << "waited for the second connection process";
  // Iterating over a missing folder would throw, and a store folder that was never created also
  // means that no record was saved.
  if (std::filesystem::exists(dir / "ViewerStore"))
    for (const auto& entry : std::filesystem::directory_iterator(dir / "ViewerStore"))
      ADD_FAILURE() << "a record file appeared: " << entry.path();

  // Only the user's technician teams become a record's host.
  for (const char* foreign : {"Bravo", "Nobody", "Alpha]/../x", ""}) {
    // Bravo lacks the technician role and Nobody is not in the directory. "Alpha]/../x" starts
    // with a valid team, but its bracket would close the "[beckon:" host early. The empty string
    // names no team.
    SCOPED_TRACE(foreign);
    EXPECT_EQ(connect(foreign).kind, ztw::test::DecodedReply::kError);
  }
  EXPECT_EQ(ztw::test::decodeReply(
                w.main.call(AbModuleZitherBeckon::kChannel, "connect", V(int32_t(3))).reply)
                .kind,
            ztw::test::DecodedReply::kError);
  // The condition is never true, so the loop runs for its full limit and a process wrongly started
  // by a refused call has time to show up in the count.
  client->runUntil([] { return false; }, 200);
  EXPECT_EQ(app->childMgr().children().size(), 2u);
}

// The cloud session's tokens that the Secret Service refused live in the
// address book alone: a connection process gets them before its record, and
// again whenever they change, down to "none" once the service takes them.
TEST_F(BeckonFixture, HeldCloudTokensReachEachConnectionProcessAsTheyChange) {
  // The connection process's end of the pipe. It turns each message into one string, in order of
  // arrival: "account token" or "none" for "cloudTokens", and the bare name for the rest.
  struct Kid : io::MsgIpc::Callback, io::MsgIpc::Reader {
    io::MsgIpc channel{this, entVwr::kChildAbComms, false};
    hostedremoteaccess::CloudTokenVault vault{false};
    std::vector<std::string> got;
    explicit Kid(int fd) {
      channel.addReader(nullptr, this);
      channel.ioAccept(new io::FdIo(fd, true));
    }
    void msgIpcShutdown(io::MsgIpc*) override {}
    bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
      if (std::string(name) == "cloudTokens") {
        // Reading into the vault replaces what it held, so heldTokens gives false after a message
        // without tokens and the entry becomes "none".
        entVwr::readCloudTokens(in, vault);
        plat::String account, session;
        plat::SecureString token, refresh;
        got.push_back(vault.heldTokens(account, session, token, refresh)
                          ? std::string(account.c_str()) + " " + token.c_str()
                          : std::string("none"));
      } else {
        got.push_back(name);
      }
      return true;
    }
  };
  // Held before the child is adopted, so that the first tokens can come ahead of the record.
  noVault.hold("ann@example.com", "S1", "first-token", "refresh");
  int fds[2];
  os::socketPairNoInherit(fds);
  Kid kid(fds[1]);
  vwr::ServerRecPtr r(new vwr::ServerRec);
  r->setHost("office.example");
  r->ensureUuid();
  app->childMgr().adopt(r, io::IoHandle(new io::FdIo(fds[0], true)));
  ASSERT_TRUE(loopUntil([&] {
    return std::count(kid.got.begin(), kid.got.end(), "connectToServer") == 1;
  })) << "waited for the record";
  // A missing entry gives the size of the list, so the comparison below also fails when the tokens
  // never arrived.
  const auto at = [&](const std::string& what) {
    return std::find(kid.got.begin(), kid.got.end(), what) - kid.got.begin();
  };
  EXPECT_LT(at("ann@example.com first-token"), at("connectToServer"));
  noVault.hold("ann@example.com", "S1", "renewed-token", "refresh");
  ASSERT_TRUE(loopUntil([&] { return kid.got.back() == "ann@example.com renewed-token"; }))
      << "waited for the renewed tokens";
  noVault.release();
  ASSERT_TRUE(loopUntil([&] { return kid.got.back() == "none"; }))
      << "waited for word that the address book holds none";
}

// Each text is written as a length byte and its characters, so "s/1" takes 4 bytes.
std::string payload(const std::vector<std::string>& texts) {
  rdr::MemOutStream out;
  for (const std::string& t : texts) out.writeString8(t.c_str());
  return std::string(reinterpret_cast<const char*>(out.data()), out.length());
}

// A whole payload deletes the session with its reason; every truncation of
// it, a length byte running past the end and texts of the wrong kinds are
// refused as protocol errors and delete nothing.
TEST_F(BeckonFixture, CloseTempSessionDeletesAndMalformedPayloadsDeleteNothing) {
  signIn();
  // Fixes the id of the next session, so that the payloads below can name it in advance.
  cloud.control(R"({"op":"beckon","nextIds":["s/1"]})");
  struct Made : bkVwr::BkVwrOpsCallback {
    void created(Created&) override { done = true; }
    void renewed(int64_t, plat::SecureString&, plat::SecureString&) override {}
    void deleted() override {}
    void auditSent() override {}
    // A failure ends the wait as well, so the test does not sit out the limit; the lookup of "s/1"
    // at the end needs the session to have been created.
    void failed(const hosted::HostedException&) override { done = true; }
    bool done = false;
  } made;
  hostedremoteaccess::CapsRequest::DummyCapsCredProvider token;
  token.token = plat::SecureString(plat::String("t"));
  bkVwr::BkVwrOperations ops(*caps, &token, "Alpha", &made);
  ops.create();
  ASSERT_TRUE(loopUntil([&] { return made.done; })) << "waited for the session";

  const std::string good = payload({"Alpha", "ServerClosed", "s/1"});
  std::vector<std::pair<std::string, std::string>> bad;
  // The whole payload is 6 + 13 + 4 = 23 bytes, which gives cuts of 0 to 22 bytes. The last cut
  // leaves a length of 3 with two characters behind it.
  for (size_t n = 0; n < good.size(); n++)
    bad.emplace_back("cut at " + std::to_string(n), good.substr(0, n));
  // Dropping the last 4 bytes leaves the team and the reason intact; the new length byte then
  // claims 255 characters where 3 follow.
  bad.emplace_back("length past the end",
                   good.substr(0, good.size() - 4) + std::string("\xff", 1) + "s/1");
  bad.emplace_back("unknown reason", payload({"Alpha", "Whatever", "s/1"}));
  bad.emplace_back("no session id", payload({"Alpha", "ViewerClosed", ""}));
  bad.emplace_back("control in the team", payload({"Al\npha", "ViewerClosed", "s/1"}));
  bad.emplace_back("no team", payload({"", "ViewerClosed", "s/1"}));
  // Opened before the refusals, so that the check at the end covers their log lines as well as
  // those of the deletion.
  plat::test::LogCapture log;
  for (const auto& [name, bytes] : bad) {
    SCOPED_TRACE(name);
    rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_THROW(beckon->beckon().handleCloseTempSession(in), plat::ProtocolError);
    EXPECT_EQ(beckon->beckon().pendingDeletions(), 0u);
  }
  rdr::MemInStream in(good.data(), static_cast<int32_t>(good.size()));
  beckon->beckon().handleCloseTempSession(in);
  // The deletion is counted as soon as the message is handled, and the count falls back to 0 when
  // the loop has finished it.
  EXPECT_EQ(beckon->beckon().pendingDeletions(), 1u);
  ASSERT_TRUE(loopUntil([&] { return beckon->beckon().pendingDeletions() == 0; }))
      << "waited for the deletion";
  // A count of 0 does not show what reached the directory, so the stored session is asked for its
  // reason.
  auto s = cloud.control(R"({"op":"beckon"})")->get("sessions")->asObject().get("s/1");
  EXPECT_EQ(std::string(s->asObject().get("deleted")->asString().c_str()), "ServerClosed");
  // The team id and the session id never share a log line.
  for (const std::string& line : log.lines())
    EXPECT_FALSE(line.find("Alpha") != std::string::npos && line.find("s/1") != std::string::npos)
        << line;
}

}  // namespace
