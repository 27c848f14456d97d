// The test link over a real local socket, with the interface played by the
// headless engine.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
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
#include "zitherWrapper/ZitherComms.h"
#include "zitherWrapper/ZitherWrapperImpl.h"

namespace {

using ztw::DataTypesVariant;
using ztw::ZitherComms;
using ztw::test::HeadlessEngine;

// SHA-256 of "abc".
constexpr const char* kAbcDigest =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// A call the interface got: "method args" in a short text form.
std::string describe(const HeadlessEngine::Sent& s) {
  DataTypesVariant::List values = ztw::test::decodeValues(s.bytes);
  std::string out = s.channel + " " + values.at(0).getString().c_str();
  if (values.size() < 2) return out;
  const DataTypesVariant& args = values[1];
  if (args.kind() == DataTypesVariant::kBool) return out + (args.getBool() ? " true" : " false");
  for (const DataTypesVariant& a : args.getList())
    out += std::string(" [") + a.getString().c_str() + "]";
  return out;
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
      {"dialogs", "", "dialogs true"},
      {"dialogs extra words", "", "dialogs true"},
      {"state k1", "", "state [k1]"},
      {"click k2 ignored", "", "tap [k2]"},
      {"dblclick k3", "", "dblclick [k3]"},
      {"rightclick k4", "", "rightclick [k4]"},
      {"settext k5 ", "", "setText [k5] []"},
      {"pressenter k6 some text", "", "setText [k6] [some text]"},
      {"settext k7 a\r", "", "setText [k7] [a]"},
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

TEST_F(ZitherCommsTest, CommandsSplitAtEveryByteAllArriveInOrder) {
  openGate();
  ZitherComms::start();
  int fd = connect();
  const std::string script = "state a\nclick b\nversion\npressenter c x y\n";
  for (size_t i = 0; i < script.size(); i++) {
    write(fd, script.substr(i, 1));
    io::test::runTurns(loop_, 1);
  }
  EXPECT_EQ(read(fd, 3), "2\n\n");
  io::test::runUntil(
      loop_, [&] { return commandsSent().size() == 3; }, 5000);
  std::string ch = ZitherComms::kCommandChannel;
  EXPECT_EQ(commandsSent(), (std::vector<std::string>{ch + " state [a]", ch + " tap [b]",
                                                      ch + " setText [c] [x y]"}));
}

TEST_F(ZitherCommsTest, InterfaceAnswersAreWrittenToTheScript) {
  openGate();
  ZitherComms::start();
  int fd = connect();
  using List = DataTypesVariant::List;
  auto d = engine_.call(ZitherComms::kAnswerChannel, "zitherCommsResult",
                        DataTypesVariant(List{DataTypesVariant(true)}));
  EXPECT_EQ(ztw::test::decodeReply(d.reply).kind, ztw::test::DecodedReply::kSuccess);
  EXPECT_EQ(read(fd, 3), "1\n\n");
  engine_.call(ZitherComms::kAnswerChannel, "zitherCommsResult",
               DataTypesVariant(List{DataTypesVariant(false)}));
  EXPECT_EQ(read(fd, 3), "0\n\n");
  engine_.call(ZitherComms::kAnswerChannel, "currentWidgetsInView",
               DataTypesVariant(List{DataTypesVariant("a\nb")}));
  EXPECT_EQ(read(fd, 5), "a\nb\n\n");
  // Answers of the wrong shape are refused and write nothing.
  for (const DataTypesVariant& bad :
       {DataTypesVariant(List{}), DataTypesVariant(List{DataTypesVariant("x")}),
        DataTypesVariant(true)}) {
    auto r = engine_.call(ZitherComms::kAnswerChannel, "zitherCommsResult", bad);
    EXPECT_EQ(ztw::test::decodeReply(r.reply).kind, ztw::test::DecodedReply::kError);
  }
  engine_.call(ZitherComms::kAnswerChannel, "widgetState",
               DataTypesVariant(List{DataTypesVariant("s")}));
  EXPECT_EQ(read(fd, 3), "s\n\n") << "nothing came before it";
}

TEST_F(ZitherCommsTest, OverlongLineEndsTheConnectionAndASecondScriptWaitsItsTurn) {
  openGate();
  ZitherComms::start();
  int fd = connect();
  int second = os::UnixIo::connectUnix(ZitherComms::instance()->socketPath(), false, false);
  clients_.push_back(second);
  bool ended = false;
  EXPECT_EQ(read(second, 1, &ended), "");
  EXPECT_TRUE(ended) << "the second one is closed";
  write(fd, std::string(2000, 'x'));
  io::test::runUntil(
      loop_, [] { return ZitherComms::instance()->connectionCount() == 0; }, 5000);
  EXPECT_EQ(ZitherComms::instance()->connectionCount(), 0u);
  EXPECT_FALSE(engine_.hasHandler(ZitherComms::kAnswerChannel)) << "the answers go nowhere now";
}

}  // namespace
