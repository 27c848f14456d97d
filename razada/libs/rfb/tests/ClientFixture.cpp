#include "ClientFixture.h"

#include <cstring>

#include "loc/Localize.h"
#include "loc/Locales.h"
#include "plat/ConfigParameter.h"

namespace rfbtest {

void useEnglishTexts() {
  static bool done = [] {
    loc::localeParam().setParam("en_US", plat::kPriorityPreference);
    loc::Localize::instance().init({});
    return true;
  }();
  (void)done;
}

ClientFixture::ClientFixture() { useEnglishTexts(); }

ClientFixture::~ClientFixture() { conn.reset(); }

rfb::CConnection& ClientFixture::start(rfb::Version preset) {
  conn = std::make_unique<rfb::CConnection>(&cb);
  conn->accept(&io);
  if (preset.major) conn->setVersion(preset);
  conn->startProtocol();
  return *conn;
}

void ClientFixture::pump() {
  for (int i = 0; i < 10000 && conn->processMsg(); i++) {
  }
}

void ClientFixture::serve(const std::vector<uint8_t>& bytes) {
  io.feed(bytes);
  pump();
}

void ClientFixture::advanceMs(int64_t ms) {
  clock.advanceMs(ms);
  timers.processTimers();
}

void ClientFixture::connect(const char* serverVersion) {
  if (!conn) start();
  io.feed(std::string(serverVersion));
  pump();
  const rfb::Version& v = conn->version();
  Bytes sec;
  if (v.major == 3 && v.minor == 3)
    sec.u32(1);
  else
    sec.u8(1).u8(1);
  if (v.atLeast(3, 8)) sec.u32(0);
  serve(sec);
  Bytes init;
  init.u16(1024).u16(768).pixelFormat32();
  if (v.major >= 4) {
    Bytes msg;
    msg.u16(16).raw(init.data()).str8("desk");
    serve(msg.framed());
  } else {
    init.str32("desk");
    serve(init);
  }
  output();
}

}  // namespace rfbtest
