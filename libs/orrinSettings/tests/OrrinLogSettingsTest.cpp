#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessWindows.h"
#include "orrinSettings/OrrinLogSettings.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace {

using V = ztw::DataTypesVariant;
using ztw::test::DecodedReply;

struct LogBridge {
  ztw::test::HeadlessWindows w;
  plat::Configuration config{"T"};
  std::vector<std::string> opened;
  std::unique_ptr<ztw::UiChannelHelper> channel;
  std::unique_ptr<orrinSettings::OrrinLogSettings> logs;

  LogBridge(const char* dir, const char* file) {
    config.newStringParam("LogDir", "d", dir);
    config.newStringParam("LogFile", "d", file);
    channel = std::make_unique<ztw::UiChannelHelper>(plat::String("out"), plat::String("in"));
    logs = std::make_unique<orrinSettings::OrrinLogSettings>(&config, channel.get(),
                                                             [this](const char* folder) {
                                                               opened.emplace_back(folder);
                                                               return true;
                                                             });
  }
  ~LogBridge() {
    logs.reset();
    channel.reset();
  }
  DecodedReply call(const char* method) {
    return ztw::test::decodeReply(w.main.call("in", method, V()).reply);
  }
};

TEST(OrrinLogSettings, LogLocationIsExpandedJoinedAndItsFolderOpened) {
  setenv("QTM_LOG_TEST_HOME", "/home/ann", 1);
  unsetenv("QTM_LOG_TEST_UNSET");
  struct Case {
    const char* dir;
    const char* file;
    const char* path;    // null: both calls fail
    const char* folder;  // what the folder opener is handed
  } cases[] = {
      {"$QTM_LOG_TEST_HOME/logs", "viewer.log", "/home/ann/logs/viewer.log", "/home/ann/logs"},
      {"${QTM_LOG_TEST_HOME}/logs/", "viewer.log", "/home/ann/logs/viewer.log", "/home/ann/logs"},
      {"$QTM_LOG_TEST_HOME/logs", "/var/log/qtm/viewer.log", "/var/log/qtm/viewer.log",
       "/var/log/qtm"},
      {"$SERVICE_LOGS", "server.log", "/var/log/service/server.log", "/var/log/service"},
      {"/var/log", "$QTM_LOG_TEST_UNSET.log", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " " + c.file);
    LogBridge b(c.dir, c.file);
    // Only an owner fills the extra variables; they come before the environment.
    b.logs->extraVariables()[plat::String("SERVICE_LOGS")] = plat::String("/var/log/service");
    DecodedReply requested = b.call("requestLogLocation");
    DecodedReply opened = b.call("openLogLocation");
    auto sent = b.w.received(0, "out");
    if (!c.path) {
      EXPECT_EQ(requested.kind, DecodedReply::kError);
      EXPECT_EQ(opened.kind, DecodedReply::kError);
      EXPECT_TRUE(sent.empty());
      EXPECT_TRUE(b.opened.empty());
      continue;
    }
    ASSERT_EQ(requested.kind, DecodedReply::kSuccess) << requested.message;
    EXPECT_TRUE(requested.result.isNull());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "requestLogLocationResult");
    EXPECT_STREQ(sent[0].second.getString().get(), c.path);
    ASSERT_EQ(opened.kind, DecodedReply::kSuccess);
    EXPECT_EQ(b.opened, std::vector<std::string>{c.folder});
  }
}

}  // namespace
