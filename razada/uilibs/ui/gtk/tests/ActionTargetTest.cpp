// Action targets on a GObject with signals that needs no display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ui/gtk/ActionTarget.h"

namespace {

struct Recorder : ui::ActionCallback {
  void action(GObject* sender) override {
    trace.push_back(sender == expected ? "action" : "action from another");
    if (then) then();
  }
  void doubleAction(GObject* sender) override {
    trace.push_back(sender == expected ? "double" : "double from another");
  }
  GObject* expected = nullptr;
  std::vector<std::string> trace;
  std::function<void()> then;
};

class ActionTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control = G_OBJECT(gtk_adjustment_new(0, 0, 100, 1, 10, 0));
    g_object_ref_sink(control);
    recorder.expected = control;
  }
  void TearDown() override { g_object_unref(control); }
  void act() { gtk_adjustment_set_value(GTK_ADJUSTMENT(control), ++value); }
  void actDouble() { gtk_adjustment_configure(GTK_ADJUSTMENT(control), value, 0, 200, 1, 10, 0); }

  GObject* control = nullptr;
  Recorder recorder;
  double value = 0;
};

TEST_F(ActionTargetTest, SignalsReachTheActionAndTheDoubleAction) {
  ui::ActionTarget target(&recorder);
  EXPECT_FALSE(target.bind(control)) << "an adjustment has no action of its own";
  target.bind(control, "value-changed");
  target.bind(control, "changed", true);
  act();
  actDouble();
  EXPECT_EQ(recorder.trace, (std::vector<std::string>{"action", "double"}));
}

TEST_F(ActionTargetTest, AReleasedTargetLeavesTheControlWithNothingConnected) {
  auto target = std::make_unique<ui::ActionTarget>(&recorder);
  target->bind(control, "value-changed");
  target.reset();
  act();
  EXPECT_TRUE(recorder.trace.empty());
  EXPECT_FALSE(g_signal_has_handler_pending(
      control, g_signal_lookup("value-changed", GTK_TYPE_ADJUSTMENT), 0, FALSE));
}

TEST_F(ActionTargetTest, AnActionMayReleaseItsOwnTarget) {
  auto target = std::make_unique<ui::ActionTarget>(&recorder);
  target->bind(control, "value-changed");
  recorder.then = [&] { target.reset(); };
  act();
  act();
  EXPECT_EQ(recorder.trace, (std::vector<std::string>{"action"}));
}

TEST_F(ActionTargetTest, AThrowingActionIsLoggedOnActionCxx) {
  plat::test::LogCapture log("ActionCxx");
  ui::ActionTarget target(&recorder);
  target.bind(control, "value-changed");
  recorder.then = [] { throw std::runtime_error("button broke"); };
  act();
  EXPECT_EQ(log.textsFrom("ActionCxx"),
            std::vector<std::string>{"Unhandled exception: Action: button broke"});
}

}  // namespace
