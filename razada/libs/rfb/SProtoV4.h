#pragma once

#include <memory>

#include "rdr/FramedInStream.h"
#include "rfb/SConnection.h"
#include "rfb/SMsgWriter.h"
#include "rfb/SProtoV4Down.h"

namespace rfb {

// Version 4 (4.0, 4.1) on the server: after the security phase every
// message is one frame-format-4 message beginning with a u16 type.
class SProtoV4 : public SProtoV4Down {
 public:
  explicit SProtoV4(SConnection* conn);
  ~SProtoV4() override;

  bool extensionsReady() const override;
  bool processClientInitMsg() override { return runFramed(); }
  bool processInitExtsMsg() override { return runFramed(); }
  bool processNormalMsg() override { return runFramed(); }
  void writeConnFailed(const ConnClose& reason) override;
  SMsgWriter* getMsgWriter() override { return writer_.get(); }
  void inStreamChanged() override;
  void outStreamChanged() override;

 protected:
  void createMsgWriter() override;
  bool moreInMsg() override { return !framedIn_.atEnd(); }

 private:
  bool runFramed();
  bool readFrameHeader();
  bool readMsgType();
  bool endOfMsg();
  bool readCloseReasonMsg();

  rdr::InStreamV4 framedIn_;
  std::unique_ptr<SMsgWriterV4> writer_;
};

class SProtoV4Factory : public SProtoFactory {
 public:
  std::unique_ptr<SProto> create(SConnection* conn) override;
  Version offeredVersion(SConnection* conn) override { return Version(4, 1); }
};

}  // namespace rfb
