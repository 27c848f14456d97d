#pragma once

typedef struct _GMainLoop GMainLoop;

namespace os {

// A nested run of the process's GLib main context (where the application
// loop, GTK's events and io's descriptors are dispatched): run returns once
// quit is called, from inside the run.
class NestedLoop {
 public:
  NestedLoop();
  ~NestedLoop();
  NestedLoop(const NestedLoop&) = delete;
  NestedLoop& operator=(const NestedLoop&) = delete;

  void run();
  void quit();

 private:
  GMainLoop* loop_;
};

}  // namespace os
