#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rdr/FramedOutStream.h"
#include "rdr/NullOutStream.h"
#include "rfb/MsgWriter.h"
#include "rfb/Rect.h"

namespace rfb {

class CConnection;
class PixelFormat;

// The sink at the end of the viewer's input-filter chain.
class InputHandler {
 public:
  virtual ~InputHandler();
  virtual void keyEvent(uint32_t keysym, bool down) = 0;
  virtual void pointerEvent(Point position, uint32_t buttonMask, bool relative) = 0;
  virtual void clientCutText(int32_t length, const char* text) = 0;
};

// The client's messages. One subclass per version family frames them.
class CMsgWriter : public MsgWriter, public InputHandler {
 public:
  CMsgWriter(CConnection* conn, rdr::OutStream* out);
  ~CMsgWriter() override;

  virtual void writeClientInit(bool shared) = 0;
  virtual void writeSetPixelFormat(const PixelFormat& pf);
  virtual void writeSetEncodings(int32_t count, const int32_t* encodings);
  // secondFlag: the version-4 request flag; version 3 sends nothing with it.
  virtual void writeFramebufferUpdateRequest(const Rect& r, bool incremental, bool secondFlag) = 0;
  void keyEvent(uint32_t keysym, bool down) override;
  void pointerEvent(Point position, uint32_t buttonMask, bool relative) override;
  void clientCutText(int32_t length, const char* text) override;

 protected:
  CConnection* cconn_;
};

// Version 3: a u8 type; nothing of the version-4 messages reaches the server.
class CMsgWriterV3 : public CMsgWriter {
 public:
  CMsgWriterV3(CConnection* conn, rdr::OutStream* out);
  ~CMsgWriterV3() override;

  void writeExtensionEnable(const char* name, bool on) override {}
  rdr::OutStream& writeExtensionMsg(const char* name) override;
  int32_t maxExtensionMsgLength(const char* name) override { return 0; }
  void writeCloseReason(const ConnClose& reason) override {}
  void writeSync(uint32_t id, bool isReply) override {}
  rdr::OutStream& startMsg(int type) override;
  void endMsg(bool flush = true) override;
  void writeClientInit(bool shared) override;
  void writeFramebufferUpdateRequest(const Rect& r, bool incremental, bool secondFlag) override;

  void setOutStream(rdr::OutStream* out) { out_ = out; }

 private:
  std::unique_ptr<rdr::NullOutStream> nullOut_;
  bool inNullMsg_ = false;
};

// Versions 4 and 5: every message one frame-format-4 message with a u16 type.
class CMsgWriterV4 : public CMsgWriter {
 public:
  CMsgWriterV4(CConnection* conn, rdr::OutStream* underlying);
  ~CMsgWriterV4() override;

  rdr::OutStream& startMsg(int type) override;
  void endMsg(bool flush = true) override;
  void writeClientInit(bool shared) override;
  void writeFramebufferUpdateRequest(const Rect& r, bool incremental, bool secondFlag) override;

  void setUnderlying(rdr::OutStream* underlying) { framed_.setUnderlying(underlying); }

  // Version 6: ClientInit with the media offer, and message 25. Texts above
  // kMaxSdpLength throw rdr::StringTooLongException.
  static constexpr int32_t kMaxSdpLength = 10240;
  void writeClientInitWithSdp(bool shared, const std::string& sdp);
  void writeSdp(bool offer, const std::string& sdp, bool provisional);

 private:
  rdr::OutStreamV4 framed_;
};

}  // namespace rfb
