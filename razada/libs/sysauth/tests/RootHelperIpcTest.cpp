// The server's end of the root channel. What happens before main is checked
// by running this program again as another user, with ROOT_COPROCESS_FD in
// its environment from the start.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "LogCapture.h"
#include "OsTestSupport.h"
#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "os/LaunchProcess.h"
#include "plat/ConfigParameter.h"
#include "rdr/FramedOutStream.h"
#include "rdr/InStream.h"
#include "sysauth/RootHelperIpc.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Runs one of the disabled tests below as nobody; `fd` (when not -1) is
// passed under its own number.
void runAsNobody(const char* test, const std::string& value, int fd = -1) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the test as another user";
  os::LaunchProcess::Params p = ostest::thisProgramAsNobody(
      std::string("RootHelperIpcAsUser.DISABLED_") + test, {"ROOT_COPROCESS_FD=" + value});
  // Nothing else of ours is open there: a closed number is really closed.
  p.closeFrom = fd >= 0 ? fd + 1 : 3;
  os::LaunchProcess child(p);
  int childFd = fd;
  os::Fd mine;
  if (fd >= 0) mine = os::Fd(child.makeSocketPair(childFd));
  struct Hello : io::MsgIpc::Reader {
    bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
      text = in.readString8().c_str();
      return true;
    }
    std::string text;
  } hello;
  io::MsgIpc channel(nullptr, "coprocess", true);
  if (fd >= 0) {
    channel.ioAccept(new io::FdIo(mine.release(), true));
    channel.addReader("hello", &hello);
  }
  int status = -1;
  const plat::String output = child.captureOutput(&status, 120000);
  EXPECT_EQ(status, 0) << output.c_str();
  EXPECT_THAT(output.c_str(), HasSubstr("[  PASSED  ] 1 test"));
  if (fd >= 0) {
    channel.readMessage("hello");
    EXPECT_EQ(hello.text, "from the server");
  }
}

TEST(RootHelperIpc, ADescriptorReachesTheServerAsItsChannel) { runAsNobody("Channel", "7", 7); }

TEST(RootHelperIpc, UnusableValuesGiveNoChannel) {
  for (const char* value : {"7a", "", "9", "-1", "99999999999"}) {
    SCOPED_TRACE(value);
    runAsNobody("NoChannel", value);
  }
}

TEST(RootHelperIpc, RootNeverOpensTheChannel) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as root";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  setenv("ROOT_COPROCESS_FD", std::to_string(fds[0]).c_str(), 1);
  sysauth::detail::resetRootHelperIpc();
  sysauth::initRootHelperIpc();
  EXPECT_EQ(getenv("ROOT_COPROCESS_FD"), nullptr);
  plat::test::LogCapture capture("RootHelperIpc", 100);
  EXPECT_EQ(sysauth::getRootHelperIpc(), nullptr);
  EXPECT_THAT(capture.textsFrom("RootHelperIpc"), IsEmpty());
  sysauth::detail::resetRootHelperIpc();
  close(fds[0]);
  close(fds[1]);
}

TEST(RootHelperIpc, PamParameters) {
  EXPECT_STREQ(sysauth::pamApplicationNameParam().getValueStr().get(), "qtmserver");
  EXPECT_TRUE(sysauth::pamAccountCheckParam().value());
}

// ---- run as nobody by the tests above ----

TEST(RootHelperIpcAsUser, DISABLED_Channel) {
  ASSERT_NE(geteuid(), 0u);
  EXPECT_EQ(getenv("ROOT_COPROCESS_FD"), nullptr) << "taken out before main";
  EXPECT_TRUE(fcntl(7, F_GETFD) & FD_CLOEXEC);
  plat::test::LogCapture capture("RootHelperIpc", 100);
  io::MsgIpc* channel = sysauth::getRootHelperIpc();
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(sysauth::getRootHelperIpc(), channel);
  EXPECT_THAT(capture.textsFrom("RootHelperIpc"), ElementsAre("Coprocess on fd 7"));
  channel->writeMsg("hello").writeString8("from the server");
  channel->endMsg(true);
}

TEST(RootHelperIpcAsUser, DISABLED_NoChannel) {
  ASSERT_NE(geteuid(), 0u);
  EXPECT_EQ(getenv("ROOT_COPROCESS_FD"), nullptr);
  plat::test::LogCapture capture("RootHelperIpc", 100);
  EXPECT_EQ(sysauth::getRootHelperIpc(), nullptr);
  EXPECT_EQ(sysauth::getRootHelperIpc(), nullptr);
  EXPECT_THAT(capture.textsFrom("RootHelperIpc"), ElementsAre("No coprocess"));
}

}  // namespace
