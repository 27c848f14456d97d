#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rfb/ConnCallback.h"
#include "rfb/Connection.h"

namespace qvauth {
class SAuthProtoFactory;
}

namespace rfb {

class SConnection;
class SMsgWriter;
class SProto;
class SCipherFactoryMgr;
class SSecTypeFactory;
class Security;

// The result of a successful authentication, as the connection holds it.
class SSession {
 public:
  virtual ~SSession();
  // Whether the session may use the server at all.
  virtual bool hasAccess() const = 0;
};

// What the server connection tells its owner.
class SConnCallback : public ConnCallback {
 public:
  // False keeps the connection waiting until approveConnection.
  virtual bool queryConnection(SConnection* conn) { return true; }
  virtual void clientInit(SConnection* conn, bool shared) {}
  virtual void colourMapNeeded(SConnection* conn) {}
  virtual void setPixelFormat(SConnection* conn, const PixelFormat& pf) {}
  virtual void framebufferUpdateRequest(SConnection* conn, const Rect& r, bool incremental,
                                        bool extraFlag) {}
  virtual void keyEvent(SConnection* conn, uint32_t key, bool down) {}
  virtual void pointerEvent(SConnection* conn, Point position, uint32_t buttonMask, bool flag) {}
  // An encoding to use in place of the client's first choice, or negative.
  virtual int32_t preferredEncoding(SConnection* conn, int32_t count, const int32_t* encodings) {
    return -1;
  }
  virtual void localCursorSupportChanged(SConnection* conn) {}
  virtual SSecTypeFactory* getSecTypeFactory(SConnection* conn) { return nullptr; }
  // Versions 5 and 6: the suites and their ciphers, and the authentication
  // protocol run inside them (none: no viewer gets in).
  virtual SCipherFactoryMgr* getCipherFactory(SConnection* conn) { return nullptr; }
  virtual qvauth::SAuthProtoFactory* getAuthProtoFactory(SConnection* conn) { return nullptr; }
  // Whether the keys change once the viewer has authenticated.
  virtual bool rekeyAfterAuth(SConnection* conn) { return false; }
};

// Makes the protocol object of one major version.
class SProtoFactory {
 public:
  virtual ~SProtoFactory();
  virtual std::unique_ptr<SProto> create(SConnection* conn) = 0;
  // The version offered on this connection; major 0 when it cannot serve it.
  virtual Version offeredVersion(SConnection* conn) = 0;
};

// The server side of one RFB connection: sends the version line, reads the
// client's, runs the protocol object of the agreed version through the
// connection's states and turns client messages into calls on its owner.
// Its whole state can be serialised and read back into another object, so
// one process can run the security phase and hand the connection on.
class SConnection : public Connection {
 public:
  enum State : uint32_t {
    kCreated = 0,
    kVersion = 1,
    kSecurity = 2,
    kQuerying = 3,
    kClientInit = 4,
    kInitExts = 5,
    kNormal = 6,
    kClosing = 7,
  };

  explicit SConnection(SConnCallback* callback);
  ~SConnection() override;

  // Sends the server's version line; the io is attached.
  void start();
  // Processes buffered input in the current state: true when a step
  // completed (call again), false when more input is needed or closed.
  bool processMsg();
  // Records the reason and writes the failure to the client in the form of
  // the current version and state; never throws.
  void close(const ConnClose& reason) override;
  void suspendMsgs(bool suspend) override;
  bool msgsSuspended() const { return msgsSuspended_; }

  // From the protocol object.
  void securityCompleted();
  void clientInit(bool shared);
  void setPixelFormat(const PixelFormat& pf);
  void setEncodings(int32_t count, const int32_t* encodings, bool cursorFlag);
  void framebufferUpdateRequest(const Rect& r, bool incremental, bool extraFlag);
  void keyEvent(uint32_t key, bool down);
  void pointerEvent(Point position, uint32_t buttonMask, bool flag);
  // Appends the security types that enabled extensions contribute.
  void extensionSecTypes(std::vector<uint32_t>& types) const;

  // The owner's decision after queryConnection answered false.
  void approveConnection();
  void requeryConnection();

  Proto* getProto() override;
  MsgWriter* getExtensionWriter() override;
  MsgWriter* getWriter() override;
  // The writer in states 4 to 6, else null.
  SMsgWriter* getMsgWriter();
  // The writer whenever there is one.
  SMsgWriter* getAnyMsgWriter();
  Security* getSecurity();
  SProto* proto() const { return proto_.get(); }
  void inStreamChanged() override;
  void outStreamChanged() override;
  void extensionsReady() override;
  Version maxVersion() override;
  virtual void setSession(std::unique_ptr<SSession> session);
  SSession* session() const { return session_.get(); }
  virtual void initDone();

  // Creates the protocol object of the negotiated version.
  void createProto();
  static void registerProtoFactory(int32_t major, SProtoFactory* factory);

  virtual void serialise(rdr::OutStream& out);
  // Reads a serialised connection into this unstarted one, whose io is
  // attached; a malformed record is a plat::Exception.
  virtual void unserialise(rdr::InStream& in);

  // The version-3.3 failure before anything else was agreed.
  static void writeConnFailedV3(const char* reason, rdr::OutStream& out);

  // What the owner sets before ServerInit.
  void setFramebuffer(const Rect& r) { framebuffer_ = r; }
  void setServerPixelFormat(const PixelFormat& pf) { pixelFormat_ = pf; }

  uint32_t state() const { return state_; }
  void setState(uint32_t state) { state_ = state; }
  int32_t preferredEncoding() const { return preferredEncoding_; }
  void setPreferredEncoding(int32_t encoding) { preferredEncoding_ = encoding; }
  int32_t preferredLosslessEncoding() const { return preferredLosslessEncoding_; }
  int32_t cursorEncoding() const { return cursorEncoding_; }
  bool colourMapReady() const { return colourMapReady_; }
  SConnCallback* scallback() const { return static_cast<SConnCallback*>(callback_); }

  static plat::StringParameter& protocolVersionParam();

 private:
  bool readVersion();
  void acceptConnection();

  std::unique_ptr<SProto> proto_;
  std::unique_ptr<SSession> session_;
  uint32_t state_ = kCreated;
  int32_t preferredEncoding_ = 0;
  int32_t preferredLosslessEncoding_ = 0;
  int32_t cursorEncoding_ = 0;
  bool colourMapReady_ = false;
  bool msgsSuspended_ = false;
};

}  // namespace rfb
