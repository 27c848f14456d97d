#pragma once

#include <memory>

typedef struct _GMainLoop GMainLoop;

namespace io {
class IoRunLoopManager;
}

namespace os {

// The process's main loop: one instance, whose run blocks until stop is
// called with an exit code.
class AppLoop {
 public:
  class Impl {
   public:
    virtual ~Impl();
    virtual int run() = 0;
    virtual void stop() = 0;
  };

  // Without an implementation the GLib one is made.
  explicit AppLoop(std::unique_ptr<Impl> impl = nullptr);
  virtual ~AppLoop();
  AppLoop(const AppLoop&) = delete;
  AppLoop& operator=(const AppLoop&) = delete;

  // Applies the logging configuration, then runs until stopped.
  int run();
  // On the loop's thread: stores the exit code and stops the loop.
  static void stop(int exitCode);

  static AppLoop* instance() { return inst; }
  static int lastExitCode() { return exitCode; }
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
  static AppLoop* inst;
  static int exitCode;
};

// The loop on the thread's GLib main context. The first one made in the
// process creates the process's run-loop manager, kept until exit.
class AppLoopImpl : public AppLoop::Impl {
 public:
  AppLoopImpl();
  ~AppLoopImpl() override;
  int run() override;
  void stop() override;

  static io::IoRunLoopManager* manager();

 private:
  GMainLoop* loop_;
};

}  // namespace os
