#pragma once

#include "io/Io.h"
#include "rfb/CConnection.h"
#include "rfb/QualSelector.h"

namespace vwr {

class CSession;

// The transport a connection reads and writes. A base listed before the
// protocol side, so the streams outlive the protocol object that uses them.
class CConnIoHolder {
 protected:
  io::IoHandle ioHandle_;
};

// One RFB connection of a session, with its own quality selection and the
// transport it owns.
class CConn : private CConnIoHolder, public rfb::CConnection {
 public:
  explicit CConn(CSession* session);
  ~CConn() override;

  // Takes the transport; accept hands its streams to the connection later.
  void adoptIo(io::Io* io) { ioHandle_.reset(io); }
  // The transport ended by itself and deletes itself: forget it.
  void ioEnded();
  // Records the reason once and tells the session, which stops reading and
  // tears the connection (and with it the transport) down from the loop.
  void close(const rfb::ConnClose& reason) override;

  // A pixel format for the updates to come: the connection decodes in it
  // and the server is asked for it, in one step.
  void changePixelFormat(const rfb::PixelFormat& pf);

  bool initComplete() const { return initComplete_; }
  void setInitComplete() { initComplete_ = true; }
  bool isClosed() const { return state() == kClosed; }
  rfb::QualSelector& qualSelector() { return qualSelector_; }
  CSession* session() const { return session_; }

 private:
  CSession* session_;
  rfb::QualSelector qualSelector_;
  bool initComplete_ = false;
  bool ioGone_ = false;
};

}  // namespace vwr
