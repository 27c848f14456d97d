#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeClock.h"
#include "plat/DisplayParams.h"
#include "plat/Timer.h"
#include "ui/gtk/MouseHandlerGtk.h"

using ui::MouseHandlerGtk;
using Type = ui::MouseHandlerGtk::Type;

namespace {

// Logs each kind; takes double clicks when asked to.
struct Log : qvutil::MouseCallback {
  std::vector<uint32_t> kinds;
  bool takeDouble = false;
  bool onMouse(const qvutil::MouseEvent& e) override {
    kinds.push_back(e.kind);
    return e.kind == qvutil::MouseEvent::kDoubleClicked && takeDouble;
  }
};

struct Drags : ui::MouseDragSource {
  std::vector<std::string> got;
  void dragMayStart(int32_t x, int32_t y) override {
    got.push_back("may " + std::to_string(x) + "," + std::to_string(y));
  }
  void dragStarted(int32_t sx, int32_t sy, int32_t x, int32_t y) override {
    got.push_back("start " + std::to_string(sx) + "," + std::to_string(sy) + " at " +
                  std::to_string(x) + "," + std::to_string(y));
  }
};

class MouseHandlerGtkTest : public ::testing::Test {
 protected:
  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};
  Log log;
  MouseHandlerGtk handler{&log, nullptr, 400};

  void click(int count) {
    handler.handle(Type::kPress, 5, 6, count);
    handler.handle(Type::kRelease, 5, 6, count);
  }
  void wait(int ms) {
    clock.advanceMs(ms);
    timers.processTimers();
  }
};

constexpr uint32_t P = qvutil::MouseEvent::kPressed, C = qvutil::MouseEvent::kClicked,
                   D = qvutil::MouseEvent::kDoubleClicked,
                   S = qvutil::MouseEvent::kSingleClickConfirmed, M = qvutil::MouseEvent::kMoved,
                   L = qvutil::MouseEvent::kLeft;

using Kinds = std::vector<uint32_t>;

}  // namespace

TEST_F(MouseHandlerGtkTest, ClickSequencesGiveTheirKindsAndTheConfirmation) {
  struct Case {
    const char* name;
    int clicks;
    bool takeDouble;
    Kinds before;  // up to the double-click time plus 99 ms
    Kinds after;   // once it has passed
  } cases[] = {
      {"single", 1, false, {P, C}, {P, C, S}},
      {"double taken", 2, true, {P, C, P, D}, {P, C, P, D}},
      {"double not taken goes on as one click", 2, false, {P, C, P, D, C}, {P, C, P, D, C, S}},
      {"triple taken: the third click restarts nothing",
       3,
       true,
       {P, C, P, D, P, C},
       {P, C, P, D, P, C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.kinds.clear();
    log.takeDouble = c.takeDouble;
    for (int i = 1; i <= c.clicks; ++i) {
      click(i);
      wait(50);
    }
    wait(400 + 99 - 50);
    EXPECT_EQ(log.kinds, c.before);
    wait(1);
    EXPECT_EQ(log.kinds, c.after);
    wait(5000);
    EXPECT_EQ(log.kinds, c.after);
  }
}

TEST_F(MouseHandlerGtkTest, ReleaseWithoutPressIsNoClickAndMovesAndLeavesPassThrough) {
  EXPECT_FALSE(handler.handle(Type::kRelease, 1, 1, 1));
  handler.handle(Type::kMove, 3, 4, 0);
  handler.handle(Type::kLeave, 3, 4, 0);
  EXPECT_EQ(log.kinds, (Kinds{M, L}));
  EXPECT_FALSE(handler.confirmPending());
  EXPECT_TRUE(handler.handleContextMenu(9, 9) == false);
  EXPECT_EQ(log.kinds.back(), qvutil::MouseEvent::kContextMenu);
}

TEST_F(MouseHandlerGtkTest, DraggingFromADragSourceReachesNoCallback) {
  Drags drags;
  handler.setDragSource(&drags);
  int t = qvutil::DragDetector::threshold();
  handler.handle(Type::kPress, 10, 10, 1);
  handler.handle(Type::kMove, 10 + t, 10, 0);      // not yet beyond the threshold
  handler.handle(Type::kMove, 10 + t + 1, 10, 0);  // now it starts
  handler.handle(Type::kMove, 40, 40, 0);          // started once only
  EXPECT_EQ(drags.got, (std::vector<std::string>{
                           "may 10,10", "start 10,10 at " + std::to_string(10 + t + 1) + ",10"}));
  EXPECT_EQ(log.kinds, (Kinds{P}));
  // Without the button the pointer's moves reach the callback again.
  handler.handle(Type::kRelease, 40, 40, 1);
  handler.handle(Type::kMove, 41, 40, 0);
  EXPECT_EQ(log.kinds, (Kinds{P, C, M}));
}

TEST_F(MouseHandlerGtkTest, AfterADragThatTookTheReleaseMovesReachTheCallbackAgain) {
  Drags drags;
  handler.setDragSource(&drags);
  int t = qvutil::DragDetector::threshold();
  handler.handle(Type::kPress, 10, 10, 1);
  handler.handle(Type::kMove, 10 + t + 1, 10, 0);
  // GTK's drag had the release; no click follows the end.
  handler.dragEnded();
  handler.handle(Type::kMove, 41, 40, 0);
  handler.handle(Type::kRelease, 41, 40, 1);
  EXPECT_EQ(log.kinds, (Kinds{P, M}));
}

TEST_F(MouseHandlerGtkTest, DestroyingTheHandlerCancelsItsConfirmation) {
  auto h = std::make_unique<MouseHandlerGtk>(&log, nullptr, 100);
  h->handle(Type::kPress, 1, 1, 1);
  h->handle(Type::kRelease, 1, 1, 1);
  EXPECT_TRUE(h->confirmPending());
  h.reset();
  wait(1000);
  EXPECT_EQ(log.kinds, (Kinds{P, C}));
}
