/*
 * Copies messages from one channel to another piece by piece. readMsg opens the outgoing message,
 * hands what has arrived to the destination through takeArrived, and keeps copying_ set between
 * calls until the payload ends. The two callbacks for a changed connection both clear copying_,
 * but only the one for the source still ends the outgoing message.
 */
#include "suiBridge/BridgeMessageProxy.h"

#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "rdr/FramedOutStream.h"
#include "rdr/InStream.h"

namespace suiBridge {

namespace {
plat::LogSrc vlog("ServerUiBridge");
}

bool takeArrived(rdr::InStream& in, const std::function<void(const uint8_t*, int32_t)>& take) {
  for (;;) {
    if (in.nUnread() == 0) {
      try {
        if (!in.check(false, 1)) return false;
      } catch (rdr::EndOfMsg&) {
        return true;
      }
    }
    const int32_t n = in.nUnread();
    take(in.getPtr(), n);
    in.skip(n);
    in.setCheckpoint();
  }
}

BridgeMessageProxy::BridgeMessageProxy(io::MsgIpc* source, io::MsgIpc* destination)
    : destination_(destination) {
  setChannel(source);
  source->addReader(nullptr, this);
}

BridgeMessageProxy::~BridgeMessageProxy() = default;

void BridgeMessageProxy::destinationChanged() {
  // Set only in the middle of a copy: set while idle, it would make readMsg drop the next whole
  // message.
  if (copying_) abandoned_ = true;
  copying_ = false;
}

void BridgeMessageProxy::connectionChanged(io::MsgIpc*) {
  if (!copying_) return;
  // Cleared before endMsg, so that a throw there still leaves the proxy ready for a new message.
  copying_ = false;
  try {
    destination_->endMsg(true);
  } catch (plat::Exception& e) {
    vlog.debug("%s: a cut message not ended: %s", destination_->name(), e.msg());
  }
}

bool BridgeMessageProxy::readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) {
  if (abandoned_) {
    // The channel skips what is left of it.
    abandoned_ = false;
    return true;
  }
  if (!copying_) {
    if (!destination_->isConnected()) {
      vlog.debug("%s: Discarding message '%s'", destination_->name(), name);
      return true;
    }
    destination_->writeMsg(name);
    // Set only once writeMsg has returned, so a throw there leaves no message marked as open.
    copying_ = true;
  }
  rdr::OutStream& out = destination_->out();
  const bool ended = takeArrived(in, [&out](const uint8_t* data, int32_t n) {
    if (out.space() < n) throw rdr::OutStreamFull("OutStream full");
    out.writeBytes(data, n);
  });
  if (!ended) {
    // What came so far goes on now; the channel calls again with the rest.
    out.flush();
    return false;
  }
  copying_ = false;
  destination_->endMsg(true);
  return true;
}

}  // namespace suiBridge
