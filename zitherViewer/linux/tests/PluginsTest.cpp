// The ready-made plug-ins through their channels, on the headless engine.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AppFoldersPlugin.h"
#include "HeadlessEngine.h"
#include "LogCapture.h"
#include "PreferencesPlugin.h"
#include "ReadyPlugins.h"
#include "UiSession.h"
#include "UrlOpenerPlugin.h"
#include "orrin_window_manager/OrrinWindowManagerPlugin.h"

namespace {

using ztw::DataTypesVariant;
using ztw::test::DecodedReply;

DecodedReply call(ztw::test::HeadlessEngine& engine, const char* channel, const char* method,
                  const DataTypesVariant& args = DataTypesVariant()) {
  auto d = engine.call(channel, method, args);
  EXPECT_TRUE(d.answered) << method;
  return ztw::test::decodeReply(d.reply);
}

DataTypesVariant keyValue(const char* key, const DataTypesVariant& value) {
  return DataTypesVariant(DataTypesVariant::Map{{"key", key}, {"value", value}});
}

class Preferences : public ::testing::Test {
 protected:
  uitest::TempDir dir;
  std::string path = dir.path() + "/profile/preferences.json";
  ztw::test::HeadlessEngine engine;
};

TEST_F(Preferences, ValuesSurviveInAPrivateFile) {
  const std::vector<std::pair<const char*, DataTypesVariant>> values = {
      {"flag", DataTypesVariant(true)},
      {"small", DataTypesVariant(int32_t{-7})},
      {"big", DataTypesVariant(int64_t{1} << 40)},
      {"ratio", DataTypesVariant(0.25)},
      {"name", DataTypesVariant("h\xc3\xa9 \"quoted\"\n")},
      {"list", DataTypesVariant(DataTypesVariant::List{"a", ""})},
  };
  {
    host::PreferencesPlugin prefs(engine, path);
    for (const auto& [key, value] : values)
      EXPECT_EQ(call(engine, prefs.kChannel, "set", keyValue(key, value)).kind,
                DecodedReply::kSuccess)
          << key;
    EXPECT_EQ(call(engine, prefs.kChannel, "remove",
                   DataTypesVariant(DataTypesVariant::Map{{"key", "flag"}}))
                  .kind,
              DecodedReply::kSuccess);
  }
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  host::PreferencesPlugin again(engine, path);
  DecodedReply all = call(engine, again.kChannel, "getAll");
  ASSERT_EQ(all.kind, DecodedReply::kSuccess);
  const DataTypesVariant::Map& map = all.result.getMap();
  EXPECT_EQ(map.size(), values.size() - 1);
  EXPECT_EQ(map.count(DataTypesVariant("flag")), 0u);
  // Integers come back as 64-bit ones: JSON keeps no width.
  EXPECT_EQ(map.at(DataTypesVariant("small")), DataTypesVariant(int64_t{-7}));
  for (const char* key : {"big", "ratio", "name", "list"}) {
    for (const auto& [k, v] : values)
      if (std::string(k) == key) EXPECT_EQ(map.at(DataTypesVariant(key)), v) << key;
  }
  EXPECT_EQ(call(engine, again.kChannel, "clear").kind, DecodedReply::kSuccess);
  EXPECT_TRUE(call(engine, again.kChannel, "getAll").result.getMap().empty());
}

TEST_F(Preferences, BadCallsAreRefusedAndLeaveTheFileAlone) {
  host::PreferencesPlugin prefs(engine, path);
  ASSERT_EQ(call(engine, prefs.kChannel, "set", keyValue("kept", DataTypesVariant(1.5))).kind,
            DecodedReply::kSuccess);
  const DataTypesVariant bad[] = {
      keyValue("", DataTypesVariant(1.0)),
      keyValue(std::string(2000, 'k').c_str(), DataTypesVariant(1.0)),
      keyValue("k", DataTypesVariant(std::nan(""))),
      keyValue("k", DataTypesVariant()),
      keyValue("k", DataTypesVariant(DataTypesVariant::List{DataTypesVariant(int32_t{1})})),
      keyValue("k", DataTypesVariant(DataTypesVariant::Map{{"a", "b"}})),
      keyValue("k", DataTypesVariant(DataTypesVariant::ByteList{1, 2})),
      DataTypesVariant(DataTypesVariant::Map{{"value", 1.0}}),
      DataTypesVariant("k"),
  };
  for (const DataTypesVariant& args : bad)
    EXPECT_EQ(call(engine, prefs.kChannel, "set", args).kind, DecodedReply::kError);
  auto all = call(engine, prefs.kChannel, "getAll").result.getMap();
  EXPECT_EQ(all.size(), 1u);
}

// On a full disk (a 64 KiB tmpfs as the profile, where root may mount one)
// a change is refused with an error, which the page shows, and the file
// keeps what it held.
TEST_F(Preferences, AChangeOnAFullDiskIsRefusedAndTheFileKeepsItsValues) {
  const std::string profile = dir.path() + "/profile";
  mkdir(profile.c_str(), 0700);
  if (mount("tmpfs", profile.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{profile};
  host::PreferencesPlugin prefs(engine, path);
  ASSERT_EQ(call(engine, prefs.kChannel, "set", keyValue("kept", DataTypesVariant(true))).kind,
            DecodedReply::kSuccess);
  {
    int fd = open((profile + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::vector<char> block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  }
  EXPECT_EQ(call(engine, prefs.kChannel, "set",
                 keyValue("new", DataTypesVariant(std::string(8000, 'v').c_str())))
                .kind,
            DecodedReply::kError);
  EXPECT_EQ(call(engine, prefs.kChannel, "set", keyValue("kept", DataTypesVariant(false))).kind,
            DecodedReply::kError);
  auto all = call(engine, prefs.kChannel, "getAll").result.getMap();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.at(DataTypesVariant("kept")), DataTypesVariant(true));
}

TEST_F(Preferences, AFileOfAnotherShapeReadsAsWhatItCanHold) {
  g_mkdir_with_parents((dir.path() + "/profile").c_str(), 0700);
  struct Case {
    const char* text;
    size_t entries;
  } cases[] = {
      {"", 0},
      {"not json", 0},
      {"[1, 2]", 0},
      {"{\"a\": 1, \"b\": {\"nested\": true}, \"c\": [1], \"d\": null, \"e\": [\"x\"]}", 2},
  };
  for (const Case& c : cases) {
    std::ofstream(path) << c.text;
    host::PreferencesPlugin prefs(engine, path);
    DecodedReply all = call(engine, prefs.kChannel, "getAll");
    ASSERT_EQ(all.kind, DecodedReply::kSuccess) << c.text;
    EXPECT_EQ(all.result.getMap().size(), c.entries) << c.text;
  }
}

// A file that does not read is moved aside, never overwritten, when the
// next change stores the preferences afresh; reading alone leaves it.
TEST_F(Preferences, AnUnreadableFileIsKeptBesideTheNewOne) {
  const std::string folder = dir.path() + "/profile";
  g_mkdir_with_parents(folder.c_str(), 0700);
  auto kept = [&] {
    std::vector<std::string> names;
    GDir* d = g_dir_open(folder.c_str(), 0, nullptr);
    while (const char* name = g_dir_read_name(d))
      if (g_str_has_prefix(name, "preferences.json.corrupt-")) names.push_back(folder + "/" + name);
    g_dir_close(d);
    return names;
  };
  for (const char* text : {"{\"a\": tru", "[1, 2]"}) {
    SCOPED_TRACE(text);
    std::ofstream(path) << text;
    plat::test::LogCapture capture("PreferencesPlugin");
    host::PreferencesPlugin prefs(engine, path);
    call(engine, prefs.kChannel, "getAll");
    EXPECT_TRUE(kept().empty()) << "reading alone moves nothing";
    EXPECT_EQ(call(engine, prefs.kChannel, "set", keyValue("b", DataTypesVariant(true))).kind,
              DecodedReply::kSuccess);
    std::vector<std::string> names = kept();
    ASSERT_EQ(names.size(), 1u);
    std::ifstream in(names[0]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    EXPECT_EQ(call(engine, prefs.kChannel, "getAll").result.getMap().size(), 1u);
    bool said = false;
    for (const std::string& line : capture.lines())
      said |= line.rfind("10 ", 0) == 0 && line.find(names[0]) != std::string::npos;
    EXPECT_TRUE(said) << "a status line names the copy";
    unlink(names[0].c_str());
  }
}

// The main process, each connection process and each sub-window write the
// one file: two processes setting keys at once lose none of them.
TEST_F(Preferences, TwoProcessesWritingAtOnceKeepEveryKey) {
  constexpr int kKeys = 150;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> writers;
  for (const char* prefix : {"a", "b"}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char start;
      int ok = ::read(go[0], &start, 1) == 0;
      ztw::test::HeadlessEngine own;
      host::PreferencesPlugin prefs(own, path);
      for (int i = 0; i < kKeys && ok; i++) {
        auto d = own.call(prefs.kChannel, "set",
                          keyValue((prefix + std::to_string(i)).c_str(), DataTypesVariant(i)));
        ok = ztw::test::decodeReply(d.reply).kind == DecodedReply::kSuccess;
      }
      _exit(ok ? 0 : 1);
    }
    writers.push_back(pid);
  }
  // Both start together when the pipe closes.
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  host::PreferencesPlugin prefs(engine, path);
  EXPECT_EQ(prefs.load().size(), size_t(2 * kKeys));
}

TEST(UrlOpener, OnlyWebAndMailAddressesAreHandedOn) {
  struct Case {
    const char* uri;
    bool allowed;
  } cases[] = {
      {"https://example.com/hc/en-us/articles/1", true},
      {"http://example.com", true},
      {"HTTPS://Example.com/", true},
      {"mailto:someone@example.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"https://", false},
      {"https:///path", false},
      {"mailto:", false},
      {"mailto://host/x", false},
      {"/usr/bin/xterm", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n", false},
      {"", false},
      {"qtm-app://app/index.html", false},
  };
  ztw::test::HeadlessEngine engine;
  std::vector<std::string> launched;
  host::UrlOpenerPlugin opener(engine, [&launched](const std::string& uri) {
    launched.push_back(uri);
    return true;
  });
  for (const Case& c : cases) {
    DataTypesVariant args(DataTypesVariant::Map{{"url", c.uri}});
    DecodedReply can = call(engine, opener.kChannel, "canOpen", args);
    ASSERT_EQ(can.kind, DecodedReply::kSuccess) << c.uri;
    EXPECT_EQ(can.result.getBool(), c.allowed) << c.uri;
    launched.clear();
    DecodedReply open = call(engine, opener.kChannel, "open", args);
    EXPECT_EQ(open.kind, c.allowed ? DecodedReply::kSuccess : DecodedReply::kError) << c.uri;
    EXPECT_EQ(launched, c.allowed ? std::vector<std::string>{c.uri} : std::vector<std::string>{})
        << c.uri;
  }
  EXPECT_EQ(call(engine, opener.kChannel, "open", DataTypesVariant(int32_t{1})).kind,
            DecodedReply::kError);
}

TEST(AppFolders, OwnFoldersAreMadePrivateAndOthersAnswered) {
  uitest::TempDir dir;
  ztw::test::HeadlessEngine engine;
  host::AppFoldersPlugin folders(engine, {dir.path() + "/data", dir.path() + "/cache"});
  std::string support = dir.path() + "/data/qtmconnect";
  DecodedReply r = call(engine, folders.kChannel, "getApplicationSupportPath");
  ASSERT_EQ(r.kind, DecodedReply::kSuccess);
  EXPECT_EQ(std::string(r.result.getString().c_str()), support);
  struct stat st;
  ASSERT_EQ(stat(support.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  r = call(engine, folders.kChannel, "getTemporaryPath");
  ASSERT_EQ(r.kind, DecodedReply::kSuccess);
  EXPECT_EQ(std::string(r.result.getString().c_str()), g_get_tmp_dir());
  for (const char* method :
       {"getApplicationCachePath", "getApplicationDocumentsPath", "getDownloadsPath"})
    EXPECT_EQ(call(engine, folders.kChannel, method).kind, DecodedReply::kSuccess) << method;
  EXPECT_EQ(call(engine, folders.kChannel, "getNothing").kind, DecodedReply::kNotHandled);
}

TEST(ReadyPlugins, RegisterUnderTheirNamesAndGoWithTheirChannels) {
  uitest::TempDir dir;
  ztw::test::HeadlessEngine engine;
  {
    host::ReadyPlugins plugins(engine, nullptr, dir.path() + "/p.json");
    for (const char* name : {host::FileChooserPlugin::kName, orrin::OrrinWindowManagerPlugin::kName,
                             host::AppFoldersPlugin::kName, host::PreferencesPlugin::kName,
                             host::UrlOpenerPlugin::kName, host::ClipboardPlugin::kName})
      EXPECT_TRUE(engine.hasPlugin(name)) << name;
    for (const char* channel : {host::FileChooserPlugin::kChannel, host::AppFoldersPlugin::kChannel,
                                host::PreferencesPlugin::kChannel, host::UrlOpenerPlugin::kChannel,
                                host::ClipboardPlugin::kChannel})
      EXPECT_TRUE(engine.hasHandler(channel)) << channel;
  }
  EXPECT_FALSE(engine.hasHandler(host::PreferencesPlugin::kChannel));
}

}  // namespace
