#pragma once

#include <memory>

#include "rfb/SConnection.h"
#include "rfb/SMsgWriter.h"
#include "rfb/SProtoV4Down.h"

namespace rfb {

// Version 3 (3.3, 3.7, 3.8) on the server: u8 message types, no framing and
// no extension messages.
class SProtoV3 : public SProtoV4Down {
 public:
  explicit SProtoV3(SConnection* conn);
  ~SProtoV3() override;

  bool processClientInitMsg() override;
  bool processInitExtsMsg() override;
  bool processNormalMsg() override;
  SMsgWriter* getMsgWriter() override { return writer_.get(); }
  void inStreamChanged() override;
  void outStreamChanged() override;

 protected:
  void createMsgWriter() override;

 private:
  bool readMsgType();

  std::unique_ptr<SMsgWriterV3> writer_;
};

class SProtoV3Factory : public SProtoFactory {
 public:
  std::unique_ptr<SProto> create(SConnection* conn) override;
  Version offeredVersion(SConnection* conn) override { return Version(3, 8); }
};

}  // namespace rfb
