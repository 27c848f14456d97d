#pragma once

#include <cstdint>

#include "rfb/Extension.h"

namespace rdr {
class OutStream;
}
namespace rfb {
class Connection;
}

namespace screenrecorder {

// "ScreenRecord": the server's consent to recording, a request that it ask
// its user, and the viewer's recording state. Payloads begin with a u8 type;
// numbers are big-endian.
class CScreenRecorderExtension : public rfb::CExtension {
 public:
  static constexpr const char* kName = "ScreenRecord";
  // Server to viewer.
  enum ServerType : uint8_t { kPermission = 0, kQueryResult = 1, kRemoteStop = 2 };
  // Viewer to server.
  enum ClientType : uint8_t { kRecordingState = 1, kQuery = 2 };

  class Callback {
   public:
    // The permission flags may have changed.
    virtual void permChange() = 0;
    // The server answered a query; the flags hold its answer.
    virtual void queryResult(bool active) = 0;
    // The user at the remote computer stopped the recording.
    virtual void remoteStop() = 0;
    virtual ~Callback();
  };

  explicit CScreenRecorderExtension(Callback* callback) : callback_(callback) {}

  const char* name() const override { return kName; }
  bool processMsg(rdr::InStream& in, rfb::Connection& conn) override;
  void enabled(rfb::Connection& conn, bool on) override;
  void peerEnabled(rfb::Connection& conn, const char* name, bool on) override;

  bool isAllowed() const { return allowed_; }
  bool canQuery() const { return canQuery_; }

  // Both write nothing while the server does not offer "ScreenRecord" or the
  // connection cannot write.
  void sendRecordingState(bool recording);
  // Asks the server to put the question to its user; only while canQuery.
  // The server takes the low 16 bits of the seconds.
  void sendQuery(uint32_t seconds);

 private:
  rdr::OutStream* startMsg();
  void endMsg();

  Callback* callback_;
  rfb::Connection* peer_ = nullptr;
  bool allowed_ = false;
  bool canQuery_ = false;
};

// "ScreenRecordLogging": enabling it tells the server that this viewer logs
// its recordings; it carries no messages.
class CScreenRecordLoggingExt : public rfb::CExtension {
 public:
  static constexpr const char* kName = "ScreenRecordLogging";

  const char* name() const override { return kName; }
  bool processMsg(rdr::InStream&, rfb::Connection&) override { return true; }
};

}  // namespace screenrecorder
