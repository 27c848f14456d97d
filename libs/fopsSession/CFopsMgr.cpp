#include "fopsSession/CFopsMgr.h"

#include <algorithm>
#include <cstring>

#include "plat/LogSrc.h"
#include "rdr/OutStream.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"

namespace fops {

namespace {

plat::LogSrc vlog("CFopsMgr");

}  // namespace

CFopsMgr::CFopsMgr(rfb::Connection* connection, Callback* callback, JobCallback* jobCallback)
    : JobMgr(this, callback, jobCallback), connection_(connection), callback_(callback) {
  connection_->enableExtension(this, true);
}

CFopsMgr::~CFopsMgr() {
  proto().setClosing();
  connection_->enableExtension(this, false);
}

bool CFopsMgr::processMsg(rdr::InStream& in, rfb::Connection&) { return proto().processMsg(in); }

void CFopsMgr::peerEnabled(rfb::Connection&, const char* name, bool on) {
  if (std::strcmp(name, kPeerName) == 0) callback_->peerServiceChanged(on);
}

void CFopsMgr::writeReady(rfb::Connection&) { JobMgr::writeReady(); }

rdr::OutStream& CFopsMgr::startMsg(const char* name) {
  writer_ = connection_->getExtensionWriter();
  if (!writer_) {
    // The connection is on its way down; the module drops this manager next.
    vlog.info("Not connected: %s not sent", name);
    return discard_;
  }
  rdr::OutStream& out = writer_->writeExtensionMsg(kPeerName);
  size_t length = std::min<size_t>(std::strlen(name), 255);
  out.writeU8(static_cast<uint8_t>(length));
  out.writeBytes(name, static_cast<int32_t>(length));
  return out;
}

void CFopsMgr::endMsg() {
  if (writer_) writer_->endMsg(true);
  writer_ = nullptr;
}

}  // namespace fops
