#include "aud/pulse/PulseDevices.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <cstring>

#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"

namespace aud::pulse {

namespace {

plat::LogSrc vlog("PulseUtil");

plat::StringParameter gPlaybackDevice(
    "AudioPlaybackDevice",
    "The name of the device to use for audio playback, or empty to use the default device. Run "
    "\"pactl list sinks\" for a list of devices.",
    "", true);

constexpr int64_t kConnectMs = 5000;

// A context connected on a main loop of its own, for one question.
class PrivateContext {
 public:
  PrivateContext() {
    loop_ = pa_mainloop_new();
    ctx_ = pa_context_new(pa_mainloop_get_api(loop_), "qtm device query");
  }
  ~PrivateContext() {
    if (ctx_) {
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    pa_mainloop_free(loop_);
  }
  PrivateContext(const PrivateContext&) = delete;
  PrivateContext& operator=(const PrivateContext&) = delete;

  // False when no server answers within the time.
  bool connect() {
    if (!ctx_ || pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return false;
    return runUntil([this] {
             pa_context_state_t s = pa_context_get_state(ctx_);
             return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
           }) &&
           pa_context_get_state(ctx_) == PA_CONTEXT_READY;
  }
  // Runs the loop until the operation is done.
  void wait(pa_operation* op) {
    if (!op) throw plat::ExceptionFmt("PulseAudio: %s", error());
    bool done = runUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    pa_operation_unref(op);
    if (!done) throw plat::Exception("PulseAudio: no answer from the sound server");
  }
  // Turns of the loop, each waiting 100 ms at most, until done or the time is up.
  template <typename F>
  bool runUntil(F done) {
    int64_t end = plat::monotonicNow() + kConnectMs * plat::kTicksPerMs;
    while (!done()) {
      if (plat::monotonicNow() >= end) return false;
      if (pa_mainloop_prepare(loop_, 100000) < 0 || pa_mainloop_poll(loop_) < 0 ||
          pa_mainloop_dispatch(loop_) < 0)
        return false;
    }
    return true;
  }
  pa_context* ctx() { return ctx_; }
  const char* error() { return pa_strerror(pa_context_errno(ctx_)); }

 private:
  pa_mainloop* loop_;
  pa_context* ctx_;
};

}  // namespace

plat::StringParameter& playbackDeviceParam() { return gPlaybackDevice; }

bool isServerAvailable() {
  PrivateContext c;
  return c.connect();
}

std::string findSink(const char* description) {
  if (!description || !*description) return "";
  PrivateContext c;
  if (!c.connect()) throw plat::ExceptionFmt("PulseAudio: %s", c.error());
  struct Search {
    const char* want;
    std::string found;
  } search{description, ""};
  c.wait(pa_context_get_sink_info_list(
      c.ctx(),
      [](pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* s = static_cast<Search*>(data);
        if (eol || !info || !s->found.empty()) return;
        if (info->description && std::strcmp(info->description, s->want) == 0)
          s->found = info->name;
      },
      &search));
  if (search.found.empty()) vlog.info("Failed to find audio device '%s'", description);
  return search.found;
}

}  // namespace aud::pulse
