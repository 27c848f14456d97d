#pragma once

#include <memory>

#include "rdr/FramedInStream.h"
#include "rfb/CProtoV5Up.h"

namespace rfb {

// Protocol version 5.0: every message, the security phase included, is one
// frame-format-4 message beginning with a u16 type.
class CProtoV5 : public CProtoV5Up {
 public:
  explicit CProtoV5(CConnection* conn);
  ~CProtoV5() override;

  void inStreamChanged() override;

 protected:
  // A later version framed the same way, with its own writer.
  CProtoV5(CConnection* conn, std::unique_ptr<CMsgWriterV4> writer, Version version);

  bool runStates() override;
  bool setStateFn(StateFn fn) override {
    setState(fn);
    return true;
  }
  bool endOfMsg() override;
  bool selectReader(int type) override;
  bool readCloseReasonMsg() override;

 private:
  bool readFrameHeader();
  bool readFbUpdateStart();
  bool readFbUpdateEnd();

 protected:
  rdr::InStreamV4 framedIn_;
};

// Offers 5.0 before any version is agreed; afterwards only when the session
// has cipher suites to offer.
class CProtoV5Factory : public CProtoFactory {
 public:
  std::unique_ptr<CProto> create(CConnection* conn) override;
  Version maxVersion(CConnection* conn) override;
};

}  // namespace rfb
