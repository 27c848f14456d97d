#pragma once

#include <exception>

#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace host {

// Runs a callback from C: no exception reaches GLib; each is logged.
template <typename F>
void guarded(plat::LogSrc& log, const char* what, F&& f) {
  try {
    f();
  } catch (const plat::Exception& e) {
    log.error("%s: %s", what, e.msg());
  } catch (const std::exception& e) {
    log.error("%s: %s", what, e.what());
  } catch (...) {
    log.error("%s failed", what);
  }
}

}  // namespace host
