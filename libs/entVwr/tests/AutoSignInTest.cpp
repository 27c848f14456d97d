// The automatic sign-in the command line asks for: "-autosignin" and
// "-signInToken" as the feature reads them (the token from a pipe, never
// the arguments), and which branch the one-shot timer then takes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeClock.h"
#include "entVwr/AbAutoSignIn.h"
#include "entVwr/CFeatureAbAutoSignIn.h"
#include "plat/Exception.h"
#include "plat/Timer.h"
#include "vwr/CFeatureMgr.h"

namespace {

using entVwr::AbAutoSignIn;
using entVwr::autoSignInRequest;
using entVwr::kSignInTokenMax;

struct Calls : AbAutoSignIn::Callback {
  std::vector<std::string> calls;
  void signInWithPassword(const char* first) override {
    calls.push_back(std::string("password ") + first);
  }
  void signInWithToken(const char* token) override {
    calls.push_back(std::string("token ") + token);
  }
  void signInInteractive() override { calls.push_back("interactive"); }
};

// A pipe whose writing end a thread fills with the text (in pieces of the
// given size) and closes.
struct TokenPipe {
  int fds[2] = {-1, -1};
  std::thread writer;
  TokenPipe(std::string text, size_t piece = 0) {
    EXPECT_EQ(::pipe(fds), 0);
    writer = std::thread([this, text = std::move(text), piece] {
      size_t at = 0;
      while (at < text.size()) {
        const size_t n = piece ? std::min(piece, text.size() - at) : text.size() - at;
        const ssize_t w = ::write(fds[1], text.data() + at, n);
        if (w <= 0) break;
        at += static_cast<size_t>(w);
      }
      ::close(fds[1]);
    });
  }
  ~TokenPipe() {
    if (writer.joinable()) writer.join();
    ::close(fds[0]);
  }
  // What the reader left in the pipe, once the writer is done.
  size_t rest() {
    writer.join();
    size_t n = 0;
    char buf[4096];
    for (ssize_t r; (r = ::read(fds[0], buf, sizeof buf)) > 0;) n += static_cast<size_t>(r);
    return n;
  }
};

struct AutoSignIn : testing::Test {
  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};
  std::unique_ptr<vwr::CFeatureMgr> manager;

  AutoSignIn() { autoSignInRequest() = entVwr::AutoSignInRequest(); }
  ~AutoSignIn() override { autoSignInRequest() = entVwr::AutoSignInRequest(); }

  // Reads the arguments (writable, as the application's are) through a
  // feature whose "-signInToken" reads the pipe; the arguments each option
  // used, in order.
  std::vector<int> parse(std::vector<std::string>& args, int fd) {
    manager.reset();
    manager = std::make_unique<vwr::CFeatureMgr>();
    // The manager owns it.
    std::make_unique<entVwr::CFeatureAbAutoSignIn>(manager.get(), fd).release();
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<int> used;
    for (char** a = argv.data(); *a;) {
      const int n = manager->handleCommandLineArg(a);
      used.push_back(n);
      a += n ? n : 1;
    }
    return used;
  }
};

// The Part's edge cases: two values win over a token, one value is no
// password, a token alone signs in with it, and without either option no
// timer runs. The token is wiped once the timer has fired.
TEST_F(AutoSignIn, TheTimerTakesTheBranchTheOptionsAskFor) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> calls;
  } cases[] = {
      {{"-autosignin", "ann", "s3cret", "-signInToken"}, {"password ann"}},
      {{"-autosignin", "ann"}, {"interactive"}},
      {{"-autosignin", "ann", "-signInToken"}, {"token tok-1"}},
      {{"-signInToken"}, {"token tok-1"}},
      {{"-autosignin"}, {"interactive"}},
      {{"Quality=High"}, {}},
  };
  for (Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    autoSignInRequest() = entVwr::AutoSignInRequest();
    TokenPipe pipe("tok-1\n");
    std::vector<std::string> args = c.args;
    parse(args, pipe.fds[0]);
    Calls calls;
    AbAutoSignIn autoSignIn(&calls);
    EXPECT_EQ(autoSignIn.pending(), !c.calls.empty());
    EXPECT_TRUE(calls.calls.empty()) << "nothing before the loop turns";
    timers.processTimers();
    EXPECT_EQ(calls.calls, c.calls);
    EXPECT_FALSE(autoSignIn.pending());
    EXPECT_TRUE(autoSignInRequest().token.isNull());
    timers.processTimers();
    EXPECT_EQ(calls.calls.size(), c.calls.size()) << "one shot";
  }
}

// The password after "-autosignin" is never copied and is wiped from the
// arguments; a second value that is an option is none.
TEST_F(AutoSignIn, ThePasswordValueIsWipedAndOptionsAreNoValues) {
  std::vector<std::string> args = {"-autosignin", "ann", "s3cret", "-autosignin", "bob", "-x"};
  const std::vector<int> used = parse(args, -1);
  EXPECT_EQ(used, (std::vector<int>{3, 2, 0}));
  EXPECT_EQ(std::string(args[2].c_str()), "");
  EXPECT_EQ(args[2].size(), 6u);
  EXPECT_EQ(args[2], std::string(6, '\0'));
  EXPECT_STREQ(autoSignInRequest().first.c_str(), "bob");
  EXPECT_TRUE(autoSignInRequest().second) << "the first option's password was seen";
  EXPECT_FALSE(autoSignInRequest().firstSignInPending);
}

// The token from standard input: one line end left out, pieces of any size
// joined, exactly the limit taken; one byte more fails with the text after
// reading no further than that byte, and a second "-signInToken" (its input
// is used up) is a bad argument.
TEST_F(AutoSignIn, TheTokenIsReadFromItsInputUpToTheLimit) {
  struct Case {
    std::string input;
    size_t piece;
    std::string token;
  } cases[] = {
      {"abc\n", 0, "abc"},   {"abc\r\n", 0, "abc"}, {"abc", 1, "abc"},
      {"ab\n\n", 0, "ab\n"}, {"", 0, ""},           {std::string(kSignInTokenMax, 'x'), 7000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.size());
    TokenPipe pipe(c.input, c.piece);
    plat::SecureString token = entVwr::readSignInToken(pipe.fds[0]);
    if (c.input.size() == kSignInTokenMax)
      EXPECT_EQ(token.length(), kSignInTokenMax);
    else
      EXPECT_EQ(std::string(token.c_str()), c.token);
  }
  TokenPipe tooLarge(std::string(kSignInTokenMax + 100, 'y'));
  try {
    entVwr::readSignInToken(tooLarge.fds[0]);
    ADD_FAILURE() << "a token over the limit was taken";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "signInToken too large");
  }
  EXPECT_EQ(tooLarge.rest(), 99u) << "read past the byte over the limit";

  TokenPipe pipe("tok\n");
  std::vector<std::string> args = {"-signInToken", "-signInToken"};
  EXPECT_THROW(parse(args, pipe.fds[0]), plat::Exception);
  EXPECT_STREQ(autoSignInRequest().token.c_str(), "tok");
  EXPECT_TRUE(autoSignInRequest().firstSignInPending);
}

}  // namespace
