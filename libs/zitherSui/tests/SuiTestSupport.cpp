#include "SuiTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "os/AppInfo.h"
#include "os/SocketUtil.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/File.h"
#include "score/Mode.h"
#include "score/ServerProgram.h"

namespace suitest {

plat::ConfigParameter* param(const char* name) {
  plat::ConfigParameter* p = plat::Configuration::global()->find(name);
  if (!p) throw std::runtime_error(std::string("no parameter ") + name);
  return p;
}

SocketFolderScope::SocketFolderScope() : pathComp_("tolmar-suitest-" + std::to_string(::getpid())) {
  os::setAppInfo("qtmconnect", "Tessaly", pathComp_.c_str(), nullptr, nullptr);
}

SocketFolderScope::~SocketFolderScope() {
  plat::rmDirNoThrow(folder().c_str(), true);
  os::setAppInfo("", nullptr, nullptr, nullptr, nullptr);
}

std::string SocketFolderScope::folder() const { return os::socketDirPath(nullptr).get(); }

namespace {

std::unique_ptr<qtmtest::ServerDouble> makeDouble(const char* program) {
  return program ? nullptr : std::make_unique<qtmtest::ServerDouble>();
}

std::string dirOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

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
  bridge_.reset();
  param("_SuiTimeout")->unset(plat::kPriorityPreference);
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
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      ADD_FAILURE() << "waited " << limitMs << " ms for " << what;
      return false;
    }
    loop_.runOnce(10);
  }
  return true;
}

void BridgeFixture::idle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    loop_.runOnce(ms ? 10 : 0);
  } while (std::chrono::steady_clock::now() < end);
}

std::vector<std::string> BridgeFixture::peerReceived() {
  std::vector<std::string> out;
  if (!own_) return out;
  for (const auto& r : own_->received(qtmserverdouble::StatusMenuPeer::kRole))
    if (r.size() >= 3 && r[0] == "recv") out.push_back(r[1] + " " + r[2]);
  return out;
}

}  // namespace suitest
