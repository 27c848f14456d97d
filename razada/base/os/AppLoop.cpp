#include "os/AppLoop.h"

#include <glib.h>

#include "io/IoRunLoopManager.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"

namespace os {

AppLoop* AppLoop::inst = nullptr;
int AppLoop::exitCode = 0;

namespace {

// Lives until the process exits, like the main context it serves.
io::IoRunLoopManager* processManager = nullptr;

}  // namespace

AppLoop::Impl::~Impl() = default;

AppLoop::AppLoop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  PLAT_ASSERT(!inst);
  inst = this;
  if (!impl_) impl_ = std::make_unique<AppLoopImpl>();
}

AppLoop::~AppLoop() {
  impl_.reset();
  inst = nullptr;
}

int AppLoop::run() {
  plat::initLogging();
  return impl_->run();
}

void AppLoop::stop(int code) {
  PLAT_ASSERT(inst);
  exitCode = code;
  inst->impl_->stop();
}

AppLoopImpl::AppLoopImpl() {
  if (!processManager) processManager = new io::IoRunLoopManager(false);
  loop_ = g_main_loop_new(processManager->context(), FALSE);
}

AppLoopImpl::~AppLoopImpl() { g_main_loop_unref(loop_); }

int AppLoopImpl::run() {
  g_main_loop_run(loop_);
  return AppLoop::lastExitCode();
}

void AppLoopImpl::stop() { g_main_loop_quit(loop_); }

io::IoRunLoopManager* AppLoopImpl::manager() { return processManager; }

}  // namespace os
