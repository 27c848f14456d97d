#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "TestAppIdentity.h"
#include "cmisc/Thumb.h"
#include "entVwr/CSessionMgrBe.h"
#include "entVwr/ChildAbComms.h"
#include "entVwr/ConnectionProcess.h"
#include "entVwr/SecretArgs.h"
#include "entVwr/ViewerApp.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "loc/Locales.h"
#include "loc/Localize.h"
#include "os/AppInfo.h"
#include "os/NamedPipe.h"
#include "os/SocketUtil.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "rdr/FramedOutStream.h"
#include "rdr/MemOutStream.h"
#include "vwr/CFeatureMgr.h"

namespace {

plat::SharedPtr<vwr::ServerRec> sample() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->ensureUuid();
  rec->setField("Host", "server.example:5901");
  rec->setField("FriendlyName", "Two\nlines = one \\ slash");
  rec->setField("Quality", "High");
  rec->props[plat::String("BrowsedName")] = plat::String("Browsed\r\nname");
  rec->props[plat::String("TeamName")] = plat::String("Team=A");
  const uint8_t pw[] = {0x00, 0x7f, 0xff, 0x10};
  rec->setPassword(pw, sizeof pw);
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

TEST(ChildAbComms, RecordSurvivesItsTextFormWithBrowsedKeysAndPassword) {
  plat::SharedPtr<vwr::ServerRec> rec = sample();
  const std::string text = entVwr::connectToServerText(*rec);
  EXPECT_NE(text.find("Password=007fff10\n"), std::string::npos) << text;
  EXPECT_NE(text.find("BrowsedName=Browsed\\r\\nname\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("TeamRoles"), std::string::npos) << "only properties present";

  plat::SharedPtr<vwr::ServerRec> back = entVwr::serverRecFromText(text);
  EXPECT_TRUE(back->uuid == rec->uuid);
  EXPECT_STREQ(back->host(), "server.example:5901");
  EXPECT_STREQ(back->getField("FriendlyName"), "Two\nlines = one \\ slash");
  EXPECT_STREQ(back->getField("Quality"), "High");
  EXPECT_FALSE(back->hasField("BrowsedName"));
  EXPECT_FALSE(back->hasField("Password"));
  EXPECT_STREQ(vwr::getProp(*back, "BrowsedName"), "Browsed\r\nname");
  EXPECT_STREQ(vwr::getProp(*back, "TeamName"), "Team=A");
  EXPECT_TRUE(back->password() == rec->password());

  // A record without password or properties has no such lines.
  vwr::ServerRec plain;
  plain.setField("Host", "h");
  EXPECT_EQ(entVwr::connectToServerText(plain), "Host=h\n");
}

TEST(ChildAbComms, BadPasswordTextIsRefused) {
  for (const char* text : {"Host=h\nPassword=0g\n", "Host=h\nPassword=abc\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(entVwr::serverRecFromText(text), plat::Exception);
  }
}

// What a connection process sends, as bytes on the pipe.
std::vector<uint8_t> childMessages(const std::vector<uint8_t>& thumb, const vwr::ServerRec& rec) {
  rdr::MemOutStream mem;
  rdr::OutStreamV4 out(&mem);
  auto start = [&](const char* name) {
    out.startMsg();
    out.writeString8(name);
  };
  auto logLine = [&](const char* text) {
    start("logMsg");
    out.writeS32(30);
    out.writeString8("CSession");
    out.writeString(text);
    out.endMsg(false);
  };
  logLine("first line");
  start("saveThumb");
  out.writeS32(static_cast<int32_t>(thumb.size()));
  out.writeBytes(thumb.data(), static_cast<int32_t>(thumb.size()));
  out.endMsg(false);
  start("save");
  const std::string text = entVwr::connectToServerText(rec);
  out.writeString(text.data(), static_cast<int32_t>(text.size()));
  out.endMsg(false);
  start("reloadPrefs");
  out.endMsg(false);
  start("aNameNobodyReads");
  out.writeU32(7);
  out.endMsg(false);
  start("refreshUi");
  out.endMsg(false);
  logLine("last line");
  out.flush();
  return std::vector<uint8_t>(mem.data(), mem.data() + mem.length());
}

struct Recorder : entVwr::ConnectionProcess::Callback {
  std::vector<std::string> events;
  void childLog(entVwr::ConnectionProcess*, int level, const char* source,
                const char* text) override {
    events.push_back(std::string("log ") + source + ": " + text);
  }
  void childThumb(entVwr::ConnectionProcess*, const plat::MBuf& thumb) override {
    events.push_back("thumb " + std::to_string(thumb.size()) + " " +
                     std::to_string(thumb.size() ? thumb.data()[thumb.size() - 1] : 0));
  }
  void childSave(entVwr::ConnectionProcess*, plat::SharedPtr<vwr::ServerRec> rec) override {
    events.push_back(std::string("save ") + rec->host());
  }
  void childReloadPrefs(entVwr::ConnectionProcess*) override { events.push_back("reloadPrefs"); }
  void childRefreshUi(entVwr::ConnectionProcess*) override { events.push_back("refreshUi"); }
};

// The parent reads non-blocking, as the address book does, while a full
// thumbnail (well above the input buffer's own size) arrives in pieces.
TEST(ChildAbComms, ParentReadsEveryMessageWhateverPiecesTheyArriveIn) {
  std::vector<uint8_t> thumb(cmisc::Thumb::kMaxBytes);
  for (size_t i = 0; i < thumb.size(); i++) thumb[i] = static_cast<uint8_t>(i * 7 + 3);
  vwr::ServerRec rec;
  rec.setField("Host", "saved.example");
  const std::vector<uint8_t> bytes = childMessages(thumb, rec);
  const std::vector<std::string> want = {
      "log CSession: first line",
      "thumb 36864 " + std::to_string(thumb.back()),
      "save saved.example",
      "reloadPrefs",
      "refreshUi",
      "log CSession: last line",
  };
  std::mt19937 random(45);
  for (int seed = 0; seed < 21; seed++) {
    SCOPED_TRACE(seed);
    io::FdSelectManager loop;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Recorder recorder;
    auto parent =
        entVwr::ConnectionProcess::attach(io::IoHandle(new io::FdIo(fds[0], true)), &recorder);
    size_t pos = 0;
    while (pos < bytes.size()) {
      // Seed 0 sends the start byte by byte; the others at random points.
      size_t n = seed == 0 ? (pos < 400 ? 1 : bytes.size() - pos)
                           : std::uniform_int_distribution<size_t>(1, 6000)(random);
      n = std::min(n, bytes.size() - pos);
      ASSERT_EQ(write(fds[1], bytes.data() + pos, n), static_cast<ssize_t>(n));
      pos += n;
      for (int i = 0; i < 3; i++) loop.runOnce(0);
    }
    for (int i = 0; i < 200 && recorder.events.size() < want.size(); i++) loop.runOnce(10);
    EXPECT_EQ(recorder.events, want);
    EXPECT_TRUE(parent->connected());
    close(fds[1]);
  }
}

// A thumbnail above the parent's cap ends the channel rather than being
// taken in whole.
TEST(ChildAbComms, ThumbnailAboveTheCapIsRefused) {
  io::FdSelectManager loop;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Recorder recorder;
  auto parent =
      entVwr::ConnectionProcess::attach(io::IoHandle(new io::FdIo(fds[0], true)), &recorder);
  rdr::MemOutStream mem;
  rdr::OutStreamV4 out(&mem);
  out.startMsg();
  out.writeString8("saveThumb");
  out.writeS32(entVwr::ConnectionProcess::kMaxThumbBytes + 1);
  out.endMsg(true);
  ASSERT_EQ(write(fds[1], mem.data(), static_cast<size_t>(mem.length())), mem.length());
  for (int i = 0; i < 100 && parent->connected(); i++) loop.runOnce(10);
  EXPECT_FALSE(parent->connected());
  EXPECT_TRUE(recorder.events.empty());
  close(fds[1]);
}

// Levels run from 0 up: a child's negative level would pass routes that are
// switched off, so the parent takes it as an error line.
TEST(ChildAbComms, NegativeLogLevelOfAChildIsClampedToZero) {
  io::FdSelectManager loop;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  struct Levels : Recorder {
    std::vector<int> levels;
    void childLog(entVwr::ConnectionProcess*, int level, const char*, const char*) override {
      levels.push_back(level);
    }
  } recorder;
  auto parent =
      entVwr::ConnectionProcess::attach(io::IoHandle(new io::FdIo(fds[0], true)), &recorder);
  rdr::MemOutStream mem;
  rdr::OutStreamV4 out(&mem);
  for (int32_t level : {-1000, -1, 0, 110}) {
    out.startMsg();
    out.writeString8("logMsg");
    out.writeS32(level);
    out.writeString8("CSession");
    out.writeString("line");
    out.endMsg(false);
  }
  out.flush();
  ASSERT_EQ(write(fds[1], mem.data(), static_cast<size_t>(mem.length())), mem.length());
  for (int i = 0; i < 200 && recorder.levels.size() < 4; i++) loop.runOnce(10);
  EXPECT_EQ(recorder.levels, (std::vector<int>{0, 0, 0, 110}));
  close(fds[1]);
}

// A later launch adopted by the address book keeps its own log: it takes the
// address book's "setLogLevel" quietly, and the address book names it by the
// process id its socket gives.
TEST(ChildAbComms, AnAdoptedLaunchTakesTheLevelQuietlyAndIsNamedByItsPid) {
  const std::string comp = "qtmadopt" + std::to_string(::getpid());
  os::setAppInfo("qtmconnect", "Tessaly", comp.c_str(), nullptr, nullptr);
  io::FdSelectManager loop;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  plat::test::LogCapture capture("Ipc");
  vwr::CFeatureMgr features;
  bool forward = false;
  entVwr::CSessionMgrBe::Hooks hooks;
  hooks.foreground = [&] { forward = true; };
  entVwr::CSessionMgrBe owner(&features, nullptr, io::IoHandle(new io::FdIo(fds[1], true)),
                              plat::SharedPtr<vwr::ServerRec>(), hooks, false);
  Recorder recorder;
  auto parent = entVwr::ConnectionProcess::attach(
      io::IoHandle(new os::UnixIo(nullptr, fds[0], false)), &recorder, 100);
  EXPECT_EQ(parent->pid(), ::getpid());
  EXPECT_TRUE(owner.keepsPasswords()) << "until the address book says otherwise";
  entVwr::writeKeepsPasswords(parent->channel(), false);
  parent->sendFg();
  for (int i = 0; i < 200 && !forward; i++) loop.runOnce(10);
  EXPECT_TRUE(forward) << "the \"fg\" after the level";
  EXPECT_FALSE(owner.keepsPasswords()) << "the prompts offer no \"Remember password\"";
  for (const std::string& line : capture.lines())
    EXPECT_EQ(line.find("Bad msg name"), std::string::npos) << line;
  parent.reset();
  plattest::removeSocketFolder();
  os::setAppInfo("", nullptr, nullptr, nullptr, nullptr);
}

// A parameter with a secret, as ProxyPassword is, and one whose URL may
// carry a password, as ProxyServer's does.
plat::StringParameter gChildSecret("ChildTestSecret", "", "", false, nullptr, plat::kSecretFlag);
plat::StringParameter gChildUrl("ChildTestUrl", "", "", false, nullptr, plat::kUrlPasswordFlag);

std::string slurp(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rbe")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

// What the command line said stays out of /proc/PID/cmdline once taken:
// the value of a secret parameter is overwritten in the process's own
// strings and kept as "name=value" for the connection processes; other
// arguments are left as they were.
TEST(SecretArgs, ASecretParametersValueLeavesTheArgumentsItCameIn) {
  struct Case {
    std::vector<std::string> args;
    std::string kept;
    std::vector<std::string> after;
  } cases[] = {
      {{"ChildTestSecret=pw-1"}, "ChildTestSecret=pw-1", {"ChildTestSecret="}},
      {{"-childtestsecret=pw-2"}, "ChildTestSecret=pw-2", {"-childtestsecret="}},
      {{"--ChildTestSecret=pw-3"}, "ChildTestSecret=pw-3", {"--ChildTestSecret="}},
      {{"-ChildTestSecret", "pw-4"}, "ChildTestSecret=pw-4", {"-ChildTestSecret", ""}},
      {{"ChildTestUrl=http://u:pw-5@proxy:3128"},
       "ChildTestUrl=http://u:pw-5@proxy:3128",
       {"ChildTestUrl="}},
      {{"-ChildTestUrl", "u:pw-6@proxy"}, "ChildTestUrl=u:pw-6@proxy", {"-ChildTestUrl", ""}},
      {{"ChildTestUrl=http://u@proxy:3128"}, "", {"ChildTestUrl=http://u@proxy:3128"}},
      {{"ChildTestUrl=http://proxy:3128/a:b@c"}, "", {"ChildTestUrl=http://proxy:3128/a:b@c"}},
      {{"Quality=Low"}, "", {"Quality=Low"}},
      {{"NoSuchParameter=x"}, "", {"NoSuchParameter=x"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::vector<char>> strings;
    std::vector<char*> argv;
    for (const std::string& a : c.args) strings.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
    for (auto& str : strings) argv.push_back(str.data());
    EXPECT_EQ(entVwr::takeSecretArg(argv.data(), static_cast<int>(argv.size())), c.kept);
    for (size_t i = 0; i < argv.size(); i++) EXPECT_STREQ(argv[i], c.after[i].c_str());
  }
  std::vector<plat::String> open, secret;
  entVwr::splitSecretArgs(
      {plat::String("Quality=Low"), plat::String("ChildTestSecret=pw"), plat::String("-Quality"),
       plat::String("High"), plat::String("ChildTestUrl=http://u:pw@proxy"),
       plat::String("ChildTestUrl=http://proxy")},
      &open, &secret);
  EXPECT_EQ(open.size(), 4u);
  ASSERT_EQ(secret.size(), 2u);
  EXPECT_STREQ(secret[0].c_str(), "ChildTestSecret=pw");
  EXPECT_STREQ(secret[1].c_str(), "ChildTestUrl=http://u:pw@proxy");
}

// An argument the viewer refuses is named in the message, but a secret
// parameter's value is not repeated there (the terminal, a log of stderr).
TEST(SecretArgs, ARefusedSecretArgumentIsNamedWithoutItsValue) {
  // The texts in English, whatever the machine's settings.
  loc::localeParam().setParam("en_US", plat::kPriorityPreference);
  loc::Localize::instance().init({});
  struct Restore {
    ~Restore() {
      loc::localeParam().unset(plat::kPriorityPreference);
      loc::Localize::instance().reload();
    }
  } restore;
  const auto message = [](const char* arg) {
    try {
      entVwr::throwBadArgument(arg);
    } catch (const plat::BadCmdLineArg& e) {
      return std::string(e.msg());
    }
    return std::string("no exception");
  };
  for (const char* arg :
       {"ChildTestSecret=s3cret", "-childtestsecret=s3cret", "--ChildTestSecret=s3cret"}) {
    SCOPED_TRACE(arg);
    const std::string msg = message(arg);
    EXPECT_EQ(msg.find("s3cret"), std::string::npos) << msg;
    EXPECT_NE(msg.find("ecret='."), std::string::npos) << msg;
  }
  const std::string url = message("-ChildTestUrl=http://u:s3cret@proxy");
  EXPECT_EQ(url.find("s3cret"), std::string::npos) << url;
  EXPECT_NE(url.find("'-ChildTestUrl=http://u:********@proxy'"), std::string::npos) << url;
  EXPECT_NE(message("Quality=Bright").find("'Quality=Bright'"), std::string::npos);
  EXPECT_NE(message("-ChildTestSecret").find("'-ChildTestSecret'"), std::string::npos);
}

// The pipe gives back what went in, up to its limit; a last argument cut
// short or too much is refused.
TEST(SecretArgs, ThePipeCarriesTheArgumentsWhole) {
  std::vector<plat::String> sent = {plat::String("ChildTestSecret=a b\nc"), plat::String("X=")};
  EXPECT_EQ(entVwr::readSecretArgs(entVwr::secretArgsPipe(sent)),
            (std::vector<std::string>{"ChildTestSecret=a b\nc", "X="}));
  EXPECT_TRUE(entVwr::readSecretArgs(entVwr::secretArgsPipe({})).empty());
  const std::string big(entVwr::kMaxSecretArgsBytes, 'x');
  EXPECT_THROW(entVwr::secretArgsPipe({plat::String(big.c_str())}), plat::Exception);
  for (const std::string& bytes : {std::string("A=1\0B=2", 7), big + std::string(1, '\0')}) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::thread writer([&] {
      EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
      close(fds[1]);
    });
    EXPECT_THROW(entVwr::readSecretArgs(fds[0]), plat::Exception) << bytes.size();
    writer.join();
  }
}

// A connection process gets the secret on descriptor 4, never on its
// command line.
TEST(SecretArgs, AConnectionProcessReadsTheSecretFromItsPipe) {
  io::FdSelectManager loop;
  const std::string dir =
      std::filesystem::temp_directory_path() / ("qtm-secret-child-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string program = dir + "/child.sh";
  {
    std::ofstream out(program);
    out << "#!/bin/sh\n"
        << "echo \"$@\" > " << dir << "/args\n"
        << "tr '\\000' ' ' < /proc/$$/cmdline > " << dir << "/cmdline\n"
        << "tr '\\000' '\\n' <&4 > " << dir << "/secret\n"
        << "touch " << dir << "/done\n";
  }
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  entVwr::ConnectionProcess::Options options;
  options.program = plat::String(program.c_str());
  options.args = {plat::String("Quality=Low"), plat::String("ChildTestSecret=pw-Child-5"),
                  plat::String("ChildTestUrl=http://u:pw-Url-6@proxy:3128")};
  vwr::ServerRec record;
  record.setHost("server.example");
  record.ensureUuid();
  Recorder recorder;
  auto child = entVwr::launchConnectionProcess(record, &recorder, options);
  int status = -1;
  ASSERT_TRUE(child->wait(&status, 20000)) << "waited for the child to end";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(slurp(dir + "/args"), "-child server.example 3 Quality=Low -secretArgs 4\n");
  EXPECT_EQ(slurp(dir + "/secret"),
            "ChildTestSecret=pw-Child-5\nChildTestUrl=http://u:pw-Url-6@proxy:3128\n");
  for (const char* secret : {"pw-Child-5", "pw-Url-6"})
    EXPECT_EQ(slurp(dir + "/cmdline").find(secret), std::string::npos) << secret;
  child.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
