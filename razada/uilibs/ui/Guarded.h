#pragma once

#include <exception>
#include <utility>

#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace ui {

// Runs a callback from C (GTK, GLib, WebKit): no exception reaches their
// frames. Each is logged as "Unhandled exception: <what>: <message>" on the
// caller's source, and the caller answers the platform's default.
template <typename F>
void guarded(plat::LogSrc& log, const char* what, F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const plat::Exception& e) {
    log.error("Unhandled exception: %s: %s", what, e.msg());
  } catch (const std::exception& e) {
    log.error("Unhandled exception: %s: %s", what, e.what());
  } catch (...) {
    log.error("Unhandled exception: %s", what);
  }
}

// As above for a callback that answers: its answer, or the fallback when it
// threw.
template <typename R, typename F>
R guardedOr(plat::LogSrc& log, const char* what, R fallback, F&& f) {
  R answer = fallback;
  guarded(log, what, [&] { answer = std::forward<F>(f)(); });
  return answer;
}

}  // namespace ui
