/*
 * Logs the calls it gets, owns the pixel buffer and reports changed areas to the scheduler.
 * Painting marks and schedules an area, and requestUpdate then has the scheduler try an update.
 * The server pointer is held from start to stop, and resize needs it to hand over the new buffer.
 */
#include "FakeDesktop.h"

#include "plat/Exception.h"
#include "rfb/Region.h"

namespace svrtest {

void FakeDesktop::start(svr::SServer* server) {
  calls.push_back("start");
  if (failStart) throw plat::Exception("no display");
  // Must precede resize, which calls through server_.
  server_ = server;
  resize(width);
  scheduler.setServer(server);
}

void FakeDesktop::stop() {
  calls.push_back("stop");
  scheduler.setServer(nullptr);
  server_ = nullptr;
}

void FakeDesktop::requestUpdate() {
  calls.push_back("requestUpdate");
  if (paintOnRequest && pb) {
    // Eight squares side by side, then over again: with requests at 9, i is 1, so x runs from 4 to
    // 8 in pixel 0x00ff0001.
    int i = requests % 8;
    paint(rfb::Rect(i * 4, 8, i * 4 + 4, 12), 0x00ff0000u + uint32_t(i));
  }
  requests++;
  scheduler.tryUpdate();
}

void FakeDesktop::pointerEvent(plat::Point p, uint32_t mask, bool rel) {
  calls.push_back("pointer " + std::to_string(p.x) + "," + std::to_string(p.y) + " " +
                  std::to_string(mask) + (rel ? " rel" : ""));
}

void FakeDesktop::keyEvent(uint32_t keysym, bool down) {
  calls.push_back("key " + std::to_string(keysym) + (down ? " down" : " up"));
  if (keysym == 0xffc9 && down && server_) resize(100);
}

void FakeDesktop::clientCutText(int32_t length, const char* text) {
  cutTexts.emplace_back(text, static_cast<size_t>(length));
}

void FakeDesktop::resize(int w) {
  width = w;
  pb = std::make_unique<svr::ShmPixelBuffer>(rfb::PixelFormat::rgb888(), getRect());
  pb->fillRect(getRect(), kBackground);
  scheduler.addChanged(rfb::Region(getRect()));
  scheduler.schedule();
  server_->setPixelBuffer(pb.get());
}

void FakeDesktop::paint(const rfb::Rect& r, uint32_t pixel) {
  pb->fillRect(r, pixel);
  scheduler.addChanged(rfb::Region(r));
  scheduler.schedule();
}

}  // namespace svrtest
