// Interactive-text logins on the server with real PAM over the scripted
// module in tests/pam of sysauth: qtmpamhelper's sessions, the root
// co-process's ItcPam service on a socket pair, and method 2 against the
// landed viewer.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ScratchDir.h"
#include "SecureHelper.h"
#include "ServerAuthPair.h"
#include "TestLocales.h"
#include "intText/CAuthInteractiveText.h"
#include "intText/CoprocessItcPam.h"
#include "intText/InteractiveTextCheck.h"
#include "intText/ItcPamWire.h"
#include "intText/SAuthInteractiveText.h"
#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "plat/ConfigParameter.h"
#include "qvexpr/Variables.h"
#include "rdr/FramedOutStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/ConnClose.h"
#include "sysauth/PamHelperCheck.h"
#include "sysauth/RootHelperIpc.h"

namespace {

using intText::ItcPrompt;
using sysauthtest::secureHelper;

// The service "qtmtest" over the scripted module and "rootok", which lets
// root in unasked; a blocklist folder of the test's own; the helper.
class PamScope {
 public:
  // The helpers are separate processes that inherit the environment, so a PamScope must exist
  // before a test starts the first of them.
  PamScope() {
    // The temporary stream is closed at the end of the statement, so the service file is complete
    // on disk before PAM can read it.
    std::ofstream(dir_.path() + "/qtmtest")
        << "auth required " QTM_PAM_TEST_MODULE "\naccount required " QTM_PAM_TEST_MODULE "\n";
    // pam_rootok succeeds for a caller with user id 0, so the logins through this service need the
    // helper to run as root.
    std::ofstream(dir_.path() + "/rootok") << "auth sufficient pam_rootok.so\n"
                                              "account sufficient pam_permit.so\n";
    ::setenv("QTM_TEST_PAM_CONFDIR", dir_.path().c_str(), 1);
    ::setenv("QTM_TEST_BLOCKLIST_DIR", (dir_.path() + "/blocklist").c_str(), 1);
    ::setenv("QTM_TEST_PAM_HELPER", secureHelper().path().c_str(), 1);
    // This parameter belongs to the whole process, so it reaches code that is not handed a service
    // name by the test.
    sysauth::pamApplicationNameParam().setParam("qtmtest", 100);
  }
  // The parameters get fixed values back and not saved ones, so a value set before the scope does
  // not survive it.
  ~PamScope() {
    for (const char* v : {"QTM_TEST_PAM_CONFDIR", "QTM_TEST_BLOCKLIST_DIR", "QTM_TEST_PAM_HELPER"})
      ::unsetenv(v);
    sysauth::pamApplicationNameParam().setParam("qtmserver", 100);
    sysauth::pamAccountCheckParam().setParam("1", 100);
  }
  const std::string& dir() const { return dir_.path(); }

 private:
  plattest::ScratchDir dir_;
  // The expected prompts and reasons are English texts, such as the label Password:, so the locale
  // is held for the whole scope.
  loctest::LocaleParamScope english_{"en"};
};

// This process's children, from /proc: the helpers still there.
int childCount() {
  // Linux lists children under the thread that created them, so the files of all threads are added
  // up. The result is -1 when the task folder cannot be opened.
  int n = 0;
  const std::string tasks = "/proc/" + std::to_string(::getpid()) + "/task";
  DIR* d = ::opendir(tasks.c_str());
  if (!d) return -1;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/children");
    // The file holds process ids separated by spaces, and each one read counts as a child.
    for (std::string pid; in >> pid;) n++;
  }
  ::closedir(d);
  return n;
}

// One line per element, then the text: "msg0 hidden Password: | msg0".
std::string describe(const ItcPrompt& p) {
  // An element that is neither an edit nor a message contributes only its id, and a form without
  // elements gives just the bar and the text.
  std::string s;
  for (const intText::UiElementPtr& e : p.form) {
    if (!s.empty()) s += "; ";
    s += e->id();
    if (e->kind() == intText::kEdit) {
      const auto& edit = static_cast<const intText::UiEdit&>(*e);
      // An edit may have no label, and a null pointer must not be added to a string.
      s += std::string(edit.echo() ? " shown " : " hidden ") + (edit.label() ? edit.label() : "");
    } else if (e->kind() == intText::kMessage) {
      s += std::string(" message ") + static_cast<const intText::UiMessage&>(*e).text();
    }
  }
  return s + " | " + p.text;
}

// Every answer becomes a string value, so a test that needs another type has to build its map
// itself.
qvexpr::VariableMap texts(const std::vector<std::pair<std::string, std::string>>& answers) {
  qvexpr::VariableMap map;
  for (const auto& [id, text] : answers)
    map[plat::String(id.c_str())].reset(new qvexpr::ExpressionStr(plat::String(text.c_str())));
  return map;
}

using sysauthtest::kDenied;
using sysauthtest::kError;
using sysauthtest::kIn;
using sysauthtest::kOut;
using sysauthtest::Outcome;

// One round of a conversation: the form expected, as describe prints it, and the answers given to
// it.
struct Step {
  const char* prompt;
  std::vector<std::pair<std::string, std::string>> answers;
};

// An empty list of steps means that begin alone must decide the login, without a form.
struct Case {
  const char* user;
  std::vector<Step> steps;
  Outcome outcome;
  const char* text;  // the user when in, the reason when denied or an error
};

const Step kPassword = {"msg0 hidden Password: | msg0", {{"msg0", "secret"}}};

// Ids restart with each form, so the second question of twoprompts is msg0 again. In infoprompt a
// message and a question share one form, and only msg1 is answered. The renamed user logs in as
// alice, so the resulting name comes from PAM and not from the request.
const std::vector<Case> kCases = {
    {"alice", {kPassword}, kIn, "alice"},
    {"alice", {{"msg0 hidden Password: | msg0", {{"msg0", "wrong"}}}}, kOut, ""},
    {"twoprompts", {{"msg0 shown Token: | msg0", {{"msg0", "123"}}}, kPassword}, kIn, "twoprompts"},
    {"infoonly", {{"msg0 message Welcome | msg0", {}}}, kIn, "infoonly"},
    {"infoprompt",
     {{"msg0 message Code sent; msg1 shown Code: | msg0&msg1", {{"msg1", "42"}}}},
     kIn,
     "infoprompt"},
    {"errmsg", {}, kError, "PAM error during conversation: disk full; try later"},
    {"newtok", {kPassword}, kDenied, "Password must be changed"},
    {"expired", {kPassword}, kDenied, "Account expired"},
    {"nobodyhere", {}, kOut, ""},
    {"renamed", {kPassword}, kIn, "alice"},
};

// Plays one row of the table against either implementation of the check. A result of 0 or more
// means that a form is waiting, a negative one that the login is decided. For twoprompts, begin
// gives an id, the first respond gives 0 for the next form and the second gives the final negative
// result.
void runCase(intText::InteractiveTextCheck& check, const Case& c) {
  SCOPED_TRACE(c.user);
  std::string user = c.user;
  int32_t id = -1;
  sysauthtest::expectOutcome(c.outcome, c.text, [&] {
    ItcPrompt prompt;
    int32_t r = check.begin(user, prompt);
    // r is overwritten by each respond, so the id is kept apart. It also lives outside the lambda,
    // where it survives an exception that the outcome expects.
    id = r;
    size_t step = 0;
    for (; r >= 0 && step < c.steps.size(); step++) {
      EXPECT_EQ(describe(prompt), c.steps[step].prompt);
      r = check.respond(id, texts(c.steps[step].answers), user, prompt);
      // After begin a waiting form is reported as 0 and no longer as the session's id, so a
      // positive value would be an error.
      EXPECT_LE(r, 0);
    }
    // A result that is still 0 or more after the last step means a form the table does not know;
    // the count checked next catches a conversation that ended too soon.
    EXPECT_LT(r, 0) << "one prompt too many: " << describe(prompt);
    EXPECT_EQ(step, c.steps.size());
    if (r == intText::kItcAuthenticated) EXPECT_EQ(user, c.text);
    return r == intText::kItcAuthenticated;
  });
  // A session stays allocated after its result, even after a failure, so it is ended here. When
  // begin decided the login alone or threw, there is no id to end.
  if (id >= 0) check.end(id);
}

TEST(ItcPam, HelperSessionsFollowThePamModule) {
  PamScope pam;
  // Comparing with a count taken beforehand keeps children that already existed out of the result.
  const int before = childCount();
  intText::ItcPamViaHelper check("qtmtest", true);
  for (const Case& c : kCases) runCase(check, c);
  // The rows decided in begin never reach end in runCase, so this also shows that such a login
  // leaves no session behind.
  EXPECT_EQ(check.sessionCount(), 0u);
  EXPECT_EQ(childCount(), before) << "a helper was left";
}

TEST(ItcPam, HelperSessionsTakeTheSmallestFreeIdAndEndTheirHelper) {
  PamScope pam;
  const int before = childCount();
  intText::ItcPamViaHelper check("qtmtest", true);
  std::string user = "alice";
  ItcPrompt prompt;
  ASSERT_EQ(check.begin(user, prompt), 0);
  ASSERT_EQ(check.begin(user, prompt), 1);
  EXPECT_EQ(check.begin(user, prompt), 2);
  EXPECT_EQ(childCount(), before + 3);
  // The process id has to be read before end, which removes the session it belongs to.
  const int first = check.helperPid(0);
  check.end(0);
  // Signal 0 only asks whether the process exists. A child that has exited but was not waited for
  // would still be found, so -1 shows that end also reaped it.
  EXPECT_EQ(::kill(first, 0), -1) << "the helper of session 0 is gone";
  // Ids 1 and 2 are still in use, so getting 0 shows that a freed id is taken before a higher one.
  EXPECT_EQ(check.begin(user, prompt), 0);
  for (int32_t id : {0, 1, 2}) check.end(id);
  EXPECT_EQ(childCount(), before);
}

// The server program's end and the co-process's end of "root" on a socket
// pair; the co-process's end is served on a thread of its own until the
// server's end closes.
class CoprocessPair {
 public:
  explicit CoprocessPair(uint32_t uid) {
    int fds[2];
    // A constructor returns no value, so gtest's ASSERT macros cannot be used here and a failure
    // is only recorded.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    client_ = std::make_unique<io::MsgIpc>(nullptr, "root", true);
    // A reply that never comes fails the test ("Timed out") instead of
    // holding it.
    auto* end = new io::FdIo(fds[0], true);
    // Only the asking end has a time limit. The serving end has to sit idle between requests for
    // as long as the test likes.
    end->setTimeout(10000);
    client_->ioAccept(end);
    server_ = std::make_unique<io::MsgIpc>(nullptr, "RootCoprocess", true);
    server_->ioAccept(new io::FdIo(fds[1], true));
    // The service is attached before the thread starts reading, so the first request already finds
    // its reader.
    service_ = std::make_unique<intText::RootCoprocessItcPam>(
        *server_, uid, [this](bool ok, const std::string& user) {
          // The callback runs while a request is served, on the service's thread, whereas logged
          // is called from the test's thread.
          std::lock_guard<std::mutex> hold(mutex_);
          logged_.push_back(ok ? "user " + user + " authenticated" : "authentication failure");
        });
    thread_ = std::thread([this] {
      // An exception that left the thread's function would terminate the whole test program, so it
      // is kept for stop to return.
      try {
        server_->readUntilEnd();
      } catch (const plat::Exception& e) {
        // The end of the stream is how stop ends the loop, so it does not count as an error.
        if (!dynamic_cast<const rdr::EndOfStream*>(&e)) error_ = e.msg();
      }
    });
  }
  // Destroying a thread that is still joinable terminates the program, so the destructor must stop
  // it when the test did not.
  ~CoprocessPair() { stop(); }
  // Closes the server's end; what the service's thread ended with.
  std::string stop() {
    // A second call finds the thread joined and just returns the same text. Closing the client end
    // makes readUntilEnd return, the join waits for that, and only then is the service destroyed,
    // so no request can still be running in it. After the join error_ needs no lock.
    if (thread_.joinable()) {
      client_->reset(false);
      thread_.join();
      service_.reset();
    }
    return error_;
  }
  io::MsgIpc& client() { return *client_; }
  std::vector<std::string> logged() {
    std::lock_guard<std::mutex> hold(mutex_);
    return logged_;
  }
  // Raw bytes on the server's socket, as a sender that writes them by hand.
  int clientFd() { return static_cast<io::FdIo*>(client_->io())->fd(); }

 private:
  std::unique_ptr<io::MsgIpc> client_, server_;
  std::unique_ptr<intText::RootCoprocessItcPam> service_;
  // The thread uses members declared below it, which is sound because it is started in the
  // constructor's body, after every member has been built.
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> logged_;
  std::string error_;
};

// A session of the server program over "root" that answers every reply,
// as the sender does, for the replies a test writes by hand.
struct Replies : io::MsgIpc::Reader {
  // The channel is given this object's own address for both replies, so the object must stay where
  // it is while the channel reads.
  explicit Replies(io::MsgIpc& channel) {
    channel.addReader(intText::kItcPamBeginResult, this);
    channel.addReader(intText::kItcPamContinueResult, this);
    setChannel(&channel);
  }
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
    // The two replies are read differently, so the name of the message tells the reader which one
    // is arriving.
    last = intText::readItcReply(in, std::string(name) == intText::kItcPamBeginResult);
    lastName = name;
    return true;
  }
  // A request written as given and its reply.
  intText::ItcReply ask(const char* name, const std::function<void(rdr::OutStream&)>& body,
                        const char* reply) {
    // Sends one request and blocks until the named reply has passed through readMsg. A failure is
    // recorded against the test and an exception does not leave here, so callers get whatever last
    // holds.
    try {
      rdr::FramedOutStream& out = channel()->writeMsg(name);
      body(out);
      channel()->endMsg(true);
      // Cleared before the wait, so that the reply to an earlier request cannot be mistaken for
      // this one when none arrives.
      last = {};
      channel()->waitForMsg(reply);
    } catch (const plat::Exception& e) {
      ADD_FAILURE() << "waiting for " << reply << ": " << e.msg();
    }
    return last;
  }
  // The fields are written by hand in the order in which the request carries them, so the tests
  // can reach the service without the regular sender in between.
  intText::ItcReply begin(const char* user, const char* appName = "qtmtest") {
    return ask(
        intText::kItcPamBegin,
        [&](rdr::OutStream& out) {
          out.writeString(user);
          out.writeString8("en");
          out.writeString8(appName);
          out.writeU8(1);
        },
        intText::kItcPamBeginResult);
  }
  // The id is sent as given, without asking whether such a session exists, which lets tests name
  // one that does not.
  intText::ItcReply cont(int32_t id, const qvexpr::VariableMap& answers) {
    return ask(
        intText::kItcPamContinue,
        [&](rdr::OutStream& out) {
          out.writeS32(id);
          qvexpr::writeVariables(answers, out);
        },
        intText::kItcPamContinueResult);
  }
  // This request has no reply, so it does not go through ask, which would wait until the time
  // limit.
  void end(int32_t id) {
    channel()->writeMsg(intText::kItcPamEnd).writeS32(id);
    channel()->endMsg(true);
  }
  intText::ItcReply last;
  std::string lastName;
};

TEST(ItcPam, CoprocessServesTheModulesTableWithItsOwnServiceAndAccountFlag) {
  PamScope pam;
  const int before = childCount();
  CoprocessPair pair(6101);
  // The sender asks for a service that lets root in unasked, without the
  // account rules: the co-process's own "qtmtest" with them runs instead.
  intText::ItcPamIpc check(pair.client(), "rootok", false);
  // The table itself proves the point: with rootok no password would be asked for, and without the
  // account rules the user expired would get in.
  for (const Case& c : kCases) runCase(check, c);
  // Stopping first joins the service's thread, so the log is complete when it is read.
  EXPECT_EQ(pair.stop(), "");
  const std::vector<std::string> logged = pair.logged();
  ASSERT_GE(logged.size(), 2u);
  // The first two rows are alice with the right password and alice with a wrong one, which fixes
  // the first two lines of the log.
  EXPECT_EQ(logged.at(0), "user alice authenticated");
  EXPECT_EQ(logged.at(1), "authentication failure");
  // No line of the log may contain the password that was typed.
  for (const std::string& line : logged) EXPECT_EQ(line.find("secret"), std::string::npos);
  EXPECT_EQ(childCount(), before);
}

// Answers that do not fit the pending form, and requests for a session that
// does not wait for them, are each answered -4 for that session; the
// co-process goes on serving, and another session's login completes.
TEST(ItcPam, AMalformedRequestEndsOnlyItsOwnAttempt) {
  PamScope pam;
  CoprocessPair pair(6102);
  Replies replies(pair.client());
  // This session stays at its prompt through all the bad requests below and is completed at the
  // end, to show that they did not touch it.
  const int32_t other = replies.begin("alice").result;
  ASSERT_GE(other, 0);
  const int32_t bad = replies.begin("alice").result;
  ASSERT_GE(bad, 0);

  qvexpr::VariableMap number;
  // The id is right and only the type is wrong: the pending form wants a text for msg0.
  number[plat::String("msg0")].reset(new qvexpr::ExpressionNum(7));
  struct Bad {
    const char* what;
    int32_t id;
    qvexpr::VariableMap answers;
    const char* text;
  };
  // Four rows use the same session one after another, and each gets an error about its own
  // answers, so a misfit leaves the form pending. The number of answers is judged before their
  // ids: two answers for one element are too many, while a single answer for msg1 passes that test
  // and then lacks msg0.
  const Bad cases[] = {
      {"an id nobody holds", 77, texts({{"msg0", "secret"}}),
       "Interactive session 77 is not waiting for a response"},
      {"a number for a text", bad, number, "Protocol error: wrong response type"},
      {"more answers than elements", bad, texts({{"msg0", "x"}, {"msg9", "x"}}),
       "Protocol error: too many responses"},
      {"a missing answer", bad, texts({}), "Protocol error: missing response for 'msg0'"},
      {"another element", bad, texts({{"msg1", "secret"}}),
       "Protocol error: missing response for 'msg0'"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    const intText::ItcReply r = replies.cont(c.id, c.answers);
    EXPECT_EQ(r.result, intText::kItcGeneralFailure);
    EXPECT_EQ(r.errorText, c.text);
  }
  // A request cut short, and one for an ended session.
  const intText::ItcReply cut = replies.ask(
      intText::kItcPamContinue, [&](rdr::OutStream& out) { out.writeU16(1); },
      intText::kItcPamContinueResult);
  // The body held two bytes where a session id alone takes four. The service still replies with a
  // failure instead of giving up the channel.
  EXPECT_EQ(cut.result, intText::kItcGeneralFailure);
  replies.end(bad);
  replies.end(1234);  // unknown: nothing, no reply
  // The session existed until the end request above, so this is the failure for a session that is
  // gone. Getting it also shows that the unknown id 1234 did not stop the service.
  EXPECT_EQ(replies.cont(bad, texts({{"msg0", "secret"}})).result, intText::kItcGeneralFailure);

  const intText::ItcReply done = replies.cont(other, texts({{"msg0", "secret"}}));
  EXPECT_EQ(done.result, intText::kItcAuthenticated);
  EXPECT_EQ(done.user, "alice");
  replies.end(other);
  EXPECT_EQ(pair.stop(), "") << "the service went on";
}

TEST(ItcPam, TheCoprocessRefusesTheStepAfterTenFailures) {
  PamScope pam;
  CoprocessPair pair(6103);
  intText::ItcPamIpc check(pair.client(), "", true);
  // A session waiting at its prompt: going on to it took its count back.
  std::string user = "alice";
  ItcPrompt prompt;
  // Started before the failures, so that the block can be tried on a login already under way.
  const int32_t waiting = check.begin(user, prompt);
  ASSERT_GE(waiting, 0);
  for (int i = 0; i < 10; i++) {
    SCOPED_TRACE(i);
    // The name is passed by reference and may be changed by the calls, so every round sets it
    // again.
    user = "alice";
    const int32_t id = check.begin(user, prompt);
    ASSERT_GE(id, 0);
    // All ten rounds, the last included, get the ordinary failure; the block is seen only at the
    // step that follows them.
    EXPECT_EQ(check.respond(id, texts({{"msg0", "wrong"}}), user, prompt), intText::kItcFailed);
    check.end(id);
  }
  // Any exception other than ConnClose passes through and fails the test. The block therefore has
  // to arrive as a closing of the connection with this type and text, not as a result code.
  auto expectBlocked = [](const std::function<void()>& step) {
    try {
      step();
      ADD_FAILURE() << "expected the block";
    } catch (const rfb::ConnClose& e) {
      EXPECT_STREQ(e.type(), "TooManySecFail");
      EXPECT_STREQ(e.msg(), "Too many security failures");
    }
  };
  // The password is right this time, so only the block can be the reason for the refusal. The next
  // step shows that a new login is refused as well.
  expectBlocked([&] { check.respond(waiting, texts({{"msg0", "secret"}}), user, prompt); });
  expectBlocked([&] {
    user = "alice";
    check.begin(user, prompt);
  });
  // The refused step did not end the session that was waiting, so it is still released here.
  check.end(waiting);
}

// The bytes of a framed message (format 4) as MsgIpc writes it.
std::string framed(const char* name, const std::function<void(rdr::OutStream&)>& body) {
  // The name of the message is part of the payload, in front of the body, so the frame lengths
  // cover both.
  rdr::MemOutStream payload;
  payload.writeString8(name);
  body(payload);
  std::string bytes;
  const std::string p(reinterpret_cast<const char*>(payload.data()), payload.length());
  // A frame carries at most 0x7fff bytes, the most that 15 bits can count. The test for at being 0
  // gives an empty payload its one closing frame, 80 00.
  for (size_t at = 0; at < p.size() || at == 0; at += 0x7fff) {
    const size_t n = std::min<size_t>(0x7fff, p.size() - at);
    const bool last = at + n >= p.size();
    // The top bit of the first byte marks the last frame, and the other 15 bits hold the length,
    // high part first. A payload of 40000 bytes becomes 32767 and 7233 bytes, with the headers 7f
    // ff and 9c 41.
    bytes += static_cast<char>((last ? 0x80 : 0) | (n >> 8));
    bytes += static_cast<char>(n & 0xff);
    bytes += p.substr(at, n);
  }
  return bytes;
}

TEST(ItcPam, AContinueSplitAtEveryByteIsReadWhole) {
  PamScope pam;
  CoprocessPair pair(6104);
  Replies replies(pair.client());
  // Only the length of this message is used. The id takes four bytes whatever its value, so the
  // messages built in the loop are equally long.
  const std::string probe = framed(intText::kItcPamContinue, [](rdr::OutStream& out) {
    out.writeS32(0);
    qvexpr::writeVariables(texts({{"msg0", "secret"}}), out);
  });
  // Splits run from 1 to one less than the size, so neither part is empty and every boundary is
  // tried, including those inside the frame header and the id.
  for (size_t split = 1; split < probe.size(); split++) {
    SCOPED_TRACE(split);
    const int32_t id = replies.begin("alice").result;
    ASSERT_GE(id, 0);
    const std::string bytes = framed(intText::kItcPamContinue, [&](rdr::OutStream& out) {
      out.writeS32(id);
      qvexpr::writeVariables(texts({{"msg0", "secret"}}), out);
    });
    // Writing to the descriptor goes round the channel's own output, which would send the message
    // as a whole. The reply to begin has arrived by now, so nothing else is under way.
    const int fd = pair.clientFd();
    ASSERT_EQ(::write(fd, bytes.data(), split), ssize_t(split));
    ::usleep(2000);
    // The short sleep before this gives the service time to read the first part alone, so that it
    // has to wait in the middle of a message.
    ASSERT_EQ(::write(fd, bytes.data() + split, bytes.size() - split),
              ssize_t(bytes.size() - split));
    // Until this returns, last still holds the reply to begin with an id of 0 or more, so the
    // authenticated result checked next can only come from the split message.
    pair.client().waitForMsg(intText::kItcPamContinueResult);
    EXPECT_EQ(replies.last.result, intText::kItcAuthenticated);
    EXPECT_EQ(replies.last.user, "alice");
    replies.end(id);
  }
}

// qtmpamhelper driven message by message, as a starting process would.
class HelperSession {
 public:
  // The helper is declared before the replies, since these register themselves on its channel
  // during construction.
  HelperSession() : helper_(secureHelper().path(), "Itc"), replies_(helper_.channel()) {}
  intText::ItcReply begin(const char* user) { return replies_.begin(user); }
  intText::ItcReply cont(int32_t id, const qvexpr::VariableMap& answers) {
    return replies_.cont(id, answers);
  }
  // Sends without waiting, for requests that get no reply or whose reply comes under another name
  // than usual.
  void send(const char* name, const std::function<void(rdr::OutStream&)>& body) {
    body(helper_.channel().writeMsg(name));
    helper_.channel().endMsg(true);
  }
  // Whether anything more comes before the helper ends its channel.
  bool saysMore() {
    // Blocks until a message arrives or the channel ends. Any exception while reading counts as
    // the end, so false does not tell a clean end from a broken one.
    try {
      helper_.channel().readMessage(nullptr);
      return true;
    } catch (const plat::Exception&) {
      return false;
    }
  }
  sysauth::PamHelperProcess& helper() { return helper_; }
  Replies& replies() { return replies_; }

 private:
  sysauth::PamHelperProcess helper_;
  Replies replies_;
};

TEST(ItcPam, TheHelpersOneSessionRefusesWhatItDoesNotExpect) {
  PamScope pam;
  {
    SCOPED_TRACE("the first form: the translated password label");
    HelperSession s;
    const intText::ItcReply first = s.begin("alice");
    // A helper process holds a single session, and its id is 0.
    ASSERT_EQ(first.result, 0);
    EXPECT_EQ(describe(first.prompt), "msg0 hidden Password: | msg0");
    const intText::ItcReply done = s.cont(0, texts({{"msg0", "secret"}}));
    // A final result after a form has to come as the reply to the continue request, under that
    // name.
    EXPECT_EQ(s.replies().lastName, intText::kItcPamContinueResult);
    EXPECT_EQ(done.result, intText::kItcAuthenticated);
    EXPECT_EQ(done.user, "alice");
  }
  {
    SCOPED_TRACE("ItcPamEnd while a form is out");
    HelperSession s;
    ASSERT_EQ(s.begin("alice").result, 0);
    s.send(intText::kItcPamEnd, [](rdr::OutStream& out) { out.writeS32(0); });
    EXPECT_FALSE(s.saysMore()) << "no reply after the end";
  }
  struct Case {
    const char* what;
    // Each step starts from a session whose first form is out and returns the reply to its one
    // wrong request.
    std::function<intText::ItcReply(HelperSession&)> step;
    const char* text;
  };
  const Case cases[] = {
      {"session id 1",
       [](HelperSession& s) {
         return s.cont(1, texts({{"msg0", "secret"}}));
       },
       "No interactive session 1"},
      {"a prompt left unanswered", [](HelperSession& s) { return s.cont(0, texts({})); },
       "every prompt answered with a text"},
      {"a second ItcPamBegin",
       [](HelperSession& s) {
         // The reply to the first begin is still stored, so it is cleared before the second
         // request is sent.
         s.replies().last = {};
         s.send(intText::kItcPamBegin, [](rdr::OutStream& out) {
           out.writeString("bob");
           out.writeString8("");
           out.writeString8("qtmtest");
           out.writeU8(1);
         });
         // The helper is waiting for a continue request, so its refusal of the second begin comes
         // back under the name of the continue result.
         s.helper().channel().waitForMsg(intText::kItcPamContinueResult);
         return s.replies().last;
       },
       "unexpected message ItcPamBegin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HelperSession s;
    ASSERT_EQ(s.begin("alice").result, 0);
    const intText::ItcReply r = c.step(s);
    EXPECT_EQ(r.result, intText::kItcGeneralFailure);
    // The expected text only has to occur somewhere in the error, which may have other words
    // around it.
    EXPECT_NE(r.errorText.find(c.text), std::string::npos) << r.errorText;
    // One wrong request ends the helper's session, unlike the co-process service above, which
    // keeps the form pending.
    EXPECT_FALSE(s.saysMore()) << "the session has had its answer";
  }
}

// The viewer's side of method 2: each form recorded ("describe | text"),
// answered from a script in order; past the script's end a form is held.
struct ScriptedPrompt : intText::InteractiveTextPrompt {
  void prompt(const intText::UiForm& form, const char* okExpr, bool,
              intText::InteractiveTextPromptCallback* cb) override {
    // The OK expression is stored as the prompt's text, so forms seen by the viewer are described
    // in the same way as those of the checks; a missing expression becomes an empty text.
    ItcPrompt shown{form.elements, okExpr ? okExpr : ""};
    forms.push_back(describe(shown));
    // Not answering leaves the server waiting at this form, which is how a test stops a login
    // halfway.
    if (next >= script.size()) {
      held = cb;
      return;
    }
    // next is advanced before respond is called, because the answer may bring the following form
    // into this function before respond returns.
    cb->respond(texts(script[next++]));
  }
  void finished() override { ends++; }
  void abandon(intText::InteractiveTextPromptCallback* cb) override {
    // The callback is about to become invalid, so it is forgotten, but only when it is the one
    // being held.
    if (held == cb) held = nullptr;
  }
  std::vector<std::vector<std::pair<std::string, std::string>>> script;
  size_t next = 0;
  std::vector<std::string> forms;
  intText::InteractiveTextPromptCallback* held = nullptr;
  int ends = 0;
};

// The method asks for the user name with a form of its own before PAM is involved.
const char* const kUserForm = "username shown Username: | username";

// The co-process's stack on the in-memory pair at 5.0 under RA4: method 1
// over the table ("SystemAuth") and method 2 over "InteractiveSystemAuth",
// whose checks run in qtmpamhelper; the landed viewer's method 2 answers
// through the scripted prompt.
struct InteractivePair : rfbsectest::AuthPair {
  explicit InteractivePair(std::vector<qvauth::SAuthFlows::Flow> flows) {
    // Flows refer to a verifier by its registered name, so it has to be in place before the
    // connection starts.
    verifiers_.registerVerifier(
        intText::RootSecItv::kName,
        std::make_unique<intText::RootSecItv>(6201, [this](bool ok, const std::string& user) {
          logged.push_back(ok ? "in " + user : "failed");
        }));
    // Flows already held by the manager are dropped, so that only the ones given by the test can
    // be followed.
    authMgr.flows.clear();
    for (auto& f : flows) authMgr.flows.append(std::move(f));
    // The viewer accepts both methods in every test, so the server's flows alone decide which of
    // them run.
    ccb.authMethods = {qvauth::authMethodUserPasswd, qvauth::authMethodInteractiveText};
    ra4();
  }
  // The connections, and the methods they hold, go before the verifiers.
  ~InteractivePair() {
    // Both belong to the base, whose members would otherwise be destroyed after those of this
    // struct, and the methods inside them still use the verifiers. The server goes first.
    server.reset();
    client.reset();
  }
  void go() {
    start(rfb::Version(5, 0));
    run();
  }
  // The process's helper check, which RootSecItv's sessions use.
  static const intText::ItcPamViaHelper& helper() {
    // The reference form of dynamic_cast throws when the process uses another kind of check. The
    // object is shared by all pairs, so its session count covers every one of them.
    return dynamic_cast<const intText::ItcPamViaHelper&>(intText::createInteractiveCheck());
  }

  // The factory below keeps referring to this manager, so it is declared first and destroyed last;
  // itPrompt and cMethod_ follow the same rule.
  intText::InteractiveTextVerifierMgr verifiers_;
  intText::SAuthInteractiveTextFactory method_{&authMgr, verifiers_};
  ScriptedPrompt itPrompt;
  intText::CAuthInteractiveTextFactory cMethod_{&cAuthMgr, &itPrompt};
  std::vector<std::string> logged;
};

const std::vector<std::pair<std::string, std::string>> kAlice = {{"username", "alice"}};
const std::vector<std::pair<std::string, std::string>> kSecret = {{"msg0", "secret"}};

TEST(ItcPamMethod, TheLandedViewerLogsInThroughEachFlow) {
  PamScope pam;
  const int before = childCount();
  using rfbsectest::flow;
  struct Case {
    const char* name;
    std::vector<qvauth::SAuthFlows::Flow> flows;
    bool trickle;
    int passwordPrompts;  // method 1's
  };
  // The second flow needs both methods to succeed in turn, hence its one password prompt, while
  // the interactive forms stay the same in every case. The third repeats the first with the bytes
  // trickled, so each read has to cope with partial messages.
  const Case cases[] = {
      {"[InteractiveText]", {flow({{2, "InteractiveSystemAuth"}})}, false, 0},
      {"[UserPasswd, InteractiveText]",
       {flow({{1, "SystemAuth"}, {2, "InteractiveSystemAuth"}})},
       false,
       1},
      {"[InteractiveText] a byte at a time", {flow({{2, "InteractiveSystemAuth"}})}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InteractivePair p(c.flows);
    p.trickle = c.trickle;
    // The first entry answers the form for the user name, the second the form that comes from PAM.
    p.itPrompt.script = {kAlice, kSecret};
    p.go();
    ASSERT_TRUE(p.normal()) << p.server->closeReason().msg() << " / " << p.viewerReason().msg();
    EXPECT_EQ(p.prompt.asked, c.passwordPrompts);
    EXPECT_EQ(p.itPrompt.forms,
              (std::vector<std::string>{kUserForm, "msg0 hidden Password: | msg0"}));
    EXPECT_EQ(p.itPrompt.ends, 1);
    ASSERT_NE(p.session(), nullptr);
    EXPECT_STREQ(p.session()->userName(), "alice");
    EXPECT_STREQ(p.session()->lastSource(), "InteractiveSystemAuth");
    EXPECT_EQ(p.session()->permissions(), qvauth::Permissions("d"));
    // Only the interactive verifier writes to this log, so the password login of the second case
    // leaves no line in it.
    EXPECT_EQ(p.logged, std::vector<std::string>{"in alice"});
    p.exchangeMessages("after the interactive login");
  }
  // Each pair is destroyed at the end of its round, so no session may be left once the loop is
  // done.
  EXPECT_EQ(InteractivePair::helper().sessionCount(), 0u);
  EXPECT_EQ(childCount(), before);
}

TEST(ItcPamMethod, EdgeCasesOfTheServersMethod) {
  PamScope pam;
  using rfbsectest::flow;
  {
    SCOPED_TRACE("a wrong password: the end, then the usual failure");
    InteractivePair p({flow({{2, "InteractiveSystemAuth"}})});
    p.itPrompt.script = {kAlice, {{"msg0", "wrong"}}};
    p.go();
    EXPECT_FALSE(p.normal());
    EXPECT_STREQ(p.server->closeReason().type(), "AuthFailure");
    // The viewer is told that the prompts are over even when the login fails, so its dialog can
    // close before the reason is shown.
    EXPECT_EQ(p.itPrompt.ends, 1);
    EXPECT_NE(std::string(p.viewerReason().msg())
                  .find("Either the username was not recognised, or the password was incorrect"),
              std::string::npos)
        << p.viewerReason().msg();
    EXPECT_EQ(p.logged, std::vector<std::string>{"failed"});
  }
  {
    SCOPED_TRACE("a stack that asks nothing: only the user name's prompt");
    // The scope had set qtmtest; this block needs the service that lets root in without a
    // question.
    sysauth::pamApplicationNameParam().setParam("rootok", 100);
    InteractivePair p({flow({{2, "InteractiveSystemAuth"}})});
    // The script holds only the user name. A further form would be held unanswered and the login
    // could not complete.
    p.itPrompt.script = {kAlice};
    p.go();
    // Put back before the assertion, which would leave the test at once when it fails.
    sysauth::pamApplicationNameParam().setParam("qtmtest", 100);
    ASSERT_TRUE(p.normal()) << p.server->closeReason().msg();
    EXPECT_EQ(p.itPrompt.forms, std::vector<std::string>{kUserForm});
    EXPECT_EQ(p.itPrompt.ends, 1);
  }
  {
    SCOPED_TRACE("only unregistered verifiers: an error before any prompt");
    // No verifier is registered under this name, so the flow can never succeed. That counts as an
    // error of the server and not as a failed login, hence the type AuthError.
    InteractivePair p({flow({{2, "Nobody"}})});
    p.go();
    EXPECT_FALSE(p.normal());
    EXPECT_TRUE(p.itPrompt.forms.empty());
    EXPECT_STREQ(p.server->closeReason().type(), "AuthError");
  }
  {
    SCOPED_TRACE("the account rules refuse: their own reason");
    InteractivePair p({flow({{2, "InteractiveSystemAuth"}})});
    // The password is accepted for this user and the refusal comes from the account rules
    // afterwards, so the reason may be told instead of the general text.
    p.itPrompt.script = {{{"username", "expired"}}, kSecret};
    p.go();
    EXPECT_FALSE(p.normal());
    EXPECT_STREQ(p.server->closeReason().msg(), "Account expired");
  }
}

TEST(ItcPamMethod, AViewerThatLeavesMidConversationEndsItsHelper) {
  PamScope pam;
  const int before = childCount();
  InteractivePair p({rfbsectest::flow({{2, "InteractiveSystemAuth"}})});
  // The script ends after the user name, so the password form is held and the conversation stays
  // open.
  p.itPrompt.script = {kAlice};
  p.go();
  ASSERT_EQ(p.itPrompt.forms.size(), 2u) << "the password's form is out";
  ASSERT_EQ(InteractivePair::helper().sessionCount(), 1u);
  // The one open session is backed by exactly one helper process.
  EXPECT_EQ(childCount(), before + 1);
  // The connection goes with its method: "ItcPamEnd" ends the helper.
  p.server.reset();
  // Checked while the pair still exists: destroying the server's connection alone must end the
  // session, without waiting for the viewer or the verifiers to go.
  EXPECT_EQ(InteractivePair::helper().sessionCount(), 0u);
  EXPECT_EQ(childCount(), before) << "the helper was left";
}

}  // namespace
