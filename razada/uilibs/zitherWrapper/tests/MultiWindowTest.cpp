#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "HeadlessWindows.h"
#include "zitherWrapper/ChannelArgs.h"
#include "zitherWrapper/ListenerList.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace ztw::test {
namespace {

using V = DataTypesVariant;
using Calls = std::vector<std::pair<std::string, V>>;

constexpr const char* kIn = MultiWindowManager::kManagerChannel;
constexpr const char* kOut = MultiWindowManager::kBroadcastChannel;

V ints(std::initializer_list<int64_t> first, std::initializer_list<int32_t> rest) {
  V::List l;
  for (int64_t v : first) l.emplace_back(v);
  for (int32_t v : rest) l.emplace_back(v);
  return V(std::move(l));
}

V doubles(std::initializer_list<double> values) {
  V::List l;
  for (double v : values) l.emplace_back(v);
  return V(std::move(l));
}

V idAnd(int32_t id, double a, double b) { return V(V::List{V(id), V(a), V(b)}); }

V createRequest(double x, double y, double w, double h) {
  V::Map m;
  m[V("entryPoint")] = V("connectedViewerSubWindow");
  m[V("position")] = doubles({x, y});
  m[V("size")] = doubles({w, h});
  return V(std::move(m));
}

V windowData(int32_t id, V size, V position, V scroll) {
  V::Map m;
  m[V("windowId")] = V(id);
  m[V("size")] = std::move(size);
  m[V("position")] = std::move(position);
  m[V("scrollOffset")] = std::move(scroll);
  return V(std::move(m));
}

std::vector<std::string> methods(const Calls& calls) {
  std::vector<std::string> names;
  for (const auto& c : calls) names.push_back(c.first);
  return names;
}

class MultiWindowTest : public testing::Test {
 protected:
  HeadlessWindows w;
  MultiWindowManager& manager = MultiWindowManager::inst();

  int64_t create() {
    return manager.createWindow(plat::String("connectedViewerSubWindow"), Pair{10, 10},
                                Pair{1280, 720});
  }
};

TEST_F(MultiWindowTest, TheMainWindowIsThereAndFocusedFromTheStart) {
  EXPECT_EQ(manager.getWindowIds(), std::vector<int64_t>{0});
  EXPECT_EQ(std::vector<int64_t>(manager.focusOrder().begin(), manager.focusOrder().end()),
            std::vector<int64_t>{0});
  Calls calls = w.received(0, kOut);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "windowFocused");
  EXPECT_EQ(calls[0].second, ints({0}, {}));
}

TEST_F(MultiWindowTest, IdsCountUpAndAreNeverReused) {
  EXPECT_EQ(create(), 1);
  EXPECT_EQ(create(), 2);
  manager.closeWindow(1);
  EXPECT_EQ(create(), 3);
  EXPECT_EQ(manager.getWindowIds(), (std::vector<int64_t>{0, 2, 3}));
  // Each engine starts with the entry point and its id, in the window asked for.
  EXPECT_EQ(
      w.engine(3)->entryArgs(),
      (std::vector<plat::String>{plat::String("connectedViewerSubWindow"), plat::String("3")}));
  EXPECT_EQ(w.factory.made[3].position, (Pair{10, 10}));
  EXPECT_EQ(w.factory.made[3].size, (Pair{1280, 720}));
  EXPECT_TRUE(w.engine(3)->hasHandler(MultiWindowManager::kCreationChannel));
  EXPECT_FALSE(w.main.hasHandler(MultiWindowManager::kCreationChannel));
}

TEST_F(MultiWindowTest, CreateWindowFromTheInterfaceRepliesNull) {
  DecodedReply r =
      decodeReply(w.main.call(kIn, "createWindow", createRequest(5.9, -3.5, 800, 600)).reply);
  EXPECT_EQ(r.kind, DecodedReply::kSuccess);
  EXPECT_TRUE(r.result.isNull());
  EXPECT_TRUE(w.manager.holds(1));
  EXPECT_EQ(w.factory.made[1].position, (Pair{5, -3}));
  EXPECT_EQ(w.factory.made[1].size, (Pair{800, 600}));
}

TEST_F(MultiWindowTest, AnnouncingWindowZeroChangesNothing) {
  int told = 0;
  Subscription a = manager.addWindowCreatedChannelListener([&](int64_t) { told++; });
  Subscription b = manager.addWindowCreatedListener([&](int64_t) { told++; });
  w.clearSent();
  EXPECT_EQ(decodeReply(w.announce(0).reply).kind, DecodedReply::kNotHandled);  // no channel
  EXPECT_EQ(
      decodeReply(
          w.main.call(MultiWindowManager::kCreationChannel, "windowCreated", V(int32_t(0))).reply)
          .kind,
      DecodedReply::kNotHandled);
  create();
  EXPECT_EQ(
      decodeReply(w.engine(1)
                      ->call(MultiWindowManager::kCreationChannel, "windowCreated", V(int32_t(0)))
                      .reply)
          .kind,
      DecodedReply::kSuccess);
  EXPECT_EQ(told, 0);
  EXPECT_TRUE(w.main.sent().empty());
}

TEST_F(MultiWindowTest, AnnouncementTellsListenersInOrderThenFocusesAndSynchronisesEveryWindow) {
  create();
  create();
  w.announce(1);
  std::vector<std::string> order;
  Subscription a = manager.addWindowCreatedListener(
      [&](int64_t id) { order.push_back("created " + std::to_string(id)); });
  Subscription b = manager.addWindowCreatedChannelListener(
      [&](int64_t id) { order.push_back("channel " + std::to_string(id)); });
  Subscription c = manager.addWindowFocusListener([&](int64_t id, bool on) {
    order.push_back("focus " + std::to_string(id) + (on ? "+" : "-"));
  });
  w.clearSent();

  EXPECT_EQ(decodeReply(w.announce(2).reply).kind, DecodedReply::kSuccess);
  EXPECT_EQ(order, (std::vector<std::string>{"channel 2", "created 2", "focus 2+"}));
  for (int64_t id : {0, 1, 2}) {
    SCOPED_TRACE(id);
    Calls calls = w.received(id, kOut);
    ASSERT_EQ(methods(calls), (std::vector<std::string>{"windowFocused", "synchroniseWindowData"}));
    EXPECT_EQ(calls[0].second, ints({2, 1, 0}, {}));
    EXPECT_TRUE(calls[1].second.isNull());
  }
}

TEST_F(MultiWindowTest, FocusMovesToTheFrontAndBlurSendsNothing) {
  create();
  create();
  manager.focusWindow(1);
  manager.focusWindow(2);
  manager.focusWindow(1);
  EXPECT_EQ(std::vector<int64_t>(manager.focusOrder().begin(), manager.focusOrder().end()),
            (std::vector<int64_t>{1, 2, 0}));
  std::vector<std::pair<int64_t, bool>> told;
  Subscription s = manager.addWindowFocusListener([&](int64_t id, bool on) {
    told.push_back({id, on});
  });
  w.clearSent();
  manager.blurWindow(1);
  EXPECT_EQ(told, (std::vector<std::pair<int64_t, bool>>{{1, false}}));
  for (int64_t id : {0, 1, 2}) EXPECT_TRUE(w.engine(id)->sent().empty()) << id;
  EXPECT_EQ(manager.focusOrder().front(), 1);
}

TEST_F(MultiWindowTest, TablesGoToEveryWindowOneEntryPerCallInIdOrder) {
  create();
  create();
  manager.setWindowSize(2, Pair{300, 200});
  manager.setWindowSize(0, Pair{1024, 700});
  w.clearSent();
  manager.setWindowSize(1, Pair{640, 480});
  for (int64_t id : {0, 1, 2}) {
    SCOPED_TRACE(id);
    Calls calls = w.received(id, kOut);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].second, ints({0}, {1024, 700}));
    EXPECT_EQ(calls[1].second, ints({1}, {640, 480}));
    EXPECT_EQ(calls[2].second, ints({2}, {300, 200}));
    for (const auto& c : calls) EXPECT_EQ(c.first, "clientSurfaceResized");
  }
  w.clearSent();
  manager.setTextureInfo(1, Pair{1920, 1080}, Pair{960, 540}, Pair{1920, 0});
  Calls calls = w.received(2, kOut);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "updateTextureInfo");
  EXPECT_EQ(calls[0].second, ints({1}, {1920, 1080, 960, 540, 1920, 0}));
}

TEST_F(MultiWindowTest, UpdateWindowDataTruncatesStoresAndBroadcastsEverything) {
  manager.setTextureInfo(0, Pair{8, 8}, Pair{4, 4}, Pair{0, 0});
  w.clearSent();
  HeadlessEngine::Delivery d = w.main.call(
      kIn, "updateWindowData",
      windowData(0, doubles({1280.9, 719.5}), doubles({-0.5, 33.99}), doubles({-7.9, 2.1})));
  EXPECT_EQ(decodeReply(d.reply).kind, DecodedReply::kSuccess);
  EXPECT_EQ(manager.windowSizes().at(0), (Pair{1280, 719}));
  EXPECT_EQ(manager.getWindowPosition(0), (Pair{0, 33}));
  EXPECT_EQ(manager.scrollOffsets().at(0), (Pair{-7, 2}));
  Calls calls = w.received(0, kOut);
  EXPECT_EQ(methods(calls),
            (std::vector<std::string>{"clientSurfaceResized", "windowMoved", "updateScrollOffset",
                                      "updateTextureInfo", "windowFocused"}));
}

TEST_F(MultiWindowTest, ExtraDecorationIsAddedToSizes) {
  create();
  EXPECT_EQ(manager.getExtraDecorationSize(1), (Pair{0, 0}));
  std::vector<int64_t> changed;
  Subscription s = manager.addExtraDecorationListener([&](int64_t id) { changed.push_back(id); });
  w.engine(1)->call(kIn, "updateExtraDecorationSize", idAnd(1, 0.0, 30.0));
  EXPECT_EQ(manager.addExtraDecoration(1, Pair{1280, 720}), (Pair{1280, 750}));
  // The same again changes nothing; the strip going away is told.
  w.engine(1)->call(kIn, "updateExtraDecorationSize", idAnd(1, 0.0, 30.0));
  w.engine(1)->call(kIn, "updateExtraDecorationSize", idAnd(1, 0.0, 0.0));
  EXPECT_EQ(changed, (std::vector<int64_t>{1, 1}));
  EXPECT_EQ(manager.addExtraDecoration(1, Pair{1280, 720}), (Pair{1280, 720}));
  // Sums that overflow saturate rather than wrap.
  w.main.call(kIn, "updateExtraDecorationSize", idAnd(0, 2e9, 0));
  EXPECT_EQ(manager.addExtraDecoration(0, Pair{2000000000, 1}), (Pair{INT32_MAX, 1}));
}

TEST_F(MultiWindowTest, ClosingForgetsTheWindowButKeepsItsGeometry) {
  create();
  create();
  w.announce(1);
  w.announce(2);
  manager.setWindowSize(1, Pair{640, 480});
  w.engine(1)->call(kIn, "updateExtraDecorationSize", idAnd(1, 0.0, 30.0));
  std::vector<int64_t> closed;
  Subscription s = manager.addWindowClosedListener([&](int64_t id) { closed.push_back(id); });
  HeadlessEngine* one = w.engine(1);
  w.clearSent();

  manager.closeWindow(1);
  manager.closeWindow(1);  // no longer held: nothing
  EXPECT_EQ(closed, std::vector<int64_t>{1});
  EXPECT_EQ(manager.getWindowIds(), (std::vector<int64_t>{0, 2}));
  EXPECT_EQ(std::vector<int64_t>(manager.focusOrder().begin(), manager.focusOrder().end()),
            (std::vector<int64_t>{2, 0}));
  EXPECT_FALSE(one->isRunning());
  EXPECT_FALSE(w.wrapper.hasWindow(1));
  EXPECT_EQ(w.manager.retiredCount(), 1u);
  EXPECT_EQ(manager.getExtraDecorationSize(1), (Pair{0, 0}));
  // Nothing is broadcast on closing; later broadcasts still carry the window.
  EXPECT_TRUE(w.main.sent().empty());
  manager.setWindowSize(2, Pair{1, 1});
  Calls calls = w.received(0, kOut);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].second, ints({1}, {640, 480}));
  EXPECT_TRUE(one->sent().empty());

  // The main window is never closed through the manager.
  manager.closeWindow(0);
  EXPECT_EQ(closed, std::vector<int64_t>{1});
  EXPECT_EQ(manager.getWindowIds(), (std::vector<int64_t>{0, 2}));
}

TEST_F(MultiWindowTest, AWindowMayCloseItselfFromItsOwnCall) {
  create();
  HeadlessEngine::Delivery d = w.engine(1)->call(kIn, "closeWindow", V(int32_t(1)));
  EXPECT_EQ(decodeReply(d.reply).kind, DecodedReply::kSuccess);
  EXPECT_FALSE(w.manager.holds(1));
  d = w.main.call(kIn, "closeWindow", V(int64_t(7)));
  EXPECT_EQ(decodeReply(d.reply).kind, DecodedReply::kSuccess);
}

TEST_F(MultiWindowTest, PositionsOfWindowsNeverMovedAreUnknown) {
  EXPECT_EQ(manager.getWindowPosition(5), (Pair{-1, -1}));
  manager.setWindowPosition(0, Pair{3, 4});
  Calls calls = w.received(0, kOut);
  ASSERT_EQ(calls.back().first, "windowMoved");
  EXPECT_EQ(calls.back().second, ints({0}, {3, 4}));
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const auto& c) { return c.first == "windowMoved"; }),
            1);
}

TEST_F(MultiWindowTest, ValuesTheManagerCannotTakeGetTheErrorReply) {
  create();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    const char* channel;
    const char* method;
    V args;
  } cases[] = {
      {"short list", kIn, "updateScrollOffset", V(V::List{V(int32_t(0)), V(1.0)})},
      {"long list", kIn, "updateScrollOffset", V(V::List{V(int32_t(0)), V(1.0), V(2.0), V(3.0)})},
      {"not a list", kIn, "updateScrollOffset", V(1.0)},
      {"integer for a double", kIn, "updateScrollOffset",
       V(V::List{V(int32_t(0)), V(int32_t(1)), V(2.0)})},
      {"not a number", kIn, "updateScrollOffset", idAnd(0, nan, 0)},
      {"infinite", kIn, "updateExtraDecorationSize", idAnd(0, 0, inf)},
      {"beyond 32 bits", kIn, "updateExtraDecorationSize", idAnd(0, 3e9, 0)},
      {"negative id", kIn, "updateExtraDecorationSize", idAnd(-1, 0, 0)},
      {"double id", kIn, "closeWindow", V(1.0)},
      {"missing key", kIn, "updateWindowData", V(V::Map{})},
      {"size too small", kIn, "createWindow", createRequest(0, 0, 0, 600)},
      {"size too large", kIn, "createWindow", createRequest(0, 0, 40000, 600)},
      {"far away", kIn, "createWindow", createRequest(1e6, 0, 800, 600)},
      {"no entry point", kIn, "createWindow",
       V(V::Map{{V("position"), doubles({0, 0})}, {V("size"), doubles({1, 1})}})},
      {"announced with a string", MultiWindowManager::kCreationChannel, "windowCreated", V("1")},
      {"announced negative", MultiWindowManager::kCreationChannel, "windowCreated", V(int32_t(-2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessEngine::Delivery d = w.engine(1)->call(c.channel, c.method, c.args);
    EXPECT_EQ(d.replies, 1);
    EXPECT_EQ(decodeReply(d.reply).kind, DecodedReply::kError);
  }
  EXPECT_EQ(manager.getWindowIds(), (std::vector<int64_t>{0, 1}));
  EXPECT_TRUE(manager.scrollOffsets().empty());
  // Checked as used: what came before the bad value stays done.
  w.main.call(kIn, "updateWindowData",
              windowData(0, doubles({10, 20}), doubles({nan, 0}), doubles({0, 0})));
  EXPECT_EQ(manager.windowSizes().at(0), (Pair{10, 20}));
  EXPECT_EQ(manager.getWindowPosition(0), (Pair{-1, -1}));
}

TEST(ListenerList, RegistrationsEndWithTheirHandle) {
  ListenerList<int> list;
  std::vector<std::string> calls;
  Subscription a = list.add([&](int v) { calls.push_back("a" + std::to_string(v)); });
  Subscription b;
  Subscription c;
  b = list.add([&](int v) {
    calls.push_back("b" + std::to_string(v));
    c.cancel();  // a later listener removed during the walk is not called
    b.cancel();  // nor is one that removes itself called again
  });
  c = list.add([&](int v) { calls.push_back("c" + std::to_string(v)); });
  list.notify(1);
  list.notify(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "a2"}));
  EXPECT_EQ(list.size(), 1u);

  // One added during a walk is called from the next notification on.
  Subscription d;
  Subscription e = list.add([&](int) {
    if (!d.active()) d = list.add([&](int v) { calls.push_back("d" + std::to_string(v)); });
  });
  calls.clear();
  list.notify(3);
  list.notify(4);
  EXPECT_EQ(calls, (std::vector<std::string>{"a3", "a4", "d4"}));
}

TEST(ListenerList, AHandleMayOutliveItsList) {
  Subscription s;
  {
    ListenerList<> list;
    s = list.add([] {});
  }
  s.cancel();
  EXPECT_FALSE(s.active());
}

TEST_F(MultiWindowTest, ADestroyedListenerOwnerIsNeverCalled) {
  create();
  int calls = 0;
  {
    Subscription s = manager.addWindowCreatedListener([&](int64_t) { calls++; });
    Subscription t = manager.addWindowClosedListener([&](int64_t) { calls++; });
  }
  w.announce(1);
  manager.closeWindow(1);
  EXPECT_EQ(calls, 0);
}

class MultiWindowChannelTest : public MultiWindowTest {
 protected:
  std::vector<std::string> log;
  CallbackChannel::Handler handler(const char* tag) {
    return [this, tag](const V& args) {
      log.push_back(tag);
      return V(tag);
    };
  }
  std::string answer(int64_t window, const char* method) {
    DecodedReply r = decodeReply(w.engine(window)->call("com.x/cb", method, V()).reply);
    if (r.kind == DecodedReply::kNotHandled) return "-";
    return r.result.getString().c_str();
  }
};

TEST_F(MultiWindowChannelTest, CallsReachTheMainWindowAndWindowsAnnouncedLater) {
  MultiWindowCallableChannel out(plat::String("com.x/out"));
  auto in = ZitherWrapper::inst().makeMultiWindowCallbackChannel(plat::String("com.x/cb"));
  in->addHandler("m", handler("first"));
  out.invoke("hello", V(int32_t(1)));
  EXPECT_EQ(w.received(0, "com.x/out").size(), 1u);

  create();
  create();
  w.announce(2);  // window 2 only
  in->addHandler("late", handler("late"));
  in->addHandler("m", handler("second"));
  out.invoke("hello", V(int32_t(2)));
  EXPECT_EQ(w.received(0, "com.x/out").size(), 2u);
  EXPECT_EQ(w.received(2, "com.x/out").size(), 1u);
  EXPECT_TRUE(w.received(1, "com.x/out").empty());  // not announced
  out.invokeOnWindow(2, "only", V());
  out.invokeOnWindow(1, "only", V());
  EXPECT_EQ(w.received(2, "com.x/out").back().first, "only");
  EXPECT_TRUE(w.received(1, "com.x/out").empty());

  EXPECT_EQ(answer(0, "m"), "second");
  EXPECT_EQ(answer(2, "m"), "first");  // installed when it was announced
  EXPECT_EQ(answer(0, "late"), "late");
  EXPECT_EQ(answer(2, "late"), "-");

  // Announced after the replacement: the second handler.
  w.announce(1);
  EXPECT_EQ(answer(1, "m"), "second");
  EXPECT_EQ(answer(1, "late"), "late");
}

TEST_F(MultiWindowChannelTest, ObjectsMadeLaterNeverServeWindowsAnnouncedBefore) {
  create();
  w.announce(1);
  MultiWindowCallbackChannel in(plat::String("com.x/cb"));
  in.addHandler("m", handler("h"));
  EXPECT_EQ(answer(0, "m"), "h");
  EXPECT_EQ(answer(1, "m"), "-");
  EXPECT_FALSE(in.hasWindow(1));
}

TEST_F(MultiWindowChannelTest, ClosingAWindowDropsOnlyItsChannel) {
  MultiWindowCallableChannel out(plat::String("com.x/out"));
  MultiWindowCallbackChannel in(plat::String("com.x/cb"));
  in.addHandler("m", handler("h"));
  create();
  w.announce(1);
  ASSERT_TRUE(out.hasWindow(1));
  manager.closeWindow(1);
  EXPECT_FALSE(out.hasWindow(1));
  EXPECT_FALSE(in.hasWindow(1));
  out.invokeOnWindow(1, "gone", V());
  out.invoke("still", V());
  EXPECT_EQ(w.received(0, "com.x/out").back().first, "still");
  EXPECT_EQ(answer(0, "m"), "h");
  // The manager never closes window 0; were it told so, window 0 would keep its channel.
  manager.MultiWindowManager::closeWindow(0);
  EXPECT_TRUE(out.hasWindow(0));
}

TEST_F(MultiWindowChannelTest, DestroyedObjectsHearOfNoWindowAgain) {
  create();
  {
    MultiWindowCallableChannel out(plat::String("com.x/out"));
    MultiWindowCallbackChannel in(plat::String("com.x/cb"));
  }
  w.announce(1);
  manager.closeWindow(1);
  EXPECT_FALSE(w.main.hasHandler("com.x/cb"));
}

TEST_F(MultiWindowChannelTest, AnAnnouncementRepeatedKeepsTheWindowServed) {
  MultiWindowCallbackChannel in(plat::String("com.x/cb"));
  in.addHandler("m", handler("h"));
  create();
  w.announce(1);
  w.announce(1);
  EXPECT_EQ(answer(1, "m"), "h");
  // The manager's own channels too.
  w.engine(1)->call(kIn, "updateScrollOffset", idAnd(1, 4, 5));
  EXPECT_EQ(manager.scrollOffsets().at(1), (Pair{4, 5}));
}

}  // namespace
}  // namespace ztw::test
