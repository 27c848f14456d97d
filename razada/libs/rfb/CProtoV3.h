/*
 * Declares the version 3 protocol object and its factory; the writer exists only from
 * authenticated() on, so getWriter() returns null before that.
 */
#pragma once

#include <memory>

#include "rfb/CMsgWriter.h"
#include "rfb/CProtoV4Down.h"

namespace rfb {

// Protocol version 3 (3.3, 3.7, 3.8): u8 message types, no framing and no
// extension messages.
class CProtoV3 : public CProtoV4Down {
 public:
  explicit CProtoV3(CConnection* conn);
  ~CProtoV3() override;

  bool isNormal() const override;
  bool processInitExtsMsg() override;
  bool processInitMsg() override;
  void authenticated() override;
  CMsgWriter* getWriter() override { return writer_.get(); }
  void inStreamChanged() override;
  void outStreamChanged() override;

 protected:
  bool runStates() override;

 private:
  bool readMsgType();
  bool readFramebufferUpdate();

  // -1 outside an update, otherwise the rectangles still to start; 0 means the update's end has
  // yet to be reported.
  int32_t rectsLeft_ = -1;
  std::unique_ptr<CMsgWriterV3> writer_;
};

class CProtoV3Factory : public CProtoFactory {
 public:
  std::unique_ptr<CProto> create(CConnection* conn) override;
  Version maxVersion(CConnection* conn) override { return Version(3, 8); }
};

}  // namespace rfb
