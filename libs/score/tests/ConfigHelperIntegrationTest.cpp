// The configuration-helper client against the qtmserver double: the
// exchange, one helper per client, the preference store through it, and
// every way a helper can fail, each followed by a request that works.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "OsTestSupport.h"
#include "ScratchDir.h"
#include "ServerDouble.h"
#include "TestLocales.h"
#include "XmlConfig/XmlConfig.h"
#include "io/FdManager.h"
#include "os/Elevate.h"
#include "os/LaunchErrors.h"
#include "os/LaunchProcess.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "score/ConfigHelperClient.h"
#include "score/Mode.h"
#include "score/ServerProgram.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Fields = std::vector<std::string>;

// Drives a ConfigHelperClient against a scripted double of the server program, then reads back
// which helpers were started and which messages they got. Each test points the program lookup at
// the double's folder, makes requests through the client, and checks both sides of the exchange. A
// helper starts with the first request that needs one, serves later requests, and is gone after
// close() or a failure. Mode, install folder, program path and elevation command are process-wide,
// so the fixture puts them back after each test.
std::string absolute(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// The configuration must hold an integer parameter named RfbPort, since the result is dereferenced
// without a test.
int rfbPort(const plat::Configuration& config) { return *config.getIntParam("RfbPort"); }

// The path is joined by the compiler, so QTM_TEST_DATA has to expand to a string literal.
std::string fixturePath() { return absolute(QTM_TEST_DATA "/server-config.xml"); }

class ConfigHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    score::setServerInstallDir(server_.dir().c_str());
    server_.set("configHelper.fixture", fixturePath());
  }
  // clearServerProgram matters as much as the folder: a program path once found is kept, and the
  // next test would otherwise launch this test's double.
  void TearDown() override {
    score::currentMode = score::kModeUser;
    score::setServerInstallDir(nullptr);
    score::clearServerProgram();
    os::elevateCommandParam().unset(plat::kPriorityPreference);
  }
  // The messages the helpers received, without the preference store's.
  std::vector<Fields> received() const { return server_.received("configHelper"); }

  ostest::AppInfoScope appInfo_;
  loctest::LocaleParamScope locale_{"en_US"};
  qtmtest::ServerDouble server_;
};

TEST_F(ConfigHelperTest, DumpChangeSaveAndDumpAgainThroughOneHelper) {
  score::ConfigHelperClient client("server");
  // Creating the client starts nothing; the helper appears only with the dump below.
  EXPECT_FALSE(client.helperRunning());
  plat::Configuration& config = client.dumpXML();
  EXPECT_TRUE(client.helperRunning());
  EXPECT_STREQ(config.getName(), "server");
  EXPECT_EQ(rfbPort(config), 5901);
  EXPECT_STREQ(config.get("_ServerName")->getValueStr().c_str(), "build-host");
  EXPECT_STREQ(config.get("Authentication")->getValueStr().c_str(), "SystemAuth");

  // The change is made locally at preference priority. Nothing reaches the helper until setXML
  // sends the whole document, and saveSetting then names just the parameter to keep.
  config.get("RfbPort")->setParam("5999", plat::kPriorityPreference);
  client.setXML();
  client.saveSetting("RfbPort");
  client.dumpXML();

  ASSERT_EQ(server_.starts().size(), 1u);
  EXPECT_THAT(server_.starts()[0].args, ElementsAre(server_.program(), "-configHelper", "0"));
  const std::vector<Fields> got = received();
  // Asserted, not just expected, because got[0] to got[3] are indexed below.
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0], (Fields{"dumpXML", loctest::storeLocales()}));
  EXPECT_EQ(got[1][0], "setXML");
  EXPECT_EQ(got[2], (Fields{"saveSetting", "RfbPort"}));
  EXPECT_EQ(got[3][0], "dumpXML");

  // The document sent holds every parameter, the expert ones too, with
  // each value at its priority.
  plat::Configuration sent("sent");
  // The second field of the setXML message leads to the file where the double saved the document.
  // It is parsed into a fresh configuration, so nothing already held by the client can hide a
  // value missing from it.
  plat::XmlConfig::fromXml(sent, server_.savedFile(got[1][1]).c_str(), nullptr);
  EXPECT_EQ(rfbPort(sent), 5999);
  EXPECT_STREQ(sent.get("_ServerName")->getValueStr().c_str(), "build-host");
  // The values are indexed by priority: setting the preference slot to 5999 leaves slot 0 at 5900,
  // while the value in force, read by rfbPort, is 5999.
  auto values = sent.get("RfbPort")->getValueStrs();
  EXPECT_STREQ(values[0].c_str(), "5900");
  EXPECT_STREQ(values[plat::kPriorityPreference].c_str(), "5999");
  // The second dump refilled the configuration from the server's fixture.
  EXPECT_EQ(rfbPort(config), 5901);
}

TEST_F(ConfigHelperTest, EachModeStartsTheHelperWithItsOption) {
  // Set before the first request, because the mode goes into the command line when the helper is
  // started.
  score::currentMode = score::kModeVirtual;
  {
    score::ConfigHelperClient client("server");
    client.dumpXML();
  }
  ASSERT_EQ(server_.starts().size(), 1u);
  EXPECT_THAT(server_.starts()[0].args,
              ElementsAre(server_.program(), "-virtual", "-configHelper", "0"));
}

TEST_F(ConfigHelperTest, CloseEndsTheHelperAndTheNextRequestStartsAnother) {
  score::ConfigHelperClient client("server");
  client.dumpXML();
  client.close();
  EXPECT_FALSE(client.helperRunning());
  // With no helper running, this request has to start one itself: one start for the dump and one
  // here make two.
  client.saveSetting("AlwaysShared");
  EXPECT_EQ(server_.starts().size(), 2u);
  EXPECT_EQ(received().back(), (Fields{"saveSetting", "AlwaysShared"}));
}

TEST_F(ConfigHelperTest, ThePreferenceStoreGoesThroughTheHelper) {
  server_.set("configHelper.pref.recent", "one");
  score::ConfigHelperClient client("server");
  os::PersistentStore& store = client.preferenceStore();
  plat::MBuf data;
  ASSERT_TRUE(store.load("recent", data));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), data.size()), "one");
  plat::MBuf two;
  // The length comes first and leaves out the terminating zero, so the stored value is three bytes
  // and is compared by size.
  two.assign(3, reinterpret_cast<const uint8_t*>("two"));
  store.save("recent", two);
  // Loads into the buffer that still holds "one"; the result must be "two", so a load replaces the
  // old contents and does not append.
  ASSERT_TRUE(store.load("recent", data));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), data.size()), "two");
  store.remove("recent");
  // An absent key is reported by a false result, not by an exception.
  EXPECT_FALSE(store.load("recent", data));
  // The same helper serves the configuration too.
  client.dumpXML();
  EXPECT_EQ(server_.starts().size(), 1u);
  const std::vector<Fields> got = received();
  EXPECT_EQ(got[0], (Fields{"persistentStore", "load", "recent"}));
  EXPECT_EQ(got[1], (Fields{"persistentStore", "save", "recent"}));
  // Index 2 is the second load, which is why the remove is looked for at 3.
  EXPECT_EQ(got[3], (Fields{"persistentStore", "remove", "recent"}));
}

// One row of the failure table. The message and action become the double's setting, as in
// configHelper.setXML = drop, so the request must be one that sends that message or the failure
// never happens.
struct Failure {
  const char* message;
  const char* action;
  std::function<void(score::ConfigHelperClient&)> request;
  // Checks what was thrown.
  std::function<void(const plat::Exception&)> check;
};

// The cast tests the thrown object's real type, so classes derived from EndOfStream pass too.
void isEnd(const plat::Exception& e) {
  EXPECT_NE(dynamic_cast<const rdr::EndOfStream*>(&e), nullptr) << e.type() << ": " << e.msg();
}

// The returned function keeps the pointer, not a copy of the text, so pass a string that outlives
// it, such as a literal.
std::function<void(const plat::Exception&)> says(const char* text) {
  return [text](const plat::Exception& e) { EXPECT_THAT(e.msg(), HasSubstr(text)); };
}

TEST_F(ConfigHelperTest, EachFailureEndsTheHelperAndTheNextRequestWorks) {
  auto dump = [](score::ConfigHelperClient& c) { c.dumpXML(); };
  auto set = [](score::ConfigHelperClient& c) { c.setXML(); };
  auto save = [](score::ConfigHelperClient& c) { c.saveSetting("RfbPort"); };
  auto pref = [](score::ConfigHelperClient& c) {
    plat::MBuf data;
    c.preferenceStore().load("k", data);
  };
  const Failure failures[] = {
      {"dumpXML", "drop", dump, isEnd},
      {"dumpXML", "malformed", dump, says("XML error")},
      {"dumpXML", "oversize", dump, says("String exceeds maximum length")},
      {"setXML", "drop", set, isEnd},
      {"saveSetting", "drop", save, isEnd},
      {"persistentStore", "drop", pref, isEnd},
      // One stall is enough to show the pipe's time-out (ten seconds).
      {"saveSetting", "stall", save,
       [](const plat::Exception& e) {
         EXPECT_NE(dynamic_cast<const plat::TimedOut*>(&e), nullptr) << e.type() << ": " << e.msg();
       }},
  };
  score::ConfigHelperClient client("server");
  // This good dump puts 5901 into the configuration, the value that each failure below must leave
  // in place.
  client.dumpXML();
  // Each row adds two helpers, the one that fails and the one that works afterwards: 1, then 3
  // after the first row, and 15 after all seven.
  size_t starts = 1;
  for (const Failure& f : failures) {
    SCOPED_TRACE(std::string(f.message) + "=" + f.action);
    server_.set(std::string("configHelper.") + f.message, f.action);
    // The helper running now read the old script; the failing one is new.
    client.close();
    try {
      f.request(client);
      // This records a failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << "no error";
    } catch (plat::Exception& e) {
      // The exception is caught by reference, which keeps its derived type for the checks that use
      // dynamic_cast.
      f.check(e);
    }
    EXPECT_FALSE(client.helperRunning());
    // A lying document leaves the configuration as the last good one.
    EXPECT_EQ(rfbPort(client.configuration()), 5901);
    // The script is cleared before the repeat, whose newly started helper then reads the harmless
    // setting.
    server_.set(std::string("configHelper.") + f.message, "");
    f.request(client);
    EXPECT_TRUE(client.helperRunning());
    starts += 2;
    EXPECT_EQ(server_.starts().size(), starts);
  }
}

TEST_F(ConfigHelperTest, ADocumentOfExactlyOneMiBIsRead) {
  // The fixture padded with blanks to the limit; the double's oversize
  // switch shows one byte more refused.
  std::string doc = plattest::readFile(fixturePath());
  const std::string tail = "</config>\n";
  // Cuts the document just before its closing tag, so the padding lands inside the root element.
  // The fixture must end with exactly this tail, or the position found is wrong.
  doc.resize(doc.rfind(tail));
  // With n bytes left after the cut and a 10-byte tail, 1048576 - n - 10 blanks bring the total to
  // 1048576. The subtraction is unsigned, so the fixture must be smaller than the limit.
  doc.append(score::ConfigHelperClient::kMaxDocument - doc.size() - tail.size(), ' ');
  doc += tail;
  ASSERT_EQ(doc.size(), 0x100000u);
  plattest::writeFile(server_.dir() + "/big.xml", doc);
  server_.set("configHelper.fixture", server_.dir() + "/big.xml");
  score::ConfigHelperClient client("server");
  EXPECT_EQ(rfbPort(client.dumpXML()), 5901);
}

TEST_F(ConfigHelperTest, AMissingHelperIsAClearErrorAndIsLookedForAgain) {
  score::setServerInstallDir((server_.dir() + "/none").c_str());
  score::ConfigHelperClient client("server");
  try {
    client.dumpXML();
    FAIL() << "no error";
  } catch (plat::Exception& e) {
    EXPECT_THAT(e.msg(), HasSubstr("qtmserver not found"));
  }
  EXPECT_FALSE(client.helperRunning());
  score::setServerInstallDir(server_.dir().c_str());
  // The same client succeeds once the folder is right, so neither it nor the lookup remembers the
  // earlier miss.
  EXPECT_EQ(rfbPort(client.dumpXML()), 5901);
}

// Run as another user by the test below: a service-mode request whose
// elevation the user dismisses.
TEST(ConfigHelperAsUser, DISABLED_CancelledElevation) {
  ASSERT_NE(geteuid(), 0u) << "meant to run without root";
  ostest::AppInfoScope appInfo;
  // The elevated launch's timers need the thread's loop.
  io::FdSelectManager loop(true);
  score::setServerInstallDir(std::getenv("QTM_SCORE_INSTALL_DIR"));
  os::elevateCommandParam().setParam(std::getenv("QTM_SCORE_ELEVATE"), plat::kPriorityPreference);
  score::currentMode = score::kModeService;
  score::ConfigHelperClient client("server");
  // The second round shows that a cancelled launch leaves the client able to try again and to
  // report the same error.
  for (int i = 0; i < 2; i++) {
    EXPECT_THROW(client.dumpXML(), os::ElevateCancelled);
    EXPECT_FALSE(client.helperRunning());
  }
}

TEST_F(ConfigHelperTest, ACancelledElevationStartsNoHelper) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the program must be root's, as an elevated launch requires; run as root";
  const std::string command = server_.dir() + "/pkexec";
  // Exit status 126 is how pkexec reports that the user dismissed the dialog, so this script plays
  // a cancelled prompt without showing one.
  plattest::writeFile(command, "#!/bin/sh\nexit 126\n", 0755);
  const os::LaunchProcess::Params p = ostest::thisProgramAsNobody(
      "ConfigHelperAsUser.DISABLED_CancelledElevation",
      {"QTM_SCORE_INSTALL_DIR=" + server_.dir(), "QTM_SCORE_ELEVATE=" + command});
  os::LaunchProcess child(p);
  int status = -1;
  const plat::String output = child.captureOutput(&status, 60000);
  EXPECT_EQ(status, 0) << output.c_str();
  // Google Test also exits with 0 when its filter matches no test, so the status alone would not
  // prove that the child test ran.
  EXPECT_THAT(output.c_str(), HasSubstr("[  PASSED  ] 1 test"));
  EXPECT_TRUE(server_.starts().empty());
}

}  // namespace
