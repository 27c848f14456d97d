/*
 * Runs xclip as a child process and turns the GLib loop while waiting for it, so that this process
 * can answer a clipboard request the child makes. Copying feeds the text to the child's stdin and
 * closes it; pasting drains its stdout to the end. Both keep their state in one Run, which the
 * child watch completes when the child ends.
 */
#include "Xclip.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <functional>

#include "UiSession.h"

namespace uitest {

namespace {

// The child watch keeps a pointer to this, so it must stay in place until the child has ended.
struct Run {
  GPid pid = 0;
  int in = -1;
  int out = -1;
  bool ended = false;
  int status = 0;
};

bool start(Run& run, const char* mode, bool wantOutput) {
  const char* argv[] = {"xclip", "-selection", "clipboard", mode, nullptr};
  GSpawnFlags flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
  // The xclip that stays behind to serve a copy holds no pipe of ours.
  if (!wantOutput)
    flags = GSpawnFlags(flags | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, flags, nullptr, nullptr,
                                &run.pid, &run.in, wantOutput ? &run.out : nullptr, nullptr,
                                nullptr))
    return false;
  g_child_watch_add(
      run.pid,
      [](GPid pid, gint status, gpointer data) {
        auto* r = static_cast<Run*>(data);
        r->status = status;
        r->ended = true;
        g_spawn_close_pid(pid);
      },
      &run);
  return true;
}

// A run that did not end in time is ended, so its watch finds it.
bool awaitEnd(Run& run, const std::function<bool()>& done) {
  if (iterateUntil(done, 20000)) return true;
  ::kill(run.pid, SIGKILL);
  iterateUntil([&] { return run.ended; }, 20000);
  return false;
}

}  // namespace

bool xclipCopy(const std::string& text) {
  Run run;
  if (!start(run, "-i", false)) return false;
  size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text, so done counts the bytes taken. An interrupted call is
    // repeated; another failure leaves done short, and the copy reports false.
    ssize_t n = ::write(run.in, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(run.in);
  // The first xclip ends once the one that serves the text has gone off.
  if (!awaitEnd(run, [&] { return run.ended; })) return false;
  return done == text.size() && g_spawn_check_wait_status(run.status, nullptr);
}

std::optional<std::string> xclipPaste() {
  Run run;
  if (!start(run, "-o", true)) return std::nullopt;
  ::close(run.in);
  // Non-blocking, so that drain returns when the pipe is empty for now; a blocking read would
  // stall the loop that may have to serve xclip.
  fcntl(run.out, F_SETFL, fcntl(run.out, F_GETFL) | O_NONBLOCK);
  std::string text;
  bool eof = false;
  auto drain = [&] {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(run.out, buf, sizeof buf);
      if (n > 0) {
        text.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) eof = true;
      return;
    }
  };
  const bool ok = awaitEnd(run, [&] {
    drain();
    return eof && run.ended;
  });
  ::close(run.out);
  if (!ok || !g_spawn_check_wait_status(run.status, nullptr)) return std::nullopt;
  return text;
}

}  // namespace uitest
