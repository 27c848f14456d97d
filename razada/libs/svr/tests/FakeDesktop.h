#pragma once

#include <memory>
#include <string>
#include <vector>

#include "svr/SServer.h"
#include "svr/ShmPixelBuffer.h"
#include "svr/UpdateScheduler.h"

namespace svrtest {

// A desktop that records what the link asks of it and paints known pixels
// (0x00102030 everywhere at start) into a shared buffer; updates go through
// the real scheduler, and each update request paints one more square. The
// key F12 (0xffc9) resizes it to 100 pixels wide.
class FakeDesktop : public svr::SDesktop {
 public:
  static constexpr uint32_t kBackground = 0x00102030;

  void start(svr::SServer* server) override;
  void stop() override;
  void requestUpdate() override;
  void pointerEvent(plat::Point p, uint32_t mask, bool rel) override;
  void keyEvent(uint32_t keysym, bool down) override;
  void clientCutText(int32_t length, const char* text) override;
  rfb::Rect getRect() override { return rfb::Rect(0, 0, width, 32); }

  void resize(int w);
  void paint(const rfb::Rect& r, uint32_t pixel);

  int width = 64;
  bool failStart = false;
  // Paint a square on every update request (the double's paced updates).
  bool paintOnRequest = false;
  int requests = 0;
  std::vector<std::string> calls;
  std::vector<std::string> cutTexts;
  std::unique_ptr<svr::ShmPixelBuffer> pb;
  svr::UpdateScheduler scheduler;

 private:
  svr::SServer* server_ = nullptr;
};

}  // namespace svrtest
