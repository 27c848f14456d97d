#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "plat/ConfigParameter.h"
#include "rdr/ByteReader.h"
#include "rfb/Connection.h"
#include "rfb/Decoder.h"
#include "rfb/DecoderCallback.h"
#include "rfb/Proto.h"
#include "rfb/Rect.h"

namespace rfb {

class CConnection;
class CMsgWriter;
class CursorWithAlpha;
class CursorWithMask;
class Security;

// The client's protocol object: reads the server's initialisation, updates
// and their rectangles, colour maps, bells and clipboard text, and checks
// every rectangle and desktop size. Subclasses frame the messages of their
// version and run its security phase.
class CProto : public Proto, public DecoderCallback {
 public:
  using StateFn = bool (CProto::*)();

  explicit CProto(CConnection* conn);
  ~CProto() override;

  virtual void start() {}
  virtual bool processSecurityMsg() { return runStates(); }
  virtual bool processInitExtsMsg() { return runStates(); }
  virtual void sendClientInit(bool shared);
  virtual bool processInitMsg() { return runStates(); }
  // Processes one message (or one rectangle); false when input ran short.
  virtual bool processMsg() { return runStates(); }
  virtual void authenticated() {}
  // The cipher's key exchange produced its keys (versions 5 and 6).
  virtual void keyExchangeDone() {}
  virtual void requestFullUpdate();
  virtual void closed() {}
  virtual bool serverOfferedSecType(uint32_t number) { return false; }
  virtual Security* getSecurity() { return nullptr; }
  virtual CMsgWriter* getWriter() = 0;
  virtual void inStreamChanged() = 0;
  virtual void outStreamChanged() = 0;
  // The connection's media channel was opened or replaced (version 6).
  virtual void mediaChannelChanged() {}
  // Whether the media session may send its own offers (version 6).
  virtual void mediaFlagChanged(bool flag) {}
  // The audio transport's description, or null (version 6).
  virtual plat::String transportDescription() const { return plat::String(); }

  // The name of the last data rectangle's encoding, or null before one.
  virtual plat::String lastEncodingName() const;
  virtual bool peerSupportsEncoding(int32_t encoding) const;
  int protocolMajor() const override;
  bool clientOrder() const { return clientOrder_; }

  static plat::IntParameter& maxDesktopAreaParam();
  // Refuses sides outside 1..32767 and areas above _MaxDesktopArea.
  static void checkDesktopSize(int32_t width, int32_t height);

 protected:
  virtual bool runStates() = 0;
  void setState(StateFn fn) { state_ = fn; }
  // The state loop of the framed versions: runs steps until a message is
  // complete (the next step is frameStart) or input runs short. A finished
  // step without a successor continues with endOfMsg.
  bool runFramedStates(StateFn frameStart, StateFn endOfMsg);

  // Starts the reader of a message that every version carries; false for
  // a type that is not one of them.
  bool dispatchCommon(int type);
  bool readColourMapEntries();
  bool readBell();
  bool readCutText() { return readServerCutText() && endMessage(); }
  bool readExtEnable() { return readExtensionEnable() && endMessage(); }
  bool readExtMsg() { return readExtensionMsg() && endMessage(); }
  bool readSyncMsg() { return readSync() && endMessage(); }
  bool endMessage() {
    state_ = nullptr;
    return true;
  }

  // Rectangles: the header, then the step of its encoding.
  bool readRect();
  bool readRectHeader();
  bool readRectData();
  bool readCopyRect();
  bool readCursor();
  bool readCursorWithAlpha();
  void checkRect(const Rect& r) const;

  // The server's initialisation; the name's length field is 32 bits in
  // version 3, 8 bits later.
  void readServerInit(bool longName);

  CConnection* cconn_;
  StateFn state_ = nullptr;
  Rect rect_;
  int32_t encoding_ = 0;
  int32_t lastEncoding_ = -1;
  bool clientOrder_ = false;

 private:
  // The cached decoder of an encoding, made on first use.
  Decoder& getDecoder(int32_t encoding);
  void finishCursor(std::unique_ptr<class Cursor> cursor);

  std::map<int32_t, std::unique_ptr<Decoder>> decoders_;
  std::unique_ptr<CursorWithMask> maskCursor_;
  std::unique_ptr<CursorWithAlpha> alphaCursor_;
  rdr::ByteReader maskReader_;
  rdr::ByteReader pixelReader_;
  bool alphaStarted_ = false;
  bool cursorPixelsDone_ = false;
};

// Makes the protocol object of one major version.
class CProtoFactory {
 public:
  virtual ~CProtoFactory();
  virtual std::unique_ptr<CProto> create(CConnection* conn) = 0;
  // The highest version this factory can speak on the connection; major 0
  // when it cannot.
  virtual Version maxVersion(CConnection* conn) = 0;
};

}  // namespace rfb
