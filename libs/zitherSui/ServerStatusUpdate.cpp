#include "zitherSui/ServerStatusUpdate.h"

#include <cstring>

#include "plat/LogSrc.h"
#include "rdr/FramedOutStream.h"
#include "rdr/InStream.h"
#include "score/Mode.h"

namespace zitherSui {

namespace {

plat::LogSrc vlog("ServerStatusUpdate");

}  // namespace

ServerStatusUpdate::ServerStatusUpdate(io::MsgIpc* channel) {
  setChannel(channel);
  channel->addReader("updateUi", this);
  channel->addReader("privacyStatus", this);
}

ServerStatusUpdate::~ServerStatusUpdate() {
  if (channel_) channel_->removeReader(this);
}

bool ServerStatusUpdate::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  if (!std::strcmp(name, "updateUi")) {
    const uint8_t mode = in.readU8();
    const uint8_t status = in.readU8();
    // A mode we do not know would steer later launches (elevated or not):
    // the whole message is refused rather than guessed at.
    if (!score::isModeValue(mode)) {
      vlog.error("updateUi with unknown mode %u refused", mode);
      return true;
    }
    score::setCurrentMode(mode);
    status_ = status;
  } else {
    privacy_ = in.readU8() != 0;
  }
  writeTrayIcon();
  return true;
}

void ServerStatusUpdate::severityChanged(uint32_t severity) {
  if (severity == severity_) return;
  severity_ = severity;
  writeTrayIcon();
}

void ServerStatusUpdate::writeTrayIcon() {
  if (!channel_) return;
  rdr::OutStream& out = channel_->writeMsg("updateTrayIcon");
  out.writeU8(static_cast<uint8_t>(severity_ & 0xff));
  out.writeU8(status_);
  out.writeU8(privacy_ ? 1 : 0);
  channel_->endMsg(true);
}

}  // namespace zitherSui
