/*
 * Runs the client side of authentication method 2 against prepared server bytes, with a prompt
 * object in the user's place. ServerBytes builds the stream, Exchange feeds it to the method, and
 * each form that is read reaches AnsweringPrompt, which either responds from its queue within the
 * same call or keeps the callback as an open prompt. Replies collect in the exchange's sent list,
 * the method choice first and then the answers as type 24. Answers therefore have to be queued
 * before run(), and a test that wants an open prompt leaves the queue empty.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AuthServerRole.h"
#include "IntTextFixtures.h"
#include "MethodExchange.h"
#include "TrickleInStream.h"
#include "intText/CAuthInteractiveText.h"
#include "plat/Exception.h"
#include "qvauth/AuthOffers.h"
#include "qvauth/CAuthProto.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

using inttexttest::describe;
using inttexttest::num;
using inttexttest::str;
using inttexttest::vars;
using qvauthtest::Answer;
using qvauthtest::Prompt;
using qvauthtest::PromptElement;

// The server's messages as one byte stream: u16 type, then the body.
class ServerBytes {
 public:
  // Writes the type and returns the same stream for the body, so the caller has to write that body
  // before starting another message. Type 6 carries the offer and the completion, type 24 the
  // prompts and their finish.
  rdr::OutStream& msg(int type) {
    out_.writeU16(static_cast<uint16_t>(type));
    return out_;
  }
  // Returns the object, as the other builders do, so the order of a chain is the order of the
  // messages on the stream.
  ServerBytes& offer(std::vector<uint32_t> methods) {
    qvauth::AuthOffers offers;
    for (uint32_t m : methods) offers.add(m, {});
    qvauthtest::writeAuthRequest(msg(6), offers);
    return *this;
  }
  ServerBytes& prompt(const Prompt& p) {
    qvauthtest::writePrompt(msg(24), p);
    return *this;
  }
  ServerBytes& finished() {
    qvauthtest::writePromptsFinished(msg(24));
    return *this;
  }
  ServerBytes& complete() {
    qvauthtest::writeAuthComplete(msg(6));
    return *this;
  }
  // Returns a copy, so the bytes do not depend on the builder or on later writes to it.
  std::vector<uint8_t> bytes() const { return {out_.data(), out_.data() + out_.length()}; }

 private:
  rdr::MemOutStream out_;
};

// Answers each prompt at once with the next prepared answers and records
// what it was shown.
class AnsweringPrompt : public intText::InteractiveTextPrompt {
 public:
  void prompt(const intText::UiForm& form, const char* okExpr, bool clearPrevious,
              intText::InteractiveTextPromptCallback* cb) override {
    shown.push_back(describe(form.elements));
    // A null okExpr is recorded as "(absent)", which keeps it apart from an empty string.
    okExprs.push_back(okExpr ? okExpr : "(absent)");
    clears.push_back(clearPrevious);
    // With nothing queued the prompt stays open: the callback is kept so that a test can respond
    // later or check that it was withdrawn.
    if (answers.empty()) {
      pending = cb;
      return;
    }
    // The answers are copied and taken off the queue before respond(), so a further prompt made
    // from within that call would find the next set and not this one again.
    qvexpr::VariableMap a = answers.front();
    answers.pop_front();
    cb->respond(a);
  }
  void finished() override { finishedCalls++; }
  void abandon(intText::InteractiveTextPromptCallback* cb) override {
    // Another callback's withdrawal leaves the open prompt alone, though the call is still
    // counted.
    if (pending == cb) pending = nullptr;
    abandoned++;
  }

  std::deque<qvexpr::VariableMap> answers;
  std::vector<std::string> shown;
  std::vector<std::string> okExprs;
  std::vector<bool> clears;
  intText::InteractiveTextPromptCallback* pending = nullptr;
  int finishedCalls = 0;
  int abandoned = 0;
};

using qvauthtest::Sent;

// The exchange with method 2 on the client's list and its factory.
class Exchange : public qvauthtest::MethodExchange {
 public:
  Exchange(const std::vector<uint8_t>& bytes, size_t available, const rdr::TrickleOptions& o)
      : MethodExchange(bytes, available, o, {1, 2}) {}
  // All of the server's bytes, and nothing after them.
  explicit Exchange(const std::vector<uint8_t>& bytes)
      : Exchange(bytes, bytes.size(), inttexttest::heldBack()) {
    // Feeding from the end adds no bytes but lets the stream reach its end. Without it run() would
    // report that it is still waiting, as it does in the split test even when the whole stream was
    // available from the start.
    feed(bytes, bytes.size());
  }

  AnsweringPrompt prompt;

 private:
  // Declared after prompt, whose address it takes, so it is destroyed while prompt still exists.
  intText::CAuthInteractiveTextFactory factory_{&factories(), &prompt};
};

// Decodes one sent message as answers. The atEnd() check catches surplus bytes after the last
// answer, which the decoded value alone would not show.
qvauthtest::Answers answersIn(const Sent& s) {
  EXPECT_EQ(s.type, 24);
  rdr::MemInStream in(s.body.data(), static_cast<int32_t>(s.body.size()));
  qvauthtest::Answers a = qvauthtest::readAnswers(in);
  EXPECT_TRUE(in.atEnd());
  return a;
}

Prompt firstPrompt() {
  return {{PromptElement::message("hello", "Welcome"), PromptElement::edit("user", "User", true),
           PromptElement::edit("pw", "Password", false)},
          "!(pw='')",
          0};
}

// Differs from firstPrompt() in what the prompt object receives: the empty expression arrives as
// null, recorded as "(absent)", and the final 2 arrives as clearPrevious true, where the 0 there
// gives false.
Prompt secondPrompt() {
  return {{PromptElement::list("device", "Device", {"phone", "token"}, 0),
           PromptElement::check("remember", "Remember", false)},
          "",
          2};
}

// Two exchanges, the finishing byte and the server's next request, cut in
// two at every byte and then delivered a byte at a time: each exchange is
// answered once, against its own form, and everything arrives.
TEST(CAuthInteractiveText, TwoExchangesSplitAtEveryByteAllArrive) {
  const Prompt p1 = firstPrompt(), p2 = secondPrompt();
  ServerBytes server;
  server.offer({2}).prompt(p1).prompt(p2).finished().complete();
  const std::vector<uint8_t> bytes = server.bytes();

  // A failed ASSERT in here leaves just this lambda, so the loop over the splits goes on. Three
  // messages are expected: the choice of type 7 and one set of answers for each prompt.
  auto check = [&](Exchange& x) {
    ASSERT_TRUE(x.failures.empty()) << x.failures[0];
    EXPECT_EQ(x.prompt.shown,
              (std::vector<std::string>{describe(p1.elements), describe(p2.elements)}));
    EXPECT_EQ(x.prompt.okExprs, (std::vector<std::string>{"!(pw='')", "(absent)"}));
    EXPECT_EQ(x.prompt.clears, (std::vector<bool>{false, true}));
    EXPECT_EQ(x.prompt.finishedCalls, 1);
    EXPECT_EQ(x.done, 1);
    ASSERT_EQ(x.sent.size(), 3u);
    EXPECT_EQ(x.sent[0].type, 7);
    EXPECT_EQ(answersIn(x.sent[1]), (qvauthtest::Answers{{"pw", Answer::string("s3cret")},
                                                         {"user", Answer::string("alice")}}));
    EXPECT_EQ(answersIn(x.sent[2]), (qvauthtest::Answers{{"device", Answer::number(1)},
                                                         {"remember", Answer::boolean(true)}}));
  };
  auto prepare = [](Exchange& x) {
    x.prompt.answers = {vars({{"user", str("alice")}, {"pw", str("s3cret")}}),
                        vars({{"device", num(1)}, {"remember", inttexttest::boolean(true)}})};
  };

  // Both ends are included: split 0 starts with no bytes at all, and split bytes.size() starts
  // with all of them.
  for (size_t split = 0; split <= bytes.size(); split++) {
    SCOPED_TRACE(split);
    Exchange x(bytes, split, inttexttest::heldBack());
    prepare(x);
    EXPECT_FALSE(x.run());  // it cannot tell the end before the rest
    x.feed(bytes, split);
    ASSERT_TRUE(x.run());
    check(x);
  }

  rdr::TrickleOptions o = inttexttest::byteAtATime();
  o.blockAtEnd = true;
  Exchange x(bytes, 0, o);
  x.feed(bytes, 0);
  prepare(x);
  // Starts at 1 to count the final call, the one that returns true and ends the loop. With at
  // least one blocked call for each of N bytes the total is N + 1 or more, which the comparison
  // below requires.
  int calls = 1;
  while (!x.run()) calls++;
  EXPECT_GT(calls, static_cast<int>(bytes.size()));
  check(x);
}

TEST(CAuthInteractiveText, FinishingAtOnceCompletesWithoutAPromptAndStaysOnOffer) {
  ServerBytes server;
  server.offer({2}).finished();
  Exchange x(server.bytes());
  x.run();
  EXPECT_TRUE(x.prompt.shown.empty());
  EXPECT_EQ(x.prompt.finishedCalls, 1);
  // Type 6 shows that the method has handed control back and the client awaits the next
  // authentication request.
  EXPECT_EQ(x.impl().expectedMsgType(), 6);
  EXPECT_TRUE(x.impl().authMethods().contains(2));
}

TEST(CAuthInteractiveText, EmptyFormIsAnsweredWithACountOfZero) {
  ServerBytes server;
  server.offer({2}).prompt({{}, "", 0});
  Exchange x(server.bytes());
  // This queues one empty set of answers. An empty queue would leave the prompt open, and sent
  // would hold the choice alone.
  x.prompt.answers = {{}};
  x.run();
  ASSERT_EQ(x.sent.size(), 2u);
  EXPECT_EQ(x.sent[1].body, (std::vector<uint8_t>{0, 0}));
}

TEST(CAuthInteractiveText, MessageWhilePromptingIsRefused) {
  ServerBytes server;
  // No answers are queued, so the first prompt is still open when the finishing message is read.
  // The error comes from that state, not from the message's content, and it leaves the prompt
  // pending.
  server.offer({2}).prompt(firstPrompt()).finished();
  Exchange x(server.bytes());
  try {
    x.run();
    ADD_FAILURE() << "no error";
  } catch (const plat::ProtocolError& e) {
    EXPECT_STREQ(e.msg(), "Protocol error: unexpected auth msg");
  }
  EXPECT_NE(x.prompt.pending, nullptr);
  EXPECT_EQ(x.sent.size(), 1u);  // the choice only
}

// The method, going away with a prompt open, withdraws itself from the
// prompt, so a late answer cannot reach it.
TEST(CAuthInteractiveText, MethodGoingAwayWithdrawsItsOpenPrompt) {
  // Just enough of a connection to construct the method directly. Exchange is not used here
  // because the test has to decide when the method is destroyed.
  struct Conn : qvauth::CConn {
    explicit Conn(rdr::InStream& in) : in_(in) {}
    rdr::InStream& getInStream() override { return in_; }
    rdr::OutStream& startMsg(int) override { return out_; }
    void endMsg(bool) override {}
    void authDone(bool) override {}
    void error(const plat::Exception&) override {}
    const plat::MBuf& sessionId() override { return id_; }
    rdr::InStream& in_;
    rdr::MemOutStream out_;
    plat::MBuf id_;
  };
  AnsweringPrompt prompt;
  rdr::MemOutStream body;
  // Only the body is written, without the u16 type, because processMsg() is called here as if the
  // type had already been read.
  qvauthtest::writePrompt(body, firstPrompt());
  rdr::MemInStream in(body.data(), body.length());
  Conn conn(in);
  {
    // The prompt is declared outside this block and outlives the method, whose destruction at the
    // closing brace has to call abandon() on it.
    intText::CAuthInteractiveText method(conn, &prompt);
    EXPECT_TRUE(method.processMsg());
    EXPECT_EQ(method.state(), intText::CAuthInteractiveText::PROMPTING);
    EXPECT_NE(prompt.pending, nullptr);
  }
  EXPECT_EQ(prompt.abandoned, 1);
  EXPECT_EQ(prompt.pending, nullptr);
}

// Answers that do not fit the form are an internal error: the session
// module checks them before they get here.
TEST(CAuthInteractiveTextDeathTest, MisfitAnswersEndTheProcess) {
  ServerBytes server;
  server.offer({2}).prompt(firstPrompt());
  Exchange x(server.bytes());
  x.run();
  ASSERT_NE(x.prompt.pending, nullptr);
  // The answers lack 'pw' and also have nothing for the message 'hello', yet the error names 'pw':
  // a message needs no answer, an edit does. The statement runs in a child process, so the test
  // itself goes on.
  EXPECT_DEATH(x.prompt.pending->respond(vars({{"user", str("alice")}})),
               "Invalid responses: Protocol error: missing response for 'pw'");
}

}  // namespace
