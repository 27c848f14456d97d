#pragma once

#include <memory>

#include "rdr/FramedInStream.h"
#include "rfb/CMsgWriter.h"
#include "rfb/CProtoV4Down.h"

namespace rfb {

// Protocol version 4 (4.0, 4.1): after the security phase every message is
// one frame-format-4 message beginning with a u16 type.
class CProtoV4 : public CProtoV4Down {
 public:
  explicit CProtoV4(CConnection* conn);
  ~CProtoV4() override;

  bool isNormal() const override;
  void authenticated() override;
  CMsgWriter* getWriter() override { return writer_.get(); }
  void inStreamChanged() override;
  void outStreamChanged() override;
  // A new writer over the connection's current output.
  void resetWriter();

 protected:
  bool runStates() override;

 private:
  bool readFrameHeader();
  bool readMsgType();
  bool endOfMsg();
  bool readFbUpdateStart();
  bool readFbUpdateEnd();
  bool readCloseReasonMsg();

  rdr::InStreamV4 framedIn_;
  std::unique_ptr<CMsgWriterV4> writer_;
};

class CProtoV4Factory : public CProtoFactory {
 public:
  std::unique_ptr<CProto> create(CConnection* conn) override;
  Version maxVersion(CConnection* conn) override { return Version(4, 1); }
};

}  // namespace rfb
