/*
 * Runs a real bridge against a scripted status-menu peer and lets tests watch both ends. Calls
 * made to the interface are read back from the wrapper, and messages that reached the server from
 * the double's records. Nothing moves unless the event loop is turned, so tests act first and then
 * use `waitFor` or `idle`. Waits for a new call compare its count with one taken before the
 * action. Parameters, the install folder and the mode are process-wide, so the fixture puts them
 * back when it ends.
 */
#include "SuiTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "os/AppInfo.h"
#include "os/SocketUtil.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/File.h"
#include "score/Mode.h"
#include "score/ServerProgram.h"
#include "zitherSui/ZitherServerConfig.h"

namespace suitest {

// Throws for an unknown name, so a misspelt parameter ends the test with its name instead of a
// null pointer being used.
plat::ConfigParameter* param(const char* name) {
  plat::ConfigParameter* p = plat::Configuration::global()->find(name);
  if (!p) throw std::runtime_error(std::string("no parameter ") + name);
  return p;
}

// The process id in the path component keeps test programs running at the same time out of each
// other's socket folders.
SocketFolderScope::SocketFolderScope() : pathComp_("tolmar-suitest-" + std::to_string(::getpid())) {
  os::setAppInfo("qtmconnect", "Tessaly", pathComp_.c_str(), nullptr, nullptr);
  if (const char* was = ::getenv("XDG_RUNTIME_DIR")) savedRuntime_ = was;
  ::chmod(runtime_.path().c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
}

SocketFolderScope::~SocketFolderScope() {
  // Must come first: `folder()` is worked out from the application info and the runtime directory,
  // both of which are changed below.
  plat::rmDirNoThrow(folder().c_str(), true);
  // An empty saved value means the variable was unset or empty before; both cases end with it
  // unset.
  if (savedRuntime_.empty())
    ::unsetenv("XDG_RUNTIME_DIR");
  else
    ::setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
  os::setAppInfo("", nullptr, nullptr, nullptr, nullptr);
}

std::string SocketFolderScope::folder() const { return os::socketDirPath(nullptr).get(); }

namespace {

// Returns null when the test names its own program. `own_` is then empty, and the code that reads
// the double's records has to check for that.
std::unique_ptr<qtmtest::ServerDouble> makeDouble(const char* program) {
  return program ? nullptr : std::make_unique<qtmtest::ServerDouble>();
}

// "/a/b/server" gives "/a/b". A path without a slash comes back whole.
std::string dirOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

// `program_` reads from `own_`, and `script_` is built from `program_`, so the three have to be
// initialized in this order.
BridgeFixture::BridgeFixture(const char* doubleProgram)
    : own_(makeDouble(doubleProgram)),
      program_(doubleProgram ? doubleProgram : own_->program()),
      script_(program_.c_str()) {
  param("_SuiTimeout")->setParam(std::to_string(kSuiTimeoutMs).c_str(), plat::kPriorityPreference);
  score::setServerInstallDir(dirOf(program_).c_str());
}

BridgeFixture::~BridgeFixture() {
  // What the double did, for a test that failed.
  if (own_ && ::testing::Test::HasFailure()) {
    for (const auto& s : own_->starts()) {
      std::string line = "double started:";
      for (const auto& a : s.args) line += " " + a;
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    for (const char* role : {"serverUi", "stop", "configHelper", "error"})
      for (const auto& r : own_->received(role)) {
        std::string line = std::string("double ") + role + ":";
        for (const auto& f : r) line += " " + f;
        std::fprintf(stderr, "%s\n", line.c_str());
      }
  }
  // The bridge goes first, while the parameters, mode and install folder it ran with are still in
  // place.
  bridge_.reset();
  param("_SuiTimeout")->unset(plat::kPriorityPreference);
  // The constructor does not set this one. Clearing it keeps a value left during the test from
  // reaching the next.
  param("_ServerMode")->unset(plat::kPriorityPreference);
  score::currentMode = score::kModeUser;
  score::setServerInstallDir(nullptr);
  score::clearServerProgram();
}

void BridgeFixture::makeBridge() { bridge_ = std::make_unique<zitherSui::ZitherServerBridge>(); }

std::unique_ptr<qtmserverdouble::StatusMenuPeer> BridgeFixture::peer(bool listen,
                                                                     const std::string& mode) {
  qtmserverdouble::StatusMenuPeer::Options o;
  o.listen = listen;
  o.mode = mode;
  return std::make_unique<qtmserverdouble::StatusMenuPeer>(script_, o);
}

std::vector<Call> BridgeFixture::calls() {
  return w_.received(0, zitherSui::ZitherServerBridge::kCallable);
}

std::vector<std::string> BridgeFixture::names() {
  std::vector<std::string> out;
  for (const Call& c : calls()) out.push_back(c.first);
  return out;
}

int BridgeFixture::count(const std::string& method) {
  int n = 0;
  for (const Call& c : calls()) n += c.first == method;
  return n;
}

// For calls expected to succeed with a null result. Tests that expect an error or a value use
// `callWith`, which checks nothing itself.
void BridgeFixture::call(const char* method) {
  const auto reply = ztw::test::decodeReply(
      w_.main.call(zitherSui::ZitherServerBridge::kCallback, method, V()).reply);
  EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess) << method << ": " << reply.message;
  EXPECT_TRUE(reply.result.isNull()) << method;
}

ztw::test::DecodedReply BridgeFixture::callWith(const char* method, const V& args) {
  return ztw::test::decodeReply(
      w_.main.call(zitherSui::ZitherServerBridge::kCallback, method, args).reply);
}

bool BridgeFixture::waitFor(const std::function<bool()>& done, const std::string& what,
                            int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // The condition is tested before the time, so one that already holds returns without turning the
  // loop, and one met by the last turn still counts even if the limit has just passed.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      // Records a failure without ending the test: the caller goes on and has to cope with the
      // condition not being met.
      ADD_FAILURE() << "waited " << limitMs << " ms for " << what;
      return false;
    }
    loop_.runOnce(10);
  }
  return true;
}

void BridgeFixture::idle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Runs at least once, so `idle(0)` makes a single turn that does not wait.
  do {
    loop_.runOnce(ms ? 10 : 0);
  } while (std::chrono::steady_clock::now() < end);
}

std::vector<std::string> BridgeFixture::peerReceived() {
  std::vector<std::string> out;
  if (!own_) return out;
  // A record of "recv", a name and a payload becomes "name payload", the form `sentToServer` takes
  // apart again. Shorter records and other kinds are passed over.
  for (const auto& r : own_->received(qtmserverdouble::StatusMenuPeer::kRole))
    if (r.size() >= 3 && r[0] == "recv") out.push_back(r[1] + " " + r[2]);
  return out;
}

void MembersTest::SetUp() {
  makeBridge();
  // Taken before the peer exists, so that a "started" sent earlier by the bridge cannot end the
  // wait.
  const int before = count("started");
  peer_ = peer(false);
  waitFor([&] { return count("started") > before && bridge_->connected(); },
          "the bridge's \"started\" for the peer that connected");
}

void MembersTest::send(const std::string& name, const std::string& payload) {
  // Tabs separate the fields of the command; in hex, a payload may hold tabs, line ends or zero
  // bytes without breaking it up.
  peer_->run("raw\t" + name + "\t" + qtmserverdouble::toHex(payload));
}

V MembersTest::sendAndWait(const std::string& name, const std::string& payload,
                           const std::string& method) {
  const int before = count(method);
  send(name, payload);
  waitFor([&] { return count(method) > before; }, "\"" + method + "\" after \"" + name + "\"");
  // If the wait ran out, this is an older call's value, or null when there was none.
  return last(method);
}

// Keeps going after a match, so the latest call wins. Null means either no such call or one whose
// argument was null; `count` tells them apart.
V BridgeFixture::last(const std::string& method) {
  V found;
  for (const Call& c : calls())
    if (c.first == method) found = c.second;
  return found;
}

std::vector<std::string> MembersTest::sentToServer(const std::string& name) {
  std::vector<std::string> out;
  for (const std::string& m : peerReceived())
    if (m.rfind(name + " ", 0) == 0) out.push_back(m.substr(name.size() + 1));
  return out;
}

// Here `n` is the total of such messages recorded by the double, not the number of new ones.
void MembersTest::waitSent(const std::string& name, size_t n) {
  waitFor([&] { return sentToServer(name).size() >= n; }, "\"" + name + "\" at the server");
}

// Lays out a feature list with the two bytes after each name chosen by the test: {"Chat", 1, 0}
// becomes 00 01 04 43 68 61 74 01 00.
std::string MembersTest::features(std::initializer_list<std::tuple<const char*, int, int>> list) {
  std::string p;
  p += char(list.size() >> 8);
  p += char(list.size() & 0xff);
  for (const auto& [name, a, b] : list) {
    p += char(std::strlen(name));
    p += name;
    p += char(a);
    p += char(b);
  }
  return p;
}

void SettingsTest::SetUp() {
  MembersTest::SetUp();
  // Has to be set before `open()`, which brings up the settings and their configuration.
  server().set("configHelper.fixture", serverConfigFixture());
}

void SettingsTest::open() {
  const int before = count("configReady");
  peer_->run("showOptions\t");
  waitFor([&] { return count("configReady") > before; }, "\"configReady\" for the settings");
  // A failed assertion leaves only this method, not the test that called it.
  ASSERT_TRUE(bridge_->impl()->hasConfig());
}

// Needs a successful `open()` first, as the settings object is used without a check.
plat::Configuration& SettingsTest::config() { return bridge_->impl()->config()->helper().config(); }

std::vector<std::vector<std::string>> SettingsTest::helperRecords(const std::string& what) {
  std::vector<std::vector<std::string>> out;
  for (const auto& r : server().received("configHelper"))
    if (!r.empty() && r[0] == what) out.push_back(r);
  return out;
}

std::vector<std::vector<std::string>> SettingsTest::helperStarts() {
  std::vector<std::vector<std::string>> out;
  for (const auto& st : server().starts())
    for (const auto& a : st.args)
      if (a == "-configHelper") out.push_back(st.args);
  return out;
}

// `from` is a number of calls counted earlier and must not exceed the present number, since it is
// used directly as an offset.
std::vector<std::string> SettingsTest::sinceOpen(size_t from) {
  std::vector<std::string> n = names();
  return std::vector<std::string>(n.begin() + static_cast<long>(from), n.end());
}

// Plays each step against the bridge and writes down what it caused as JSON. `about` and the
// transcript names are inserted as they are, so they must not contain quotes or backslashes.
// `fromNative` is appended to, never cleared: for each step the reply, then the calls to the
// interface, in hex without separators.
std::string recordTranscripts(MembersTest& test, const std::string& about,
                              const std::vector<Transcript>& transcripts, std::string& fromNative) {
  const char* in = zitherSui::ZitherServerBridge::kCallback;
  const char* out = zitherSui::ZitherServerBridge::kCallable;
  std::string json = "{\n  \"about\": \"" + about + "\",\n  \"transcripts\": [\n";
  for (size_t t = 0; t < transcripts.size(); ++t) {
    if (transcripts[t].before) transcripts[t].before();
    // The directions are those of the interface, so the channel called `out` here is written as
    // "incoming".
    json += "    {\"name\": \"" + transcripts[t].name + "\", \"incoming\": \"" + out +
            "\", \"outgoing\": \"" + in + "\", \"exchanges\": [\n";
    const auto& steps = transcripts[t].calls;
    for (size_t i = 0; i < steps.size(); ++i) {
      test.w_.main.clearSent();
      // The interface's record is cleared for each step, but the double's keeps growing, so its
      // length marks where this step's messages begin.
      const size_t serverBefore = test.peerReceived().size();
      const ztw::test::Bytes call = ztw::test::encodeCall(steps[i].method, steps[i].args);
      const auto delivery = test.w_.main.deliver(in, call);
      EXPECT_TRUE(delivery.answered) << steps[i].method;
      if (steps[i].after) steps[i].after();
      // Gives the messages set off by the call time to arrive; what takes longer is not listed
      // under this step.
      test.idle(20);
      std::string toInterface, toServer;
      fromNative += ztw::test::toHex(delivery.reply);
      for (const auto& sent : test.w_.main.sent()) {
        if (sent.channel != out) continue;
        fromNative += ztw::test::toHex(sent.bytes);
        toInterface += (toInterface.empty() ? "\"" : ", \"") + ztw::test::toHex(sent.bytes) + "\"";
      }
      const auto server = test.peerReceived();
      // Only the message names are kept, cut at the first space; payloads do not appear in the
      // transcript.
      for (size_t k = serverBefore; k < server.size(); ++k)
        toServer +=
            (toServer.empty() ? "\"" : ", \"") + server[k].substr(0, server[k].find(' ')) + "\"";
      // The comma is left off after the last step, as JSON allows none before a closing bracket.
      json += "      {\"call\": \"" + ztw::test::toHex(call) + "\", \"reply\": \"" +
              ztw::test::toHex(delivery.reply) + "\", \"toInterface\": [" + toInterface +
              "], \"toServer\": [" + toServer + "]}" + (i + 1 < steps.size() ? ",\n" : "\n");
    }
    json += std::string("    ]}") + (t + 1 < transcripts.size() ? ",\n" : "\n");
  }
  json += "  ]\n}\n";
  return json;
}

}  // namespace suitest
