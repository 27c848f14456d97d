#pragma once

#include <cstdint>

namespace rdr {
class OutStream;
}

namespace rfb {

class ConnClose;
class Connection;

// Writes the messages both sides share: extension enable and message, close
// reason and sync. A concrete writer frames them for its protocol version.
class MsgWriter {
 public:
  MsgWriter(Connection* conn, rdr::OutStream* out) : conn_(conn), out_(out) {}
  virtual ~MsgWriter();
  MsgWriter(const MsgWriter&) = delete;
  MsgWriter& operator=(const MsgWriter&) = delete;

  virtual void writeExtensionEnable(const char* name, bool on);
  // Starts an extension message and answers the stream for its body, which
  // the extension ends with endMsg.
  virtual rdr::OutStream& writeExtensionMsg(const char* name);
  // Room for the body of one extension message.
  virtual int32_t maxExtensionMsgLength(const char* name);
  virtual void writeCloseReason(const ConnClose& reason);
  virtual void writeSync(uint32_t id, bool isReply);
  virtual rdr::OutStream& startMsg(int type) = 0;
  virtual void endMsg(bool flush = true) = 0;

  void flush();
  rdr::OutStream* outStream() const { return out_; }

 protected:
  Connection* conn_;
  rdr::OutStream* out_;
};

}  // namespace rfb
