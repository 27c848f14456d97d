#include "os/NestedLoop.h"

#include <glib.h>

namespace os {

NestedLoop::NestedLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}

NestedLoop::~NestedLoop() { g_main_loop_unref(loop_); }

void NestedLoop::run() { g_main_loop_run(loop_); }

void NestedLoop::quit() { g_main_loop_quit(loop_); }

}  // namespace os
