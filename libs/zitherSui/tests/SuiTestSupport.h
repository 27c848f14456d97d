#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessWindows.h"
#include "ScratchDir.h"
#include "ServerDouble.h"
#include "StatusMenuPeer.h"
#include "io/FdManager.h"
#include "plat/ConfigParameter.h"
#include "zitherSui/ZitherServerBridge.h"

namespace suitest {

using V = ztw::DataTypesVariant;

// A parameter of the global configuration (they register as the libraries load).
plat::ConfigParameter* param(const char* name);
using Call = std::pair<std::string, V>;

#ifdef QTM_TEST_DATA
// A server configuration that the settings object can open, for the double's
// "configHelper.fixture" (the double runs elsewhere: an absolute path).
inline std::string serverConfigFixture(const char* name = "server-config.xml") {
  char buf[PATH_MAX];
  const std::string rel = std::string(QTM_TEST_DATA) + "/" + name;
  return ::realpath(rel.c_str(), buf) ? std::string(buf) : rel;
}
#endif

// The process's identity with a socket folder of its own (in a runtime
// folder of its own, XDG_RUNTIME_DIR while it lasts, which the programs the
// test starts inherit; named "tolmar-suitest-<pid>" there), removed again
// at the end, so that runs beside each other (and other programs of the
// same user) never meet.
class SocketFolderScope {
 public:
  SocketFolderScope();
  ~SocketFolderScope();
  const std::string& pathComp() const { return pathComp_; }
  std::string folder() const;
  const std::string& runtimeFolder() const { return runtime_.path(); }

 private:
  std::string pathComp_;
  plattest::ScratchDir runtime_;
  std::string savedRuntime_;
};

// A bridge on a headless main window, the qtmserver double as the server
// program, `_SuiTimeout` near 200 ms and the test's own select loop.
class BridgeFixture {
 public:
  static constexpr int kSuiTimeoutMs = 200;

  // With a program, that double (made by another process) instead of a new one.
  explicit BridgeFixture(const char* doubleProgram = nullptr);
  ~BridgeFixture();

  void makeBridge();
  // A status-menu peer in this process, on this loop.
  std::unique_ptr<qtmserverdouble::StatusMenuPeer> peer(bool listen,
                                                        const std::string& mode = "service");

  // The calls the interface received on "serverUi".
  std::vector<Call> calls();
  std::vector<std::string> names();
  int count(const std::string& method);
  // The argument of the latest such call; null when none.
  V last(const std::string& method);
  // A call from the interface on "serverUiCb"; the reply must be null.
  void call(const char* method);
  // A call from the interface with arguments, and the channel's reply.
  ztw::test::DecodedReply callWith(const char* method, const V& args);
  // Turns the loop until the condition holds; fails saying what it waited for.
  bool waitFor(const std::function<bool()>& done, const std::string& what, int limitMs = 20000);
  // Turns the loop for a while (results that must not come).
  void idle(int ms);
  // What the peer was sent, as "name hexpayload", oldest first.
  std::vector<std::string> peerReceived();
  qtmtest::ServerDouble& server() { return *own_; }
  // Reads the double's script again (a new process of the double would).
  void rereadScript() { script_ = qtmserverdouble::Double(program_.c_str()); }

  SocketFolderScope folder_;
  io::FdSelectManager loop_{true};
  std::unique_ptr<qtmtest::ServerDouble> own_;
  std::string program_;
  qtmserverdouble::Double script_;
  ztw::test::HeadlessWindows w_;
  std::unique_ptr<zitherSui::ZitherServerBridge> bridge_;
};

// A bridge with a status-menu peer in this process, connected.
class MembersTest : public ::testing::Test, public BridgeFixture {
 public:
  void SetUp() override;
  void send(const std::string& name, const std::string& payload);
  // The server's message, then the interface's call it must bring.
  V sendAndWait(const std::string& name, const std::string& payload, const std::string& method);
  // What the server was sent, as "name hexpayload", after the bridge's own.
  std::vector<std::string> sentToServer(const std::string& name);
  void waitSent(const std::string& name, size_t n);
  // An "updateFeatures" payload: each feature with its two flags.
  static std::string features(std::initializer_list<std::tuple<const char*, int, int>> list);

  std::unique_ptr<qtmserverdouble::StatusMenuPeer> peer_;
};

// The same, with the settings object over the double's configuration helper
// and the configuration in tests/data.
class SettingsTest : public MembersTest {
 public:
  void SetUp() override;
  // "showOptions" and the settings object's first calls.
  void open();
  plat::Configuration& config();
  std::vector<std::vector<std::string>> helperRecords(const std::string& what);
  // The arguments of the double's configuration-helper processes.
  std::vector<std::vector<std::string>> helperStarts();
  std::vector<std::string> sinceOpen(size_t from);
};

// Exchanges of the interface with the native side, as the bytes on the
// channels, for the interface's models to replay (the form of
// testdata/settings_transcripts.json, with the names of what the server was
// sent meanwhile). After each call, `after` waits for what arrives on its own
// time; fromNative collects every byte the interface got.
struct TranscriptStep {
  const char* method;
  V args;
  std::function<void()> after;
};
struct Transcript {
  std::string name;
  std::vector<TranscriptStep> calls;
  // Run before the first call (the state the exchanges start from).
  std::function<void()> before;
};
std::string recordTranscripts(MembersTest& test, const std::string& about,
                              const std::vector<Transcript>& transcripts, std::string& fromNative);

}  // namespace suitest
