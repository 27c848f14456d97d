// The event filter chain without a display: events go through the
// process's dispatch into a recording dispatcher in place of GTK's.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ui/gtk/AppEventFilter.h"

namespace {

std::vector<std::string>* gTrace = nullptr;

void recordDispatch(GdkEvent*) { gTrace->push_back("gtk"); }

class Filter : public ui::AppEventFilter {
 public:
  Filter(std::string name, bool consume, uint64_t mask = 0)
      : name_(std::move(name)), consume_(consume), mask_(mask) {}
  bool filterEvent(GdkEvent*) override {
    gTrace->push_back(name_);
    if (then) then();
    return consume_;
  }
  uint64_t globalEventMask() override { return mask_; }
  void onGlobalEvent(GdkEvent* e) override {
    gTrace->push_back(name_ + " global " + std::to_string(e->type));
  }
  void menuDidBeginTracking() override {
    gTrace->push_back(name_ + " menu");
    if (then) then();
  }
  std::function<void()> then;

 private:
  std::string name_;
  bool consume_;
  uint64_t mask_;
};

class AppEventFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gTrace = &trace;
    ui::AppEventFilter::setDispatcher(recordDispatch);
  }
  void TearDown() override {
    ui::AppEventFilter::setDispatcher(nullptr);
    gTrace = nullptr;
  }
  std::vector<std::string> send() {
    trace.clear();
    GdkEvent event{};
    event.type = GDK_KEY_PRESS;
    ui::AppEventFilter::dispatch(&event);
    return trace;
  }

  std::vector<std::string> trace;
};

TEST_F(AppEventFilterTest, FiltersAreAskedInInstallOrderUntilOneConsumes) {
  using Trace = std::vector<std::string>;
  struct Case {
    const char* answers;  // one filter per letter: y consumes, n does not
    Trace want;
  } cases[] = {
      {"", {"gtk"}}, {"n", {"0", "gtk"}}, {"nn", {"0", "1", "gtk"}}, {"y", {"0"}},
      {"yn", {"0"}}, {"nyn", {"0", "1"}}, {"nny", {"0", "1", "2"}},
  };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<Filter>> filters;
    for (size_t i = 0; c.answers[i]; i++) {
      filters.push_back(std::make_unique<Filter>(std::to_string(i), c.answers[i] == 'y'));
      filters.back()->install(true);
    }
    EXPECT_EQ(send(), c.want) << c.answers;
  }
  // Every filter above was uninstalled by its destructor.
  EXPECT_EQ(send(), (Trace{"gtk"}));
}

TEST_F(AppEventFilterTest, AFilterTakenOutDuringAnEventIsNotAskedForIt) {
  Filter a("a", false), b("b", false), c("c", false);
  a.install(true);
  b.install(true);
  c.install(true);
  a.then = [&] { b.install(false); };
  EXPECT_EQ(send(), (std::vector<std::string>{"a", "c", "gtk"}));
  // Back in during an event: not asked for that one either, but for the next.
  a.then = [&] { b.install(true); };
  EXPECT_EQ(send(), (std::vector<std::string>{"a", "c", "gtk"}));
  a.then = nullptr;
  EXPECT_EQ(send(), (std::vector<std::string>{"a", "c", "b", "gtk"}));
}

TEST_F(AppEventFilterTest, AFilterAddedOrEndedDuringAnEventCountsFromTheNext) {
  Filter a("a", false);
  auto b = std::make_unique<Filter>("b", false);
  Filter late("late", false);
  a.install(true);
  b->install(true);
  a.then = [&] {
    late.install(true);
    b.reset();
  };
  EXPECT_EQ(send(), (std::vector<std::string>{"a", "gtk"}));
  a.then = nullptr;
  EXPECT_EQ(send(), (std::vector<std::string>{"a", "late", "gtk"}));
}

TEST_F(AppEventFilterTest, InstallingTwiceAsksOnceAndAFilterMayRemoveItself) {
  Filter a("a", false), b("b", true);
  a.install(true);
  a.install(true);
  b.install(true);
  EXPECT_TRUE(a.installed());
  b.then = [&] { b.install(false); };
  EXPECT_EQ(send(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(b.installed());
  EXPECT_EQ(send(), (std::vector<std::string>{"a", "gtk"}));
}

TEST_F(AppEventFilterTest, AnEventSentFromInsideAFilterHasItsOwnRound) {
  // A filter that runs a nested loop (a modal run) sees further events
  // while the first is still being offered.
  Filter a("a", false), b("b", false), c("c", false);
  a.install(true);
  b.install(true);
  c.install(true);
  bool nested = false;
  b.then = [&] {
    if (nested) return;
    nested = true;
    c.install(false);
    GdkEvent inner{};
    inner.type = GDK_KEY_RELEASE;
    ui::AppEventFilter::dispatch(&inner);
  };
  EXPECT_EQ(send(), (std::vector<std::string>{"a", "b", "a", "b", "gtk", "gtk"}));
}

TEST_F(AppEventFilterTest, AnEventHandedOnLaterGoesToTheFiltersAfterTheOneThatHeldIt) {
  Filter a("a", false), holder("holder", true), c("c", false), d("d", true);
  a.install(true);
  holder.install(true);
  c.install(true);
  EXPECT_EQ(send(), (std::vector<std::string>{"a", "holder"}));
  GdkEvent event{};
  event.type = GDK_KEY_PRESS;
  trace.clear();
  holder.dispatchOn(&event);
  EXPECT_EQ(trace, (std::vector<std::string>{"c", "gtk"}));
  // A later filter may still consume it.
  d.install(true);
  trace.clear();
  holder.dispatchOn(&event);
  EXPECT_EQ(trace, (std::vector<std::string>{"c", "d"}));
  // One no longer installed hands on to every filter.
  holder.install(false);
  trace.clear();
  holder.dispatchOn(&event);
  EXPECT_EQ(trace, (std::vector<std::string>{"a", "c", "d"}));
}

TEST_F(AppEventFilterTest, AThrowingFilterIsLoggedAndPassesTheEventOn) {
  plat::test::LogCapture log("AppEventFilter");
  Filter a("a", true), b("b", false);
  a.then = [] { throw std::runtime_error("broken filter"); };
  a.install(true);
  b.install(true);
  EXPECT_EQ(send(), (std::vector<std::string>{"a", "b", "gtk"}));
  EXPECT_EQ(log.textsFrom("AppEventFilter"),
            std::vector<std::string>{"Unhandled exception: Event filter: broken filter"});
}

TEST_F(AppEventFilterTest, GlobalEventsGoOnlyToFiltersWhoseMaskHasTheirType) {
  Filter none("none", false), clicks("clicks", false, uint64_t{1} << GDK_BUTTON_PRESS),
      keys("keys", false, uint64_t{1} << GDK_KEY_PRESS);
  none.install(true);
  clicks.install(true);
  keys.install(true);
  GdkEvent click{};
  click.type = GDK_BUTTON_PRESS;
  ui::AppEventFilter::sendGlobalEvent(&click);
  EXPECT_EQ(trace, std::vector<std::string>{"clicks global 4"});
  clicks.install(false);
  trace.clear();
  ui::AppEventFilter::sendGlobalEvent(&click);
  EXPECT_TRUE(trace.empty());
}

TEST_F(AppEventFilterTest, MenuTrackingReachesEveryFilterOnce) {
  Filter a("a", false), b("b", true), c("c", false);
  a.install(true);
  b.install(true);
  c.install(true);
  a.then = [&] { c.install(false); };
  ui::AppEventFilter::sendMenuDidBeginTracking();
  EXPECT_EQ(trace, (std::vector<std::string>{"a menu", "b menu"}));
}

}  // namespace
