/*
 * Drives channels end to end against a headless engine: outgoing calls are read back from the
 * engine's list of sent messages, incoming ones are delivered to it and their replies decoded. The
 * tests pin the exact bytes, the difference between an empty reply, a null result and an error,
 * and what happens when a channel, window or engine goes early. Secret handlers are checked by
 * watching freed memory. The last tests swap in a wrapper that records the order in which channels
 * are deleted, then send calls through the helper in both directions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FreedSecretWatch.h"
#include "HeadlessEngine.h"
#include "LogCapture.h"
#include "plat/Exception.h"
#include "zitherWrapper/CallbackChannelImpl.h"
#include "zitherWrapper/UiChannelHelper.h"
#include "zitherWrapper/ZitherWrapperImpl.h"

namespace ztw::test {
namespace {

using V = DataTypesVariant;

// Window 0 is the headless engine, passed twice because it serves as both messenger and texture
// registry.
class ChannelTest : public testing::Test {
 protected:
  // Declared before the wrapper, so it is destroyed after it and the wrapper's pointers hold until
  // the end.
  HeadlessEngine engine;
  ZitherWrapperImpl wrapper{&engine, &engine};
};

TEST_F(ChannelTest, InvokeSendsTheMethodCallOnTheChannel) {
  // Taken through inst() rather than the fixture's member, which also shows that the wrapper has
  // installed itself.
  auto ch = ZitherWrapper::inst().makeCallableChannel(plat::String("com.x/ch"), 0);
  ch->invoke("setValue", V(int32_t(7)));
  ch->invoke("noArgs", V());
  ASSERT_EQ(engine.sent().size(), 2u);
  EXPECT_EQ(engine.sent()[0].channel, "com.x/ch");
  // The name comes first with its length, 08 for the eight letters of setValue. The argument
  // follows, its 7 written lowest byte first as 07000000.
  EXPECT_EQ(toHex(engine.sent()[0].bytes), "070873657456616c75650307000000");
  // A call without arguments still carries a null value, the closing 00, so the receiver can
  // always read two values.
  EXPECT_EQ(toHex(engine.sent()[1].bytes), "07066e6f4172677300");
}

TEST_F(ChannelTest, CallsReachTheirHandlerAndGetItsResult) {
  auto ch = wrapper.makeCallbackChannel(plat::String("com.x/cb"), 0);
  ch->addHandler("double", [](const V& a) { return V(a.getInt32() * 2); });
  ch->addHandler("nothing", [](const V&) { return V(); });

  HeadlessEngine::Delivery d = engine.call("com.x/cb", "double", V(int32_t(21)));
  EXPECT_EQ(d.replies, 1);
  // The leading 00 marks success; the result follows, 21 doubled to 42, which is 2a in hex.
  EXPECT_EQ(toHex(d.reply), "00032a000000");
  // A handler that returns nothing still answers with success and a null. That differs from the
  // empty reply, which means nobody handled the call.
  EXPECT_EQ(toHex(engine.call("com.x/cb", "nothing", V()).reply), "0000");
}

TEST_F(ChannelTest, ALaterHandlerReplacesTheEarlierOne) {
  auto ch = wrapper.makeCallbackChannel(plat::String("cb"), 0);
  ch->addHandler("m", [](const V&) { return V(int32_t(1)); });
  ch->addHandler("m", [](const V&) { return V(int32_t(2)); });
  EXPECT_EQ(decodeReply(engine.call("cb", "m", V()).reply).result.getInt32(), 2);
}

// A deferred handler answers once, whenever it likes; one that lets its
// reply go unanswered gives the empty reply, one that throws first the
// error reply.
TEST_F(ChannelTest, ADeferredHandlerAnswersLaterAndOnce) {
  // Built directly on its own link to the engine, not through the fixture's wrapper.
  CallbackChannelImpl ch(plat::String("cb"),
                         std::make_shared<EngineLink>(EngineLink{&engine, &engine}));
  std::vector<DeferredReply> kept;
  // Storing the reply keeps the call open after the handler has returned; the test answers it
  // later by hand.
  ch.addDeferredHandler("later", [&kept](const V&, DeferredReply r) { kept.push_back(r); });
  ch.addDeferredHandler("dropped", [](const V&, DeferredReply) {});
  ch.addDeferredHandler("throws",
                        [](const V&, DeferredReply) { throw plat::Exception("no panel"); });
  ch.addDeferredHandler("answersThenThrows", [](const V&, DeferredReply r) {
    r.success(V(int32_t(1)));
    throw plat::Exception("after the answer");
  });
  auto first = engine.callKept("cb", "later", V());
  auto second = engine.callKept("cb", "later", V());
  // The call has come back to the caller, yet no reply has been sent while the stored copy lives.
  EXPECT_FALSE(first->answered);
  ASSERT_EQ(kept.size(), 2u);
  // Answered in the opposite order to the calls, to show that each reply is tied to its own call.
  // The second success on kept[0] must be ignored, so the first call still counts one reply and
  // holds "chosen".
  kept[1].error("refused");
  kept[0].success(V("chosen"));
  kept[0].success(V("again"));
  EXPECT_EQ(first->replies, 1);
  EXPECT_EQ(decodeReply(first->reply).result, V("chosen"));
  EXPECT_EQ(decodeReply(second->reply).message, "refused");
  // Lets go of both answered replies; the size check after the shutdown relies on the list
  // starting empty here.
  kept.clear();

  HeadlessEngine::Delivery d = engine.call("cb", "dropped", V());
  // Answered but empty: letting the last copy of the reply go completes the call, so the caller
  // isn't left waiting.
  EXPECT_TRUE(d.answered);
  EXPECT_TRUE(d.reply.empty());
  EXPECT_EQ(decodeReply(engine.call("cb", "throws", V()).reply).message, "no panel");
  d = engine.call("cb", "answersThenThrows", V());
  // The exception comes after the answer, so it must not produce a second reply or replace the 1
  // already sent.
  EXPECT_EQ(d.replies, 1);
  EXPECT_EQ(decodeReply(d.reply).result, V(int32_t(1)));

  // A reply kept past the engine's shutdown still reaches its messenger,
  // which decides whether anybody listens.
  auto late = engine.callKept("cb", "later", V());
  engine.shutdown();
  ASSERT_EQ(kept.size(), 1u);
  kept[0].success(V(true));
  EXPECT_TRUE(late->answered);
}

TEST_F(ChannelTest, UnknownMethodGetsTheEmptyReplyAndADebugLine) {
  // Set up before the call, so that the debug line about the missing handler is captured.
  plat::test::LogCapture log("CallbackChannelImpl", 100);
  auto ch = wrapper.makeCallbackChannel(plat::String("cb"), 0);
  ch->addHandler("startApp", [](const V&) { return V(); });
  // Method names are matched by case: startapp doesn't find startApp.
  HeadlessEngine::Delivery d = engine.call("cb", "startapp", V());
  EXPECT_TRUE(d.answered);
  EXPECT_TRUE(d.reply.empty());
  EXPECT_EQ(log.textsFrom("CallbackChannelImpl"),
            std::vector<std::string>{"No handler for method startapp"});
  // The channel stays usable.
  EXPECT_EQ(toHex(engine.call("cb", "startApp", V()).reply), "0000");
}

TEST_F(ChannelTest, AThrowingHandlerGetsTheErrorReply) {
  auto ch = wrapper.makeCallbackChannel(plat::String("cb"), 0);
  ch->addHandler("plat", [](const V&) -> V { throw plat::Exception("no such record"); });
  ch->addHandler("std", [](const V&) -> V { throw std::runtime_error("broken"); });
  // Something not derived from std::exception has no text to pass on, so the reply falls back to a
  // fixed message.
  ch->addHandler("other", [](const V&) -> V { throw 42; });
  // Throws from within the value itself: every case is called with an int32, and getString refuses
  // to read one.
  ch->addHandler("kind", [](const V& a) { return V(a.getString()); });
  struct Case {
    const char* method;
    const char* message;
  } cases[] = {
      {"plat", "no such record"},
      {"std", "broken"},
      {"other", "Unknown error"},
      {"kind", "Channel value holds int32, not string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    HeadlessEngine::Delivery d = engine.call("cb", c.method, V(int32_t(1)));
    EXPECT_EQ(d.replies, 1);
    DecodedReply r = decodeReply(d.reply);
    EXPECT_EQ(r.kind, DecodedReply::kError);
    EXPECT_EQ(r.code, "error");
    EXPECT_EQ(r.message, c.message);
  }
}

// A secret's handler takes the secret out of the arguments; neither it nor
// anything else left in them is freed unwiped, whether the handler returns
// or throws. A plain handler's arguments are freed as they are.
TEST_F(ChannelTest, ASecretHandlersArgumentsAreWipedHoweverItEnds) {
  if (!plat::test::FreedSecretWatch::available()) GTEST_SKIP() << "no allocator hooks";
  auto ch = wrapper.makeCallbackChannel(plat::String("cb"), 0);
  std::string taken;
  ch->addSecretHandler("take", [&](V& a) {
    // Index 1 is the password in the argument list. The code in the map at index 2 is never taken,
    // so it shows whether the remaining arguments are wiped too.
    plat::SecureString s = a.getList()[1].takeSecret();
    taken = s.c_str();
    return V(true);
  });
  ch->addSecretHandler("takeThenThrow", [&](V& a) -> V {
    plat::SecureString s = a.getList()[1].takeSecret();
    throw plat::Exception("refused");
  });
  // Takes nothing before it throws, so both secrets are still in the arguments when the channel
  // has to wipe them.
  ch->addSecretHandler("throw", [](V&) -> V { throw plat::Exception("refused"); });
  // The control case: it must leave unwiped copies behind, otherwise zero hits in the other cases
  // would prove nothing.
  ch->addHandler("plain", [](const V&) { return V(true); });
  V::Map extra;
  extra.emplace(V("code"), V("secret-code-2"));
  const V args(V::List{V("ann"), V("secret-pass-1"), V(std::move(extra))});
  struct Case {
    const char* method;
    bool error;
    bool wiped;
  } cases[] = {
      {"take", false, true},
      {"takeThenThrow", true, true},
      {"throw", true, true},
      {"plain", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Made outside the watch: the test's own copy.
    const Bytes call = encodeCall(c.method, args);
    int hits = 0;
    HeadlessEngine::Delivery d;
    {
      // The watch covers the delivery alone, and its count is read before the scope ends. Building
      // the call or decoding the reply inside it could add frees that aren't the channel's.
      plat::test::FreedSecretWatch watch({"secret-pass-1", "secret-code-2"});
      d = engine.deliver("cb", call);
      hits = watch.hits();
    }
    EXPECT_EQ(decodeReply(d.reply).kind, c.error ? DecodedReply::kError : DecodedReply::kSuccess);
    if (c.wiped)
      EXPECT_EQ(hits, 0);
    else
      EXPECT_GT(hits, 0) << "the watch saw no copy freed unwiped";
  }
  // Only the "take" handler stores what it took, so this shows that wiping the arguments left the
  // handler's own copy intact.
  EXPECT_EQ(taken, "secret-pass-1");
  // Either kind replaces the other.
  ch->addHandler("take", [](const V&) { return V(int32_t(2)); });
  // A plain handler now stands where the secret one was; an error or the old true would mean that
  // both kinds were kept side by side.
  EXPECT_EQ(decodeReply(engine.call("cb", "take", V()).reply).result.getInt32(), 2);
  ch->addSecretHandler("plain", [](V&) { return V(int32_t(3)); });
  EXPECT_EQ(decodeReply(engine.call("cb", "plain", V()).reply).result.getInt32(), 3);
  ch->removeHandler(plat::String("plain"));
  // After the removal the method is unknown again and gets the empty reply, not an error.
  EXPECT_TRUE(engine.call("cb", "plain", V()).reply.empty());
}

// The messenger hears which methods carry a secret (one that records its
// traffic leaves their arguments out), as handlers come, change and go.
TEST_F(ChannelTest, TheMessengerHearsWhichMethodsCarryASecret) {
  auto ch = wrapper.makeCallbackChannel(plat::String("cb"), 0);
  ch->addSecretHandler("signIn", [](V&) { return V(); });
  ch->addSecretHandler("code", [](V&) { return V(); });
  ch->addHandler("plain", [](const V&) { return V(); });
  EXPECT_TRUE(engine.isSecret("cb", "signIn"));
  EXPECT_TRUE(engine.isSecret("cb", "code"));
  EXPECT_FALSE(engine.isSecret("cb", "plain"));
  // Registering a plain handler under the same name must withdraw the mark, not only replace the
  // function.
  ch->addHandler("signIn", [](const V&) { return V(); });
  EXPECT_FALSE(engine.isSecret("cb", "signIn"));
  ch->addSecretHandler("plain", [](V&) { return V(); });
  EXPECT_TRUE(engine.isSecret("cb", "plain"));
  ch->removeHandler(plat::String("plain"));
  EXPECT_FALSE(engine.isSecret("cb", "plain"));
  // A channel that goes takes its methods along.
  ch.reset();
  // "code" was still marked when the channel went, so it is the one that shows the clean-up; the
  // other two had lost their marks before.
  EXPECT_FALSE(engine.isSecret("cb", "code"));
}

TEST_F(ChannelTest, MalformedMessagesGetTheErrorReplyAndReachNoHandler) {
  auto ch = wrapper.makeCallbackChannel(plat::String("cb"), 0);
  int calls = 0;
  // Counts the calls that get through. Several of the messages below name this very method, so the
  // count stays zero only if the arguments are decoded in full before the handler runs.
  ch->addHandler("m", [&](const V&) {
    calls++;
    return V();
  });
  const char* cases[] = {
      "",                         // nothing at all
      "07 01",                    // name cut short
      "07 01 6d",                 // no arguments
      "03 01000000 00",           // name not a string
      "00 00",                    // null name
      "07 00 00",                 // empty name
      "07 01 6d 08 ff ffffffff",  // arguments claim 4 GB
      "07 01 6d 0c 02 00",        // arguments cut short
  };
  for (const char* hex : cases) {
    SCOPED_TRACE(hex);
    HeadlessEngine::Delivery d = engine.deliver("cb", fromHex(hex));
    // Each malformed message is still answered exactly once, so a sender waiting for its reply is
    // released.
    EXPECT_EQ(d.replies, 1);
    EXPECT_EQ(decodeReply(d.reply).kind, DecodedReply::kError);
  }
  EXPECT_EQ(calls, 0);
}

TEST_F(ChannelTest, DeletedCallbackChannelIsUnregistered) {
  auto ch = wrapper.makeCallbackChannel(plat::String("cb"), 0);
  ch->addHandler("m", [](const V&) { return V(true); });
  EXPECT_TRUE(engine.hasHandler("cb"));
  ch.reset();
  EXPECT_FALSE(engine.hasHandler("cb"));
  // With the channel gone the engine answers as it does for an unknown method: an empty reply and
  // no error.
  EXPECT_TRUE(engine.call("cb", "m", V()).reply.empty());
}

TEST_F(ChannelTest, AHandlerMayDeleteItsOwnChannel) {
  std::unique_ptr<CallbackChannel> ch = wrapper.makeCallbackChannel(plat::String("cb"), 0);
  ch->addHandler("close", [&ch](const V&) {
    // Destroys the channel while its handler is still running. The call must therefore not depend
    // on the channel afterwards, and the value returned below must still reach the caller.
    ch.reset();
    return V("closed");
  });
  DecodedReply r = decodeReply(engine.call("cb", "close", V()).reply);
  EXPECT_STREQ(r.result.getString().c_str(), "closed");
  EXPECT_FALSE(engine.hasHandler("cb"));
}

TEST_F(ChannelTest, HandlersMayInvokeOtherChannels) {
  auto out = wrapper.makeCallableChannel(plat::String("out"), 0);
  auto in = wrapper.makeCallbackChannel(plat::String("in"), 0);
  in->addHandler("ping", [&](const V& a) {
    // Sends while an incoming call is being handled; both directions share one engine.
    out->invoke("pong", a);
    return V();
  });
  engine.call("in", "ping", V(int64_t(5)));
  ASSERT_EQ(engine.sent().size(), 1u);
  // Index 0 of the decoded values is the method name, index 1 the argument. It arrives as an
  // int64, so its width survives being passed on.
  EXPECT_EQ(decodeValues(engine.sent()[0].bytes)[1].getInt64(), 5);
}

TEST_F(ChannelTest, ChannelsFollowTheirWindowAndGoNowhereWithout) {
  auto sub = std::make_unique<HeadlessEngine>();
  wrapper.addWindow(3, sub.get(), sub.get());
  auto toSub = wrapper.makeCallableChannel(plat::String("ch"), 3);
  auto fromSub = wrapper.makeCallbackChannel(plat::String("cb"), 3);
  // Window 9 was never added. Making channels for it succeeds, and what they send is dropped.
  auto toUnknown = wrapper.makeCallableChannel(plat::String("ch"), 9);
  auto fromUnknown = wrapper.makeCallbackChannel(plat::String("cb9"), 9);
  fromSub->addHandler("m", [](const V&) { return V(true); });

  toSub->invoke("hello", V());
  toUnknown->invoke("hello", V());
  EXPECT_EQ(sub->sent().size(), 1u);
  // Neither the sub-window's message nor the one for the unknown window falls back to window 0.
  EXPECT_TRUE(engine.sent().empty());
  EXPECT_FALSE(engine.hasHandler("cb"));
  EXPECT_EQ(toHex(sub->call("cb", "m", V()).reply), "0001");

  // Once the window is forgotten its engine may go; its channels touch it no more.
  wrapper.removeWindow(3);
  sub.reset();
  toSub->invoke("hello", V());
  fromSub.reset();
}

TEST_F(ChannelTest, AShutDownEngineDeliversNothingAndItsChannelsCanStillGo) {
  ASSERT_TRUE(engine.run({plat::String("isAb")}));
  auto ch = wrapper.makeCallbackChannel(plat::String("cb"), 0);
  ch->addHandler("m", [](const V&) { return V(true); });
  engine.shutdown();
  EXPECT_FALSE(engine.isRunning());
  // The channel and its handler still exist here; it is the engine that no longer delivers.
  EXPECT_TRUE(engine.call("cb", "m", V()).reply.empty());
  ch.reset();
}

TEST_F(ChannelTest, ForgettingWindowZeroForgetsEveryWindow) {
  HeadlessEngine sub;
  wrapper.addWindow(1, &sub, &sub);
  auto a = wrapper.makeCallableChannel(plat::String("a"), 0);
  auto b = wrapper.makeCallableChannel(plat::String("b"), 1);
  wrapper.removeWindow(0);
  // Window 0 stands for the whole process, so window 1 goes with it although nobody removed it.
  EXPECT_FALSE(wrapper.hasWindow(1));
  a->invoke("m", V());
  b->invoke("m", V());
  EXPECT_TRUE(engine.sent().empty());
  EXPECT_TRUE(sub.sent().empty());
}

// Channels that record when they go, to see the helper's order.
class OrderWrapper : public ZitherWrapper {
 public:
  // The channels hold a reference to this list and write to it from their destructors, so the
  // wrapper must outlive them.
  std::vector<std::string> gone;

  struct Callable : CallableChannel {
    Callable(const plat::String& n, std::vector<std::string>& g) : CallableChannel(n), gone(g) {}
    ~Callable() override { gone.push_back("callable"); }
    using CallableChannel::invoke;
    void invoke(const plat::String& m, const DataTypesVariant&) override {
      calls.push_back(m.c_str());
    }
    std::vector<std::string>& gone;
    std::vector<std::string> calls;
  };
  struct Callback : CallbackChannel {
    Callback(const plat::String& n, std::vector<std::string>& g) : CallbackChannel(n), gone(g) {}
    ~Callback() override { gone.push_back("callback"); }
    std::vector<std::string>& gone;
  };

  // The helper is given channel names but no wrapper, so it has to find this one as the installed
  // instance.
  OrderWrapper() { setInst(this); }
  std::unique_ptr<CallableChannel> makeCallableChannel(const plat::String& n, int64_t) override {
    return std::make_unique<Callable>(n, gone);
  }
  std::unique_ptr<CallbackChannel> makeCallbackChannel(const plat::String& n, int64_t) override {
    return std::make_unique<Callback>(n, gone);
  }
  std::unique_ptr<ZitherTexture> makeTexture(const rfb::PixelBufferDataProvider*,
                                             int64_t) override {
    // Textures play no part in the helper's order, so none is made.
    return nullptr;
  }
  std::unique_ptr<PixelBufferTexture> makeTextureWithProvider(int64_t) override { return nullptr; }
  void unregisterTexture(ZitherTexture*, int64_t, std::function<void()>, int64_t) override {}
};

TEST(UiChannelHelper, DeletesTheCallbackChannelBeforeTheCallableChannel) {
  // Lives outside the helper's scope below, so the list can be read after both channels have gone.
  OrderWrapper wrapper;
  { UiChannelHelper helper(plat::String("a"), plat::String("aCb")); }
  EXPECT_EQ(wrapper.gone, (std::vector<std::string>{"callback", "callable"}));
}

TEST(UiChannelHelper, CarriesCallsBothWays) {
  HeadlessEngine engine;
  ZitherWrapperImpl wrapper(&engine, &engine);
  // The first name is the channel it sends on, the second the one it listens on; the checks below
  // use one each.
  UiChannelHelper helper(plat::String("com.x/abAppCh"), plat::String("com.x/abAppChCb"));
  helper.addHandler("ask", [](const V&) { return V("answer"); });
  helper.invoke("tell", V(true));
  ASSERT_EQ(engine.sent().size(), 1u);
  EXPECT_EQ(engine.sent()[0].channel, "com.x/abAppCh");
  DecodedReply r = decodeReply(engine.call("com.x/abAppChCb", "ask", V()).reply);
  EXPECT_STREQ(r.result.getString().c_str(), "answer");
}

}  // namespace
}  // namespace ztw::test
