#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "plat/SharedPtr.h"
#include "rfb/ConnCallback.h"
#include "rfb/Connection.h"

namespace rfb {

class CMsgWriter;
class CProto;
class CProtoFactory;
class Cursor;
class RenderingHandler;
class Security;

// The client side of one RFB connection: exchanges the version lines, owns
// the protocol object of the agreed version, runs the connection's states
// and tells its owner what happens through CConnCallback.
class CConnection : public Connection {
 public:
  enum State {
    kUnstarted = 0,
    kVersion = 1,
    kSecurity = 2,
    kExtensions = 3,
    kInit = 4,
    kNormal = 5,
    kClosed = 6,
  };

  explicit CConnection(CConnCallback* callback);
  ~CConnection() override;

  // Agrees the starting version; the transport is connected.
  void startProtocol();
  // Processes the next unit of input: true when progress was made, false
  // when input ran short or the connection is closed.
  bool processMsg();

  void close(const ConnClose& reason) override;
  // While suspended, processMsg leaves the input buffered and answers
  // false. Resuming (also when not suspended) asks the io for a readable
  // turn from the loop, so the owner processes what was buffered then,
  // never from inside this call. An owner stops watching its descriptor
  // while msgsSuspended(), or the loop spins on input left in the socket.
  void suspendMsgs(bool suspend) override;
  bool msgsSuspended() const { return msgsSuspended_; }
  // An authentication method waits for the user: input is still read, but
  // the owner's handshake time-out waits too, and counts again from the
  // answer.
  void setWaitingForUser(bool waiting);
  bool waitingForUser() const { return waitingForUser_; }
  std::chrono::steady_clock::time_point userAnsweredAt() const { return userAnsweredAt_; }
  Proto* getProto() override;
  MsgWriter* getExtensionWriter() override;
  MsgWriter* getWriter() override;
  CMsgWriter* writer();
  void inStreamChanged() override;
  void outStreamChanged() override;
  void mediaChannelChanged() override;
  void extensionsReady() override;
  Version maxVersion() override;
  const char* peerEndpoint() const;

  Security* getSecurity();
  // Appends the encodings that follow from the connection's flags.
  void appendPseudoEncodings(std::vector<int32_t>& encodings) const;

  // The process-wide protocol factories by major version; null removes one.
  static void registerProtoFactory(int major, CProtoFactory* factory);

  // Reports from the protocol object.
  void authenticated();
  void initialised();
  void setDesktopSize(Point size);
  void setDesktopName(const char* name);
  void setPixelFormat(const PixelFormat& pf);
  void setLogonDesktop(bool on);
  void bell();
  void beginRect(const Rect& r, int32_t encoding);
  void endRect(const Rect& r, int32_t encoding);
  void copyRect(const Rect& r, Point delta);
  void framebufferUpdateStart();
  void framebufferUpdateEnd();
  void setColourMapEntries(int32_t first, int32_t count);
  void setCursor(const plat::SharedPtr<Cursor>& cursor);
  void setServerPixelFormat(const PixelFormat& pf);
  // Never null: a missing handler is an error thrown to the caller.
  RenderingHandler* getRenderingHandler(const Rect& r);

  int state() const { return state_; }
  CConnCallback* ccallback() const { return static_cast<CConnCallback*>(callback_); }
  bool textClipboardDisabled() const { return textClipboardDisabled_; }
  bool serverIsArd() const { return serverIsArd_; }
  bool logonDesktop() const { return logonDesktop_; }

 private:
  bool readVersion();

  bool textClipboardDisabled_ = false;
  bool serverIsArd_ = false;
  std::unique_ptr<CProto> proto_;
  int state_ = kUnstarted;
  bool logonDesktop_ = false;
  bool msgsSuspended_ = false;
  bool waitingForUser_ = false;
  std::chrono::steady_clock::time_point userAnsweredAt_{};
};

}  // namespace rfb
