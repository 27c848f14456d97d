#pragma once

#include <cstdint>

#include "rfb/Proto.h"

namespace rdr {
class OutStream;
}

namespace rfb {

class ColourMap;
class ConnClose;
class SConnection;
class SMsgWriter;
class Security;

// The server's protocol object: decodes the client messages that every
// version shares and hands them to the connection. Subclasses frame the
// messages of their version and run its security phase.
//
// Messages are read in steps; a step answers true when it finished and set
// the next one, and input that runs short sends the step back to the last
// checkpoint to run again.
class SProto : public Proto {
 public:
  using StateFn = bool (SProto::*)();

  explicit SProto(SConnection* conn);
  ~SProto() override;

  bool isNormal() const override;
  // Whether extension messages may be written now.
  virtual bool extensionsReady() const { return false; }
  virtual void start() = 0;
  virtual bool processSecurityMsg() = 0;
  virtual bool processQueryingMsg() = 0;
  virtual bool processClientInitMsg() = 0;
  virtual bool processInitExtsMsg() = 0;
  virtual bool processNormalMsg() = 0;
  // Writes the security result and creates the writer.
  virtual void authSucceeded() = 0;
  virtual void writeServerInit();
  virtual void writeSetColourMapEntries(int32_t first, int32_t count, const ColourMap& cm);
  virtual void closing() {}
  // Writes the failure in this version's form, where the state allows one.
  virtual void writeConnFailed(const ConnClose& reason) = 0;
  virtual Security* getSecurity() = 0;
  virtual SMsgWriter* getMsgWriter() = 0;
  virtual void unserialise(rdr::InStream& in) = 0;
  virtual void serialise(rdr::OutStream& out) = 0;
  virtual void inStreamChanged() = 0;
  virtual void outStreamChanged() = 0;
  virtual void securityExchangeDone() {}

  SConnection* sconn() const { return sconn_; }

  // Encoding lists longer than this are refused before anything is read.
  static constexpr int32_t kMaxEncodings = 1024;

 protected:
  // Runs steps from the current one (or first) until a message is complete
  // or input runs short.
  bool runSteps(StateFn first);
  // Chooses the reader of a message of the common table; false for a type
  // that is not one of them.
  bool decodeNormalMsg(int type);
  bool readClientInit();
  // Ends the message's body: the next step is afterMessage_.
  bool endMessage() {
    state_ = afterMessage_;
    return true;
  }
  // Whether the current message holds unread bytes (framed versions).
  virtual bool moreInMsg() { return false; }

  bool readSetEncodings();
  bool readClientCutText() { return readServerCutText() && endMessage(); }
  bool readKeyEvent();
  bool readSetPixelFormat();
  bool readPointerEvent();
  bool readFramebufferUpdateRequest();
  bool readExtEnable() { return readExtensionEnable() && endMessage(); }
  bool readExtMsg() { return readExtensionMsg() && endMessage(); }
  bool readSyncMsg() { return readSync() && endMessage(); }
  bool readClientInitMsg() { return readClientInit() && endMessage(); }

  SConnection* sconn_;
  StateFn state_ = nullptr;
  StateFn afterMessage_ = nullptr;
};

}  // namespace rfb
