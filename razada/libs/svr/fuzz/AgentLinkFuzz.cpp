// The server's messages to the session agent, fed a few bytes per loop
// turn: only exceptions of the platform family may come out, and nothing
// may outlive one input. "launchUi" is read as far as its descriptor; the
// sound requests drive the capture service over a source whose captures
// report a format and fail now and then.
// "setParams" is left out: it sets the process's parameters, which would
// carry over from one input to the next.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "SocketFeed.h"
#include "aud/AudioCapture.h"
#include "aud/AudioSourceServer.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "os/SocketUtil.h"
#include "svr/SServerAgent.h"
#include "svr/UiLauncher.h"

namespace {

class NullDesktop : public svr::SDesktop {
 public:
  void start(svr::SServer*) override {}
  void stop() override {}
  void requestUpdate() override {}
  void pointerEvent(plat::Point, uint32_t, bool) override {}
  void keyEvent(uint32_t, bool) override {}
  void clientCutText(int32_t length, const char* text) override {
    if (length > 0) last = static_cast<uint8_t>(text[length - 1]);
  }
  rfb::Rect getRect() override { return rfb::Rect(0, 0, 64, 32); }
  uint8_t last = 0;
};

class NullCapture : public aud::AudioCapture {
 public:
  explicit NullCapture(aud::AudioCaptureCallback* cb) {
    aud::AudioFormat f = aud::AudioFormat::stereo48k();
    cb->format(f);
  }
  void pause(bool) override {}
};

// Every third start fails, as a missing device does.
class NullSource : public aud::AudioSource {
 public:
  std::unique_ptr<aud::AudioCapture> createCapture(aud::AudioCaptureCallback* cb, int,
                                                   int) override {
    if (++starts % 3 == 0) throw plat::Exception("no device");
    return std::make_unique<NullCapture>(cb);
  }
  int starts = 0;
};

struct Ended : svr::SServerAgent::Callback {
  void desktopStateChanged(svr::SServerAgent*, bool) override {}
  void serverClosed(svr::SServerAgent*) override { ended = true; }
  bool ended = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = 1 + (data[0] & 15);
  data++;
  size = std::min<size_t>(size - 1, 65536);
  if (memmem(data, size, "setParams", 9)) return 0;

  int fds[2];
  os::socketPairNoInherit(fds);
  io::FdSelectManager loop(true);
  NullDesktop desktop;
  Ended ended;
  NullSource source;
  {
    svr::SServerAgent agent(&ended, &desktop);
    aud::AudioSourceServer audio(&agent.channel(), &source);
    // Its argument lists are read too; bytes alone carry no descriptor, so
    // nothing is ever started.
    svr::UiLauncher launcher(&agent.channel());
    agent.ioAccept(new io::FdIo(fds[0], true));
    for (size_t pos = 0; pos < size && !ended.ended; pos += step) {
      qtmfuzz::feedSocket(fds[1], data + pos, std::min(step, size - pos));
      loop.runOnce(0);
    }
    ::shutdown(fds[1], SHUT_WR);
    for (int i = 0; i < 4 && !ended.ended; i++) loop.runOnce(0);
  }
  loop.runOnce(0);
  ::close(fds[1]);
  return 0;
}
