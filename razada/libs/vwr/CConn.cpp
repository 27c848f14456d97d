#include "vwr/CConn.h"

#include "rfb/CMsgWriter.h"
#include "vwr/CSession.h"

namespace vwr {

CConn::CConn(CSession* session)
    : rfb::CConnection(session), session_(session), qualSelector_(this) {}

CConn::~CConn() {
  // Nothing may reach the session from the teardown.
  if (io() && !ioGone_) io()->setHandler(nullptr, false);
}

void CConn::ioEnded() {
  ioGone_ = true;
  ioHandle_.release();
}

void CConn::close(const rfb::ConnClose& reason) {
  if (isClosed()) return;
  rfb::CConnection::close(reason);
  if (io() && !ioGone_) io()->setHandler(nullptr, false);
  session_->connClosed(this);
}

void CConn::changePixelFormat(const rfb::PixelFormat& pf) {
  setPixelFormat(pf);
  if (rfb::CMsgWriter* w = writer()) w->writeSetPixelFormat(pf);
}

}  // namespace vwr
