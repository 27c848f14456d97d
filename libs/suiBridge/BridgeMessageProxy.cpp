#include "suiBridge/BridgeMessageProxy.h"

#include <algorithm>

#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "rdr/FramedOutStream.h"
#include "rdr/InStream.h"

namespace suiBridge {

namespace {
plat::LogSrc vlog("ServerUiBridge");
}

BridgeMessageProxy::BridgeMessageProxy(io::MsgIpc* source, io::MsgIpc* destination)
    : destination_(destination) {
  setChannel(source);
  source->addReader(nullptr, this);
}

BridgeMessageProxy::~BridgeMessageProxy() = default;

void BridgeMessageProxy::destinationChanged() {
  if (copying_) abandoned_ = true;
  copying_ = false;
}

void BridgeMessageProxy::connectionChanged(io::MsgIpc*) {
  if (!copying_) return;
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
    copying_ = true;
  }
  rdr::OutStream& out = destination_->out();
  for (;;) {
    if (in.nUnread() == 0) {
      bool more;
      try {
        more = in.check(false, 1);
      } catch (rdr::EndOfMsg&) {
        break;
      }
      if (!more) {
        // The rest comes later: what came so far goes on now, and the
        // channel calls again from here.
        out.flush();
        return false;
      }
    }
    const int32_t room = out.space();
    if (room <= 0) throw rdr::OutStreamFull("OutStream full");
    const int32_t n = std::min(in.nUnread(), room);
    out.writeBytes(in.getPtr(), n);
    in.skip(n);
    in.setCheckpoint();
  }
  copying_ = false;
  destination_->endMsg(true);
  return true;
}

}  // namespace suiBridge
