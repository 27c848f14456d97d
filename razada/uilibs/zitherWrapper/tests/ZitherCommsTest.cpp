// The test link over a real local socket, with the interface played by the
// headless engine.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessEngine.h"
#include "IoTestLoop.h"
#include "ScratchDir.h"
#include "io/FdManager.h"
#include "os/AppInfo.h"
#include "os/Folders.h"
#include "os/NamedPipe.h"
#include "plat/Time.h"
#include "qvutil/TestFeatures.h"
#include "rdr/MemOutStream.h"
#include "zitherWrapper/ChannelMessages.h"
#include "zitherWrapper/ZitherComms.h"
#include "zitherWrapper/ZitherWrapperImpl.h"

namespace {

using ztw::DataTypesVariant;
using ztw::ZitherComms;
using ztw::test::HeadlessEngine;

// SHA-256 of "abc".
constexpr const char* kAbcDigest =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// A call the interface got: "method args" in a short text form, without the
// command's number (its last element), which goes to *id.
std::string describe(const HeadlessEngine::Sent& s, int32_t* id = nullptr) {
  DataTypesVariant::List values = ztw::test::decodeValues(s.bytes);
  std::string out = s.channel + " " + values.at(0).getString().c_str();
  if (values.size() < 2) return out;
  const DataTypesVariant& args = values[1];
  if (args.kind() == DataTypesVariant::kBool) return out + (args.getBool() ? " true" : " false");
  for (const DataTypesVariant& a : args.getList()) {
    if (a.kind() == DataTypesVariant::kInt32) {
      if (id) *id = a.getInt32();
    } else if (a.kind() == DataTypesVariant::kBool) {
      out += a.getBool() ? " true" : " false";
    } else {
      out += std::string(" [") + a.getString().c_str() + "]";
    }
  }
  return out;
}

ztw::test::Bytes successReply() {
  rdr::MemOutStream out;
  ztw::writeSuccessReply(out, DataTypesVariant());
  return ztw::test::Bytes(out.data(), out.data() + out.length());
}

class ZitherCommsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!os::isAppInfoComplete()) os::setAppInfo("ztwtest", "Tessaly", "tolmar", nullptr, nullptr);
    previous_ = os::getSysConfigDir() ? os::getSysConfigDir() : "";
    os::setSysConfigDir(config_.path().c_str());
    qvutil::detail::setTestFeaturesDigestForTest(kAbcDigest);
  }
  void TearDown() override {
    ZitherComms::finish();
    io::test::runTurns(loop_);
    wrapper_.removeWindow(0);
    os::setSysConfigDir(previous_.empty() ? nullptr : previous_.c_str());
    qvutil::detail::setTestFeaturesDigestForTest(nullptr);
    for (int fd : clients_) ::close(fd);
  }
  void openGate() { plattest::writeFile(config_ / "test-features.key", "abc"); }

  int connect() {
    int fd = os::UnixIo::connectUnix(ZitherComms::instance()->socketPath(), false, false);
    clients_.push_back(fd);
    // Wait for the link to take it.
    io::test::runUntil(
        loop_, [] { return ZitherComms::instance()->connectionCount() == 1; }, 5000);
    return fd;
  }
  void write(int fd, const std::string& s) {
    ASSERT_EQ(::write(fd, s.data(), s.size()), (ssize_t)s.size());
  }
  // What the link wrote back, once n bytes (or the end) came.
  std::string read(int fd, size_t n, bool* ended = nullptr) {
    std::string got;
    bool eof = false;
    io::test::runUntil(
        loop_,
        [&] {
          char buf[256];
          ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
          if (r > 0) got.append(buf, static_cast<size_t>(r));
          eof = r == 0;
          return got.size() >= n || eof;
        },
        5000);
    if (ended) *ended = eof;
    return got;
  }
  std::vector<std::string> commandsSent() {
    std::vector<std::string> out;
    for (const auto& s : engine_.sent())
      if (s.channel == ZitherComms::kCommandChannel) out.push_back(describe(s));
    return out;
  }
  // The numbers of the commands the interface got, in order.
  std::vector<int32_t> commandIds() {
    std::vector<int32_t> ids;
    for (const auto& s : engine_.sent()) {
      int32_t id = 0;
      if (s.channel != ZitherComms::kCommandChannel) continue;
      describe(s, &id);
      ids.push_back(id);
    }
    return ids;
  }
  // Sends a command line and waits until the interface got it; its number.
  int32_t passed(int fd, const std::string& line) {
    size_t before = commandIds().size();
    write(fd, line + "\n");
    io::test::runUntil(
        loop_, [&] { return commandIds().size() > before; }, 5000);
    std::vector<int32_t> ids = commandIds();
    return ids.size() > before ? ids.back() : -1;
  }
  // The page's answer to a command, as its driver sends it.
  void answer(const char* method, DataTypesVariant value, int32_t id) {
    DataTypesVariant::List args{std::move(value)};
    if (id) args.emplace_back(id);
    auto d = engine_.call(ZitherComms::kAnswerChannel, method, DataTypesVariant(std::move(args)));
    EXPECT_EQ(ztw::test::decodeReply(d.reply).kind, ztw::test::DecodedReply::kSuccess) << method;
  }

  plattest::ScratchDir config_;
  std::string previous_;
  io::FdSelectManager loop_;
  HeadlessEngine engine_;
  ztw::ZitherWrapperImpl wrapper_{&engine_, &engine_};
  std::vector<int> clients_;
};

TEST_F(ZitherCommsTest, ClosedGateMeansNoSocketAndTheInterfaceIsTold) {
  ZitherComms& link = ZitherComms::start();
  EXPECT_FALSE(link.enabled());
  struct stat st;
  EXPECT_NE(::stat(link.socketPath(), &st), 0);
  ASSERT_EQ(engine_.sent().size(), 1u);
  EXPECT_EQ(describe(engine_.sent()[0]),
            std::string(ZitherComms::kTestStatusChannel) + " isTestEnabled false");
}

TEST_F(ZitherCommsTest, CommandsArePassedOnOrAnsweredAtOnce) {
  openGate();
  ZitherComms& link = ZitherComms::start();
  ASSERT_TRUE(link.enabled());
  EXPECT_EQ(describe(engine_.sent().at(0)),
            std::string(ZitherComms::kTestStatusChannel) + " isTestEnabled true");
  EXPECT_NE(std::string(link.socketPath()).find(".MuiComms." + std::to_string(getpid())),
            std::string::npos);
  int fd = connect();
  struct Case {
    const char* line;
    const char* reply;  // written at once, or ""
    const char* sent;   // passed to the interface, or ""
  } cases[] = {
      {"version", "2\n\n", ""},
      {"", "0\n\n", ""},
      {"click", "0\n\n", ""},
      {"click ", "0\n\n", ""},
      {"bogus key", "0\n\n", ""},
      {"settext k", "0\n\n", ""},
      {"pressenter", "0\n\n", ""},
      {"scrollframes k9", "0\n\n", ""},
      {"timedclick k9", "0\n\n", ""},
      {"timedtype k9", "0\n\n", ""},
      {"native dialogs", "0\n\n", ""},
      {"dialogs", "", "dialogs true"},
      {"dialogs extra words", "", "dialogs true"},
      {"cuttexts", "", "cutTexts true"},
      {"state k1", "", "state [k1]"},
      {"click k2 ignored", "", "tap [k2]"},
      {"dblclick k3", "", "dblclick [k3]"},
      {"rightclick k4", "", "rightclick [k4]"},
      {"settext k5 ", "", "setText [k5] []"},
      {"pressenter k6 some text", "", "pressEnter [k6] [some text]"},
      {"pressenter k6", "", "pressEnter [k6]"},
      {"settext k7 a\r", "", "setText [k7] [a]"},
      {"scrollframes k8 60 40", "", "scrollFrames [k8] [60 40]"},
      {"timedclick k8 k9", "", "timedTap [k8] [k9]"},
      {"timedtype k8 40 Computer", "", "timedType [k8] [40 Computer]"},
  };
  for (const Case& c : cases) {
    engine_.clearSent();
    write(fd, std::string(c.line) + "\n");
    if (*c.reply) {
      EXPECT_EQ(read(fd, std::strlen(c.reply)), c.reply) << c.line;
    } else {
      io::test::runUntil(
          loop_, [&] { return !engine_.sent().empty(); }, 5000);
    }
    std::vector<std::string> sent = commandsSent();
    if (*c.sent)
      EXPECT_EQ(sent,
                std::vector<std::string>{std::string(ZitherComms::kCommandChannel) + " " + c.sent})
          << c.line;
    else
      EXPECT_TRUE(sent.empty()) << c.line;
  }
}

// "native" lines go to the program's own handler, never to the page.
TEST_F(ZitherCommsTest, NativeCommandsGoToTheProgramsHandler) {
  openGate();
  ZitherComms& link = ZitherComms::start();
  std::vector<std::string> got;
  link.setNativeCommands([&got](const std::string& line) {
    got.push_back(line);
    return "answer to " + line;
  });
  int fd = connect();
  engine_.clearSent();
  write(fd, "native menubar About\n");
  EXPECT_EQ(read(fd, std::strlen("answer to menubar About\n\n")), "answer to menubar About\n\n");
  write(fd, "native\n");
  EXPECT_EQ(read(fd, 3), "0\n\n");
  EXPECT_EQ(got, std::vector<std::string>{"menubar About"});
  EXPECT_TRUE(commandsSent().empty());
  link.setNativeCommands(nullptr);
}

TEST_F(ZitherCommsTest, CommandsSplitAtEveryByteAllArriveAndAreAnsweredInOrder) {
  openGate();
  ZitherComms::start();
  int fd = connect();
  const std::string script = "state a\nclick b\nversion\npressenter c x y\n";
  for (size_t i = 0; i < script.size(); i++) {
    write(fd, script.substr(i, 1));
    io::test::runTurns(loop_, 1);
  }
  io::test::runUntil(
      loop_, [&] { return commandsSent().size() == 3; }, 5000);
  std::string ch = ZitherComms::kCommandChannel;
  EXPECT_EQ(commandsSent(), (std::vector<std::string>{ch + " state [a]", ch + " tap [b]",
                                                      ch + " pressEnter [c] [x y]"}));
  std::vector<int32_t> ids = commandIds();
  ASSERT_EQ(ids.size(), 3u);
  // Each command has a number of its own, which its answer echoes.
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  // Answers that come out of order go out in the commands' order; "version"
  // waits its turn behind the two before it.
  answer("zitherCommsResult", DataTypesVariant(true), ids[1]);
  io::test::runTurns(loop_);
  answer("widgetState", DataTypesVariant("shown 0\n"), ids[0]);
  answer("zitherCommsResult", DataTypesVariant(false), ids[2]);
  EXPECT_EQ(read(fd, 18), "shown 0\n\n1\n\n2\n\n0\n\n");
}

TEST_F(ZitherCommsTest, EveryCommandGetsOneAnswerWhateverThePageDoes) {
  openGate();
  ZitherComms& link = ZitherComms::start();
  link.setAnswerLimitMs(300);
  int fd = connect();
  using List = DataTypesVariant::List;
  struct Case {
    const char* what;
    std::function<void(int32_t id)> page;
    const char* reply;
  } cases[] = {
      {"no test driver in the page", [&](int32_t) { engine_.answerCall(true, {}); },
       "error the page has no test driver\n\n"},
      {"the page went", [&](int32_t) { engine_.answerCall(false); },
       "error the page went before it answered\n\n"},
      {"the command failed in the page",
       [&](int32_t id) {
         engine_.answerCall(true, successReply());
         answer("zitherCommsError", DataTypesVariant("no\nsuch thing"), id);
       },
       "error the page failed the command: no such thing\n\n"},
      {"an answer holding an empty line",
       [&](int32_t id) {
         engine_.answerCall(true, successReply());
         answer("widgetState", DataTypesVariant("label a\n\nb\n"), id);
       },
       "error the page's answer holds an empty line\n\n"},
      {"an answer without a number",
       [&](int32_t) {
         engine_.answerCall(true, successReply());
         answer("widgetState", DataTypesVariant("shown 0\n"), 0);
       },
       "shown 0\n\n"},
      {"no answer within the limit", [&](int32_t) { engine_.answerCall(true, successReply()); },
       "error no answer from the page within 300 ms\n\n"},
  };
  for (const Case& c : cases) {
    int32_t id = passed(fd, "state k");
    c.page(id);
    EXPECT_EQ(read(fd, std::strlen(c.reply)), c.reply) << c.what;
    // The next command's answer is its own.
    int32_t next = passed(fd, "click k");
    engine_.answerCall(true, successReply());
    // A late answer to the command before finds nobody waiting.
    answer("widgetState", DataTypesVariant("shown 1\n"), id);
    answer("zitherCommsResult", DataTypesVariant(true), next);
    EXPECT_EQ(read(fd, 3), "1\n\n") << c.what;
  }
  // Answers of the wrong shape are refused and write nothing.
  int32_t id = passed(fd, "click k");
  for (const DataTypesVariant& bad :
       {DataTypesVariant(List{}), DataTypesVariant(List{DataTypesVariant("x")}),
        DataTypesVariant(true)}) {
    auto r = engine_.call(ZitherComms::kAnswerChannel, "zitherCommsResult", bad);
    EXPECT_EQ(ztw::test::decodeReply(r.reply).kind, ztw::test::DecodedReply::kError);
  }
  answer("zitherCommsResult", DataTypesVariant(false), id);
  EXPECT_EQ(read(fd, 3), "0\n\n") << "nothing came before it";
}

TEST_F(ZitherCommsTest, AnswersKeepTheirLinesAndAPageStartingAgainIsToldTheGate) {
  openGate();
  ZitherComms::start();
  int fd = connect();
  int32_t id = passed(fd, "dialogs");
  answer("currentWidgetsInView", DataTypesVariant("a\nb"), id);
  EXPECT_EQ(read(fd, 5), "a\nb\n\n");
  // The state text ends in a line feed of its own: the reply is still one
  // empty line after it.
  id = passed(fd, "state k");
  answer("widgetState", DataTypesVariant("shown 1\nlabel x\n"), id);
  EXPECT_EQ(read(fd, 17), "shown 1\nlabel x\n\n");
  std::vector<HeadlessEngine::Sent> lasting = engine_.lasting();
  ASSERT_EQ(lasting.size(), 1u);
  EXPECT_EQ(describe(lasting[0]),
            std::string(ZitherComms::kTestStatusChannel) + " isTestEnabled true");
}

TEST_F(ZitherCommsTest, TwoScriptsGetTheirOwnAnswersAndAnOverlongLineEndsOne) {
  openGate();
  ZitherComms::start();
  int first = connect();
  int second = os::UnixIo::connectUnix(ZitherComms::instance()->socketPath(), false, false);
  clients_.push_back(second);
  io::test::runUntil(
      loop_, [] { return ZitherComms::instance()->connectionCount() == 2; }, 5000);
  int32_t a = passed(first, "click a");
  int32_t b = passed(second, "click b");
  answer("zitherCommsResult", DataTypesVariant(false), b);
  answer("zitherCommsResult", DataTypesVariant(true), a);
  EXPECT_EQ(read(second, 3), "0\n\n");
  EXPECT_EQ(read(first, 3), "1\n\n");

  write(first, std::string(2000, 'x'));
  bool ended = false;
  EXPECT_EQ(read(first, 1, &ended), "");
  EXPECT_TRUE(ended);
  io::test::runUntil(
      loop_, [] { return ZitherComms::instance()->connectionCount() == 1; }, 5000);
  EXPECT_TRUE(engine_.hasHandler(ZitherComms::kAnswerChannel)) << "the second one still listens";
  ::close(second);
  clients_.pop_back();
  io::test::runUntil(
      loop_, [] { return ZitherComms::instance()->connectionCount() == 0; }, 5000);
  EXPECT_FALSE(engine_.hasHandler(ZitherComms::kAnswerChannel)) << "the answers go nowhere now";
}

}  // namespace

namespace {

TEST_F(ZitherCommsTest, RecordedCallsAreAnsweredWithNullAndListedByCalls) {
  openGate();
  ZitherComms& link = ZitherComms::start();
  link.recordCalls("com.example/cb", "go");
  int fd = connect();
  write(fd, "calls\n");
  EXPECT_EQ(read(fd, 3), "0\n\n");
  auto first = engine_.call("com.example/cb", "go", DataTypesVariant("[code:1]"));
  EXPECT_EQ(ztw::test::decodeReply(first.reply).kind, ztw::test::DecodedReply::kSuccess);
  engine_.call("com.example/cb", "go", DataTypesVariant("two\nlines"));
  engine_.call("com.example/cb", "go", DataTypesVariant(int32_t(7)));
  // Another method of the channel is not the test's: it is not handled.
  auto other = engine_.call("com.example/cb", "stop", DataTypesVariant());
  EXPECT_NE(ztw::test::decodeReply(other.reply).kind, ztw::test::DecodedReply::kSuccess);
  write(fd, "calls ignored\n");
  const std::string want = "3\ngo [code:1]\ngo two lines\ngo\n\n";
  EXPECT_EQ(read(fd, want.size()), want);
}

}  // namespace
