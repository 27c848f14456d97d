#pragma once

#include "os/AppLoop.h"
#include "ui/DisplayScale.h"

namespace ui {

// The loop of a process that shows a native interface: gtk_main on the
// default main context, which also serves the process's descriptors and
// timers (os::AppLoopImpl's integration). Stopping, from any callback, goes
// through a source of high priority that ends the loop; the first run
// tells the application delegate that launching has finished, and the
// process's GDK events pass the installed event filters.
class AppLoopImpl : public os::AppLoopImpl {
 public:
  AppLoopImpl();
  ~AppLoopImpl() override;
  int run() override;
  void stop() override;

  bool stopRequested() const { return stopRequested_; }

 private:
  static int onStop(void* self);
  static int onLaunched(void* self);
  // Tells the observers that the loop ends and forgets the pending stop.
  void finishStop();

  // Set by stop, never cleared: a modal run that sees it ends too.
  bool stopRequested_ = false;
  bool stopPending_ = false;  // not yet served by a turn of the loop
  bool running_ = false;
  bool launched_ = false;
  unsigned stopSource_ = 0;
  unsigned launchSource_ = 0;
  int baseLevel_ = 0;
};

// The loop a program's entry makes (after gtk_init, before any window) and
// runs: os::AppLoop on an AppLoopImpl.
class AppLoop : public os::AppLoop {
 public:
  AppLoop();

  // The process's loop's implementation; another kind ends the process.
  static AppLoopImpl& impl();
  // The quit command: unless the delegate objects, the loop stops with 0.
  // Answers whether it stops.
  static bool terminate();
};

// The notification posted on os::NotificationCenter::defaultCenter() (with
// the loop's implementation as object) just before a stopped loop returns.
extern const char* const kAppWillTerminate;

// An accessory application keeps its windows out of the task bar; the
// application layer reads the flag to end when its last window closes.
void setAccessoryApp(bool accessory);
bool isAccessoryApp();

}  // namespace ui
