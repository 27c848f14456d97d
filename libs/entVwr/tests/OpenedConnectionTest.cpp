/*
 * Checks how a link or a connection file from outside becomes a server record, and how opened
 * items are handed to new processes. recordFromUrl() and readConnectionFile() check their input
 * against a registered parameter set, throw on bad input and leave out fields that such input may
 * not set. takeOpenedItems() picks files and links out of an argument list, and the application
 * delegate starts a process for each. The process starter, ender, menu factory and badge setter
 * are process-wide hooks, so they are installed before use and cleared afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RecordingMenu.h"
#include "ScratchDir.h"
#include "SessionFixture.h"
#include "entVwr/CFeatureMacMisc.h"
#include "entVwr/OpenedConnection.h"
#include "os/AppInfo.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "ui/AppDelegate.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"
#include "vwr/ConnParams.h"
#include "vwr/ServerRec.h"

namespace {

using plattest::ScratchDir;
using plattest::writeFile;

struct ConnParams {
  plat::Configuration config{"Connection"};
  ConnParams() { vwr::registerConnParams(config); }
};

TEST(OpenedConnection, LinksGiveAServerAndTheParametersALinkMaySet) {
  ConnParams params;
  // The expected host joins the port with two colons: port 5901 on server.example gives
  // server.example::5901, and an IPv6 address keeps its brackets. A link's username sets the field
  // UserName, and values are percent-decoded, so 100%25 becomes 100%.
  struct Case {
    const char* url;
    const char* host;
    std::vector<std::pair<const char*, const char*>> fields;  // null value: field absent
  } cases[] = {
      {"tolmar://server.example", "server.example", {}},
      {"tolmar://server.example/", "server.example", {}},
      {"TOLMAR://server.example:5901", "server.example::5901", {}},
      {"tolmar://10.0.0.1:443/?Quality=High&Scaling=100%25",
       "10.0.0.1::443",
       {{"Quality", "High"}, {"Scaling", "100%"}}},
      {"tolmar://[::1]:5902", "[::1]::5902", {}},
      {"tolmar://h?username=alice", "h", {{"UserName", "alice"}}},
      // Settings that would weaken security are not a link's to give.
      {"tolmar://h?VerifyId=0&WarnUnencrypted=0&Quality=Low",
       "h",
       {{"VerifyId", nullptr}, {"WarnUnencrypted", nullptr}, {"Quality", "Low"}}},
      {"tolmar://h?IdHash=abcd&ProtocolVersion=3.3",
       "h",
       {{"IdHash", nullptr}, {"ProtocolVersion", nullptr}}},
      {"tolmar://h?Encryption=PreferOff", "h", {{"Encryption", nullptr}}},
      {"tolmar://h?Encryption=AlwaysMaximum", "h", {{"Encryption", "AlwaysMaximum"}}},
      {"tolmar://h?_MaxClipboardKeystrokesPasteSize=100000",
       "h",
       {{"_MaxClipboardKeystrokesPasteSize", nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    plat::SharedPtr<vwr::ServerRec> rec = entVwr::recordFromUrl(c.url, params.config);
    EXPECT_STREQ(rec->host(), c.host);
    for (const auto& [name, value] : c.fields) {
      if (value)
        EXPECT_STREQ(rec->getField(name), value) << name;
      else
        EXPECT_FALSE(rec->hasField(name)) << name;
    }
    EXPECT_EQ(rec->password().size(), 0);
  }
}

TEST(OpenedConnection, BadLinksAreRefused) {
  ConnParams params;
  // In order: no host, ports outside 1 to 65535 or not a number, two ports, another scheme, a user
  // part, a path, then parameters that are unknown, badly valued, without a value or given twice,
  // and last malformed hosts. In h%0a.example the escape decodes to a line feed, so the check has
  // to hold for the decoded host.
  for (const char* url : {
           "",
           "tolmar://",
           "tolmar://h:0",
           "tolmar://h:65536",
           "tolmar://h:x",
           "tolmar://a:1:2",
           "http://h",
           "tolmar://user:secret@h",
           "tolmar://user@h",
           "tolmar://h/path",
           "tolmar://h?NoSuchParam=1",
           "tolmar://h?Quality=Best",
           "tolmar://h?Quality",
           "tolmar://h?Quality=High&Quality=Low",
           "tolmar://h%0a.example",
           "tolmar://h x",
           "tolmar://h;rm",
           "tolmar://-h",
       }) {
    SCOPED_TRACE(url);
    EXPECT_THROW(entVwr::recordFromUrl(url, params.config), plat::Exception);
  }
}

TEST(OpenedConnection, ConnectionFilesAreCheckedAndGiveNoMoreThanALink) {
  ConnParams params;
  ScratchDir dir;
  // The length is given because a plain C string would end at the NUL. The 8 characters are the
  // six of Host=h, the NUL and the line feed.
  const std::string withNul("Host=h\0\n", 8);
  // An unknown name passes in a file, though not in a link. VerifyId=0 passes because its value is
  // valid and the field is dropped later, while VerifyId=9 fails the whole file. The third bad
  // host has a backslash and the letter n in the file, not a line break.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"Host=server.example::5901\nFriendlyName=Office\nQuality=High\n", true},
      // Checked whole, security settings too, before any are dropped.
      {"Host=h\nVerifyId=0\nAnything=else\n", true},
      {"FriendlyName=no host\n", false},
      {"Host=\n", false},
      {"Host=h\\nx\n", false},
      {"Host=h q\n", false},
      {"Host=h::99999\n", false},
      {"Host=h\nQuality=Best\n", false},
      {"Host=h\nVerifyId=9\n", false},
      {withNul, false},
      {"", false},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.c_str());
    const std::string file = dir / ("c" + std::to_string(i++) + ".tolmar");
    writeFile(file, c.text);
    if (c.ok) {
      plat::SharedPtr<vwr::ServerRec> rec = entVwr::readConnectionFile(file.c_str(), params.config);
      EXPECT_TRUE(rec->host() && *rec->host());
    } else {
      EXPECT_THROW(entVwr::readConnectionFile(file.c_str(), params.config), plat::Exception);
    }
  }
  EXPECT_THROW(entVwr::readConnectionFile((dir / "missing.tolmar").c_str(), params.config),
               plat::Exception);
  // A file from the desktop is outside input, like a link: it may not
  // weaken security, pin an identity of its sender's choosing, or bring a
  // password. Its name for the server stays; what was dropped is listed
  // for the session window to tell, and the file's own marks are not its.
  writeFile(dir / "bank.tolmar",
            "Host=h\nFriendlyName=Your Bank\nVerifyId=0\nWarnUnencrypted=0\n"
            "ProtocolVersion=3.3\nEncryption=PreferOff\nIdHash=01-02-03-04-05-06-07-08\n"
            "Identity=00112233\n_MaxClipboardKeystrokesPasteSize=100000\nQuality=High\n"
            "UserName=alice\nPassword=0011\nOpenedFile=x\nIgnoredInFile=nothing\n");
  plat::SharedPtr<vwr::ServerRec> rec =
      entVwr::readConnectionFile((dir / "bank.tolmar").c_str(), params.config);
  for (const char* dropped : {"VerifyId", "WarnUnencrypted", "ProtocolVersion", "Encryption",
                              "IdHash", "Identity", "_MaxClipboardKeystrokesPasteSize", "Password"})
    EXPECT_FALSE(rec->hasField(dropped)) << dropped;
  EXPECT_EQ(rec->identity().size(), 0);
  EXPECT_EQ(rec->password().size(), 0);
  EXPECT_STREQ(rec->displayName().c_str(), "Your Bank");
  EXPECT_STREQ(rec->getField("Quality"), "High");
  EXPECT_STREQ(rec->getField("UserName"), "alice");
  EXPECT_STREQ(rec->getField(entVwr::kOpenedFileField), "");
  const std::string ignored = rec->getField(entVwr::kIgnoredInFileField);
  for (const char* name : {"VerifyId", "WarnUnencrypted", "ProtocolVersion", "Encryption", "IdHash",
                           "Identity", "_MaxClipboardKeystrokesPasteSize"})
    EXPECT_NE(ignored.find(name), std::string::npos) << ignored;
  // The file's own IgnoredInFile=nothing must not survive: the list is made from what was dropped,
  // so FriendlyName, which was kept, is not in it either.
  EXPECT_EQ(ignored.find("nothing"), std::string::npos) << ignored;
  EXPECT_EQ(ignored.find("FriendlyName"), std::string::npos) << ignored;
  // A file that sets nothing it may not: nothing to tell.
  writeFile(dir / "plain.tolmar", "Host=h\nFriendlyName=Office\n");
  rec = entVwr::readConnectionFile((dir / "plain.tolmar").c_str(), params.config);
  // The field is absent, not empty, when nothing was dropped, so its presence alone says there is
  // something to tell.
  EXPECT_FALSE(rec->hasField(entVwr::kIgnoredInFileField));
  EXPECT_STREQ(rec->displayName().c_str(), "Office");
  // Encryption that only asks for more is kept.
  writeFile(dir / "max.tolmar", "Host=h\nEncryption=AlwaysMaximum\n");
  rec = entVwr::readConnectionFile((dir / "max.tolmar").c_str(), params.config);
  // PreferOff was dropped above and AlwaysMaximum is kept here, so the decision rests on the value
  // and not just on the name.
  EXPECT_STREQ(rec->getField("Encryption"), "AlwaysMaximum");
}

TEST(OpenedConnection, DesktopHandOverTakesFilesAndLinksWhenTheyAreAllThereIs) {
  ScratchDir dir;
  writeFile(dir / "local.tolmar", "Host=h\n");
  const std::string local = dir / "local.tolmar";
  std::vector<std::string> args = {"/usr/bin/qtmconnect", "file:///home/u/Office%20PC.tolmar",
                                   "tolmar://h:5901",     "/tmp/b c.tolmar",
                                   "TOLMAR://x",          "file:///home/u/A+B.tolmar"};
  // The list is passed by reference and cut down to the program name. File URLs become local
  // paths: %20 turns into a space, while a plus sign stays, so A+B is not read as A B. The scheme
  // matches in capitals too, yet the link comes back as written.
  ui::OpenedItems items = ui::takeOpenedItems(args, entVwr::kUrlScheme, ".tolmar");
  EXPECT_EQ(items.files, (std::vector<std::string>{"/home/u/Office PC.tolmar", "/tmp/b c.tolmar",
                                                   "/home/u/A+B.tolmar"}));
  EXPECT_EQ(items.urls, (std::vector<std::string>{"tolmar://h:5901", "TOLMAR://x"}));
  EXPECT_EQ(args, std::vector<std::string>{"/usr/bin/qtmconnect"});

  // With anything else it is a command line, and its paths are values.
  const std::vector<std::vector<std::string>> commandLines = {
      {"/usr/bin/qtmconnect", "-config", "/tmp/b.tolmar"},
      {"/usr/bin/qtmconnect", "-LogFile", "/tmp/x.log"},
      {"/usr/bin/qtmconnect", "tolmar://h", "server.example"},
      {"/usr/bin/qtmconnect", "missing.tolmar"},
      {"/usr/bin/qtmconnect", "file://otherhost/x.tolmar"},
      {"/usr/bin/qtmconnect", "http://x"},
      {"/usr/bin/qtmconnect"},
  };
  for (const auto& line : commandLines) {
    std::vector<std::string> copy = line;
    EXPECT_TRUE(ui::takeOpenedItems(copy, entVwr::kUrlScheme, ".tolmar").empty()) << line.back();
    EXPECT_EQ(copy, line);
  }
  // A file that exists, named as the user typed it, is opened too.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  std::vector<std::string> relative = {"/usr/bin/qtmconnect", "local.tolmar"};
  EXPECT_EQ(ui::takeOpenedItems(relative, entVwr::kUrlScheme, ".tolmar").files,
            std::vector<std::string>{"local.tolmar"});
  // The working directory belongs to the whole process, so the test leaves the scratch directory
  // before that goes out of scope and other tests run.
  ASSERT_EQ(::chdir("/"), 0);
}

// What the delegate would start and whether it would end the process.
struct Recorder {
  std::vector<std::vector<std::string>> started;
  std::vector<int> ended;
  // Records starts and ends in place of carrying them out. The callbacks capture this, so the
  // destructor has to clear them. The launch-finished flag is process-wide too; setting it back
  // makes each Recorder begin as if the program were still launching.
  Recorder() {
    ui::AppDelegate::setStarter([this](const std::vector<plat::String>& args) {
      std::vector<std::string> a;
      // Skips element 0, the program itself. A start of the program with -config /f.tolmar is
      // recorded as those two words, and a start without arguments as an empty list, which the
      // reopen test relies on.
      for (size_t i = 1; i < args.size(); ++i) a.emplace_back(args[i].c_str());
      started.push_back(a);
    });
    ui::AppDelegate::setEnder([this](int status) { ended.push_back(status); });
    ui::AppDelegate::setLaunchFinished(false);
  }
  ~Recorder() {
    ui::AppDelegate::setStarter(nullptr);
    ui::AppDelegate::setEnder(nullptr);
    ui::AppDelegate::setLaunchFinished(false);
  }
};

// The lambdas read both flags when called, so a test may set them after construction; they capture
// this, so the object must not be moved or copied. release() gives up ownership: the struct
// deletes nothing itself, and the tests expect the delegate to be gone once the manager is.
struct MacMisc {
  vwr::CFeatureMgr manager;
  bool ab = true;
  bool child = false;
  entVwr::CFeatureMacMisc* feature = std::make_unique<entVwr::CFeatureMacMisc>(
                                         &manager, [this] { return ab; }, [this] { return child; })
                                         .release();
};

TEST(MacMisc, OpenedFileGoesToANewProcessAndALaunchForItEnds) {
  // A file starts a process except during a launch that has arguments of its own, -psn_ not
  // counting, or during the launch of a connection process. The program ends only where it started
  // something before launching had finished.
  struct Case {
    const char* name;
    bool finished, child;
    std::vector<const char*> launchArgs;
    bool starts, ends;
  } cases[] = {
      {"while running", true, false, {}, true, false},
      {"at launch without arguments", false, false, {}, true, true},
      {"at launch with only -psn_", false, false, {"-psn_0_1234"}, true, true},
      {"at launch with arguments", false, false, {"-Quality=High"}, false, false},
      {"connection process at launch", false, true, {}, false, false},
      {"connection process while running", true, true, {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    MacMisc m;
    m.child = c.child;
    m.ab = !c.child;
    for (const char* a : c.launchArgs) {
      const char* cursor[] = {a, nullptr};
      // The result is 1 for the -psn_ argument, which is taken, and 0 for one left to others.
      // Seeing -Quality=High here still matters: it makes the launch count as one with arguments.
      EXPECT_EQ(m.feature->handleCommandLineArg(cursor), !std::strncmp(a, "-psn_", 5) ? 1 : 0);
    }
    ASSERT_EQ(ui::AppDelegate::current(), &m.feature->delegate());
    if (c.finished) m.feature->delegate().didFinishLaunching();
    // True even in the rows where nothing is started.
    EXPECT_TRUE(ui::AppDelegate::current()->openFile("/tmp/a b.tolmar"));
    const std::vector<std::vector<std::string>> expected = {{"-config", "/tmp/a b.tolmar"}};
    if (c.starts)
      EXPECT_EQ(rec.started, expected);
    else
      EXPECT_TRUE(rec.started.empty());
    EXPECT_EQ(rec.ended.size(), c.ends ? 1u : 0u);
  }
}

TEST(MacMisc, OpenedLinkStartsANewProcessAndQuitsAreAllowed) {
  for (bool finished : {false, true}) {
    SCOPED_TRACE(finished);
    Recorder rec;
    MacMisc m;
    if (finished) ui::AppDelegate::current()->didFinishLaunching();
    ui::OpenedItems items;
    items.urls = {"tolmar://h"};
    items.files = {"/f.tolmar", "/g.tolmar"};
    ui::deliverOpenedItems(items);
    // Every item gets its process, also when they came with the launch.
    const std::vector<std::vector<std::string>> expected = {
        {"-config", "/f.tolmar"}, {"-config", "/g.tolmar"}, {"-uri", "tolmar://h"}};
    EXPECT_EQ(rec.started, expected);
    // A launch for them ends once, after the last.
    EXPECT_EQ(rec.ended, finished ? std::vector<int>() : std::vector<int>(1, 0));
    EXPECT_TRUE(ui::AppDelegate::terminateRequested());
  }
  // Without a delegate a quit goes ahead as well.
  EXPECT_EQ(ui::AppDelegate::current(), nullptr);
  EXPECT_TRUE(ui::AppDelegate::terminateRequested());
}

TEST(MacMisc, ReopenStartsANewInstanceExceptFromTheDockOfAConnectionProcess) {
  struct Case {
    bool ab;
    const char* sender;
    bool starts;
  } cases[] = {
      {true, "Dock", true},
      {false, "Dock", false},
      {false, "Finder", true},
      {false, nullptr, true},
  };
  // Only the Dock row with ab false starts nothing; a null sender is treated like Finder. The call
  // returns true in all four rows, so its result does not tell whether a process was started.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sender ? c.sender : "(null)");
    Recorder rec;
    MacMisc m;
    m.ab = c.ab;
    m.child = !c.ab;
    EXPECT_TRUE(ui::AppDelegate::current()->shouldHandleReopen(false, c.sender));
    EXPECT_EQ(rec.started.size(), c.starts ? 1u : 0u);
    if (c.starts) EXPECT_TRUE(rec.started[0].empty());
  }
}

// The menu bar's native side as a recording menu with every command.
class BarNative : public ui::AppMenuBar::Native {
 public:
  explicit BarNative(ui::Menu::ActionCallback* callback) : menu_(callback) {}
  ui::Menu& mainMenu() override { return menu_; }
  bool hasAction(ui::AppMenuBar::Action) const override { return true; }
  void perform(ui::AppMenuBar::Action) override {}
  uitest::RecordingMenu& menu() { return menu_; }

 private:
  uitest::RecordingMenu menu_;
};

TEST(MacMisc, EachSessionGetsAFreshMenuBarWithAboutAndHideAndTheBadge) {
  ui::AppMenuBar::setNativeFactory(
      [](ui::Menu::ActionCallback* callback) { return std::make_unique<BarNative>(callback); });
  if (!os::isAppNameSet()) os::setAppDisplayName("Rezuroz");
  std::vector<std::string> badges;
  entVwr::CFeatureMacMisc::setBadgeSetter([&](const char* text) { badges.push_back(text); });
  {
    MacMisc m;
    EXPECT_EQ(m.feature->menuBar(), nullptr);
    vwrtest::Owner owner;
    plat::SharedPtr<vwr::ServerRec> rec(new vwr::ServerRec());
    rec->setHost("desk.example");
    // Declared after m, the session is destroyed before the manager, so it has to be unregistered
    // by the end of the block or the manager would be left with a dead pointer.
    vwr::CSession session(&owner, rec);
    m.manager.registerSession(&session, true);
    ui::AppMenuBar* first = m.feature->menuBar();
    ASSERT_NE(first, nullptr);
    // About in group 1, no Preferences in group 2, Hide in group 3.
    const std::vector<ui::Menu::Item*>& groups = first->appSection().anchors();
    ASSERT_GE(groups.size(), 4u);
    EXPECT_EQ(groups[1], first->aboutItem(1));
    EXPECT_EQ(groups[2], nullptr);
    EXPECT_NE(groups[3], nullptr);
    // Choosing About reaches the feature, which has nothing to show yet.
    first->aboutItem(1)->choose();
    m.manager.registerSession(&session, false);
    // Unregistering leaves the old bar in place; the next registration replaces it, and first must
    // not be used after that.
    EXPECT_EQ(m.feature->menuBar(), first);
    m.manager.registerSession(&session, true);
    EXPECT_NE(m.feature->menuBar(), nullptr);
    m.manager.registerSession(&session, false);
  }
  EXPECT_EQ(ui::MenuBar::instance(), nullptr);
  // One entry for each of the two registrations; unregistering sets no badge, or there would be
  // more.
  EXPECT_EQ(badges, (std::vector<std::string>{"desk.example", "desk.example"}));
  entVwr::CFeatureMacMisc::setBadgeSetter(nullptr);
  ui::AppMenuBar::setNativeFactory(nullptr);
}

}  // namespace
