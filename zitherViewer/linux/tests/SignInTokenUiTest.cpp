// "qtmconnect -signInToken" with the token on standard input: the address
// book signs in against the cloud double without a prompt and the main
// window shows the account; the token is never on the command line, so
// neither ps nor /proc/PID/cmdline shows it; a token over 1 MiB ends the
// program with the text and status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "CloudDouble.h"
#include "LaunchParent.h"
#include "MainWindowSteps.h"
#include "UiSession.h"

namespace {

using uitesthelp::fileText;
using uitesthelp::waitShown;

constexpr const char* kToken = "pt-token-ann-7f3e9a";

// A command's standard output.
std::string outputOf(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  if (!p) return out;
  std::array<char, 4096> buf;
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), p.get())) > 0;) out.append(buf.data(), n);
  return out;
}

struct SignInToken : testing::Test {
  SignInToken() {
    cloud.start();
    cloud.control(std::string(R"({"op":"auth","partialTokens":{")") + kToken +
                  R"(":"ann@example.com"}})");
  }
  uitest::AppOptions options(const std::string& input) {
    uitest::AppOptions o(true, {"-signInToken"},
                         {profile.env(), "QTM_TEST_CLOUD_CONFIG=" + cloud.packagePath(),
                          "QTM_TEST_CHANNEL_LOG=" + traffic,
                          // No Secret Service: the tokens stay in the profile's file.
                          // On the server's bare bus one would be started without a
                          // default collection, and storing would wait for a prompt.
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.path() + "/no-bus"});
    o.hasInput = true;
    o.input = input;
    return o;
  }

  uitest::XServer x{false};
  hosted::test::CloudDouble cloud;
  uitest::Profile profile;
  uitest::TempDir dir;
  const std::string traffic = dir.path() + "/pages.traffic";
};

TEST_F(SignInToken, APipedTokenSignsInWithoutAPromptAndStaysOffTheCommandLine) {
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, options(std::string(kToken) + "\n"));
  ASSERT_TRUE(app.waitForLog("Signing in with the sign-in token")) << app.log();
  ASSERT_TRUE(app.waitForLog("Completed sign-in")) << app.log();
  // The main window shows the account, not the sign-in button.
  EXPECT_TRUE(waitShown(app, "signedInIcon")) << app.log();
  EXPECT_NE(fileText(traffic).find("signInSignedIn"), std::string::npos)
      << "the page was not told of the sign-in";
  EXPECT_EQ(cloud.requests("/auth/authentication/1.1/sessions")->size(), 1);
  const std::string pid = std::to_string(app.pid());
  const std::string ps = outputOf("ps -ww -o args= -p " + pid);
  EXPECT_NE(ps.find("-signInToken"), std::string::npos) << ps;
  EXPECT_EQ(ps.find(kToken), std::string::npos) << ps;
  EXPECT_EQ(fileText("/proc/" + pid + "/cmdline").find(kToken), std::string::npos);
  EXPECT_EQ(app.log().find(kToken), std::string::npos) << "the token reached the log";
  EXPECT_EQ(fileText(traffic).find(kToken), std::string::npos) << "the token went to a page";
}

TEST_F(SignInToken, ATokenOverOneMebibyteEndsTheProgramWithTheText) {
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, options(std::string(1024 * 1024 + 1, 't')));
  const int status = app.waitForExit(60000);
  ASSERT_NE(status, -1) << "the program still runs: " << app.log();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(app.log().find("qtmconnect: signInToken too large"), std::string::npos) << app.log();
  EXPECT_EQ(cloud.requests("/auth/authentication/1.1/sessions")->size(), 0);
}

}  // namespace
