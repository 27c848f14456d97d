// The host's parts that need no display: the bundle's files, the script
// texts of the messenger and the startApp channel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "AppFiles.h"
#include "AppScheme.h"
#include "EngineWindow.h"
#include "HeadlessEngine.h"
#include "StartApp.h"
#include "WebMessenger.h"
#include "zitherWrapper/ChannelMessages.h"
#include "zitherWrapper/ZitherWrapperImpl.h"

namespace {

TEST(AppFiles, ServesOnlyTheBundleWithItsMimeType) {
  struct Case {
    const char* path;
    const char* mime;  // null: refused
  } cases[] = {
      {"/", "text/html"},
      {"/index.html", "text/html"},
      {"/assets/main.js", "text/javascript"},
      {"/assets/", nullptr},
      {"/missing.js", nullptr},
      {"index.html", nullptr},
      {"", nullptr},
      {"/../app/index.html", nullptr},
      {"/assets/../index.html", nullptr},
      {"/./index.html", nullptr},
      {"//index.html", nullptr},
      {"/%2e%2e/index.html", nullptr},
      {"/assets\\main.js", nullptr},
      {"/index.html\n", nullptr},
  };
  for (const Case& c : cases) {
    host::AppFile file;
    bool found = host::findAppFile(c.path, file);
    EXPECT_EQ(found, c.mime != nullptr) << c.path;
    if (found && c.mime) {
      EXPECT_STREQ(file.mimeType, c.mime) << c.path;
      EXPECT_GT(file.size, 0u) << c.path;
    }
  }
  host::AppFile file;
  EXPECT_FALSE(host::findAppFile(nullptr, file));
}

TEST(AppFiles, MimeTypesByExtension) {
  struct Case {
    const char* path;
    const char* mime;
  } cases[] = {
      {"a.js", "text/javascript"},
      {"a.MJS", "text/javascript"},
      {"a.css", "text/css"},
      {"a.svg", "image/svg+xml"},
      {"a.woff2", "font/woff2"},
      {"a.json", "application/json"},
      {"a", "application/octet-stream"},
      {"a.", "application/octet-stream"},
      {"dir.js/a", "application/octet-stream"},
      {"a.exe", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_STREQ(host::mimeTypeFor(c.path), c.mime) << c.path;
}

TEST(AppFiles, EntryArgumentsGoInTheQueryEscaped) {
  EXPECT_EQ(host::EngineWindow::pageUri({}), "qtm-app://app/index.html");
  EXPECT_EQ(
      host::EngineWindow::pageUri({plat::String("connectedViewerSubWindow"), plat::String("3")}),
      "qtm-app://app/index.html?arg=connectedViewerSubWindow&arg=3");
  EXPECT_EQ(host::EngineWindow::pageUri({plat::String("a&b=c d")}),
            "qtm-app://app/index.html?arg=a%26b%3Dc%20d");
}

TEST(PageScripts, ChannelNamesAreQuotedAndDataIsBase64) {
  struct Case {
    const char* text;
    const char* json;
  } cases[] = {
      {"com.tessaly.connect/startApp", "\"com.tessaly.connect/startApp\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nend</script>", "\"line\\u000aend</script>\""},
      {"\xe2\x80\xa8x\xe2\x80\xa9", "\"\\u2028x\\u2029\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  for (const Case& c : cases) EXPECT_EQ(host::jsonString(c.text), c.json) << c.text;

  const uint8_t data[] = {0, 1, 2, 0xff};
  EXPECT_EQ(host::deliverScript("ch", 5, data, sizeof data),
            "globalThis.qtmMessenger?.deliver(\"ch\",5,\"AAEC/w==\");");
  EXPECT_EQ(host::replyScript(9007199254740991.0, nullptr, 0),
            "globalThis.qtmMessenger?.reply(9007199254740991,\"\");");
}

TEST(StartApp, StartsOnceAndAnswersEveryCallWithNull) {
  ztw::test::HeadlessEngine engine;
  ztw::ZitherWrapperImpl wrapper(&engine, &engine);
  int starts = 0;
  {
    host::StartApp startApp([&starts] { starts++; });
    for (int i = 0; i < 2; i++) {
      auto d = engine.call(host::StartApp::kChannel, "startApp", ztw::DataTypesVariant());
      ASSERT_TRUE(d.answered);
      auto reply = ztw::test::decodeReply(d.reply);
      EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess);
      EXPECT_TRUE(reply.result.isNull());
    }
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(startApp.started());
  }
  EXPECT_FALSE(engine.hasHandler(host::StartApp::kChannel)) << "the channel goes with it";
  wrapper.removeWindow(0);
}

TEST(AppScheme, PageLanguagesComeFromTheLocaleNames) {
  struct Case {
    std::vector<const char*> names;
    std::vector<std::string> tags;
  } cases[] = {
      {{"fr_FR.UTF-8", "fr_FR", "fr.UTF-8", "fr", "C"}, {"fr-FR", "fr"}},
      {{"de_AT@euro", "de_AT", "de", "C"}, {"de-AT", "de"}},
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX"}, {}},
      {{}, {}},
  };
  for (Case& c : cases) {
    c.names.push_back(nullptr);
    EXPECT_EQ(host::AppScheme::languageTags(c.names.data()), c.tags) << c.names.size();
  }
  EXPECT_TRUE(host::AppScheme::languageTags(nullptr).empty());
}

}  // namespace
