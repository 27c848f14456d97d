#pragma once

#include "fops/JobMgr.h"
#include "rdr/NullOutStream.h"
#include "rfb/Extension.h"

namespace rfb {
class MsgWriter;
}

namespace fops {

// The file-operations client on one RFB connection: the extension "CFops",
// whose messages are addressed to the server's "SFops". It carries the
// transfer jobs of JobMgr and tells its owner when the server offers the
// service.
class CFopsMgr : public rfb::CExtension, private FopsProto::Writer, public JobMgr {
 public:
  static constexpr const char* kName = "CFops";
  static constexpr const char* kPeerName = "SFops";

  class Callback : public JobMgr::Callback {
   public:
    // The server's "SFops" came or went.
    virtual void peerServiceChanged(bool available) = 0;
  };

  // Registers the extension on the connection: a server that already
  // offers "SFops" is reported during construction.
  CFopsMgr(rfb::Connection* connection, Callback* callback, JobCallback* jobCallback);
  // Messages from here on are dropped; the jobs go unreported.
  ~CFopsMgr() override;

  const char* name() const override { return kName; }
  bool processMsg(rdr::InStream& in, rfb::Connection& conn) override;
  void peerEnabled(rfb::Connection& conn, const char* name, bool on) override;
  void writeReady(rfb::Connection& conn) override;

 private:
  rdr::OutStream& startMsg(const char* name) override;
  void endMsg() override;

  rfb::Connection* connection_;
  Callback* callback_;
  rfb::MsgWriter* writer_ = nullptr;  // of the message being written
  rdr::NullOutStream discard_;
};

}  // namespace fops
