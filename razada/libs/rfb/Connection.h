#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "io/Dgram.h"
#include "io/Io.h"
#include "plat/ConfigParameter.h"
#include "plat/String.h"
#include "plat/Timer.h"
#include "rfb/ConnCallback.h"
#include "rfb/ConnClose.h"
#include "rfb/PixelFormat.h"
#include "rfb/Rect.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfb {

class Extension;
class MsgWriter;
class Proto;

struct Version {
  int32_t major = 0;
  int32_t minor = 0;

  constexpr Version() = default;
  constexpr Version(int32_t ma, int32_t mi) : major(ma), minor(mi) {}
  constexpr bool atLeast(int32_t ma, int32_t mi) const {
    return major > ma || (major == ma && minor >= mi);
  }
  friend constexpr bool operator==(const Version&, const Version&) = default;
};

// The protocol-independent half of one RFB connection: streams, versions,
// desktop state, extension registry, keep-alive, close reason and the wire
// character set. Runs on the thread of the loop that owns its io; no locks.
class Connection : public io::IoAcceptor, private plat::Timer::Callback {
 public:
  explicit Connection(ConnCallback* callback);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Takes the io's streams; the io stays the owner's.
  virtual void accept(io::Io* io);
  void ioAccept(io::Io* io) override { accept(io); }
  // Records the reason and throws it; the client connection does not throw.
  virtual void close(const ConnClose& reason);
  virtual void suspendMsgs(bool suspend);
  virtual Proto* getProto() { return nullptr; }
  // The writer that extensions may use now, or null.
  virtual MsgWriter* getExtensionWriter() { return nullptr; }
  virtual MsgWriter* getWriter() { return nullptr; }
  const plat::StringSet& getIoProperties() const;
  // Drops (and wipes) the io's properties that begin with the prefix, once
  // the secrets they carry have been taken.
  void forgetIoProperties(const char* prefix);
  // Security layers put their own streams over the io's (and back); each
  // setter tells the protocol object through its change notification.
  void setInStream(rdr::InStream* in) {
    in_ = in;
    inStreamChanged();
  }
  void setOutStream(rdr::OutStream* out) {
    out_ = out;
    outStreamChanged();
  }
  virtual void inStreamChanged() {}
  virtual void outStreamChanged() {}
  virtual void mediaChannelChanged() {}
  virtual void extensionsReady() {}
  // The version-6 media channel: port 5004 at both ends of the io's shared
  // datagram socket. Does nothing when one is open or the io has no such
  // socket.
  static constexpr uint32_t kMediaPort = 5004;
  void openMediaChannel();
  // The media channel (empty without one); the cipher suite may replace it
  // by a protected channel over it, marked protectedChannel.
  const plat::SharedPtr<io::Dgram>& mediaChannel() const { return mediaChannel_; }
  bool mediaChannelProtected() const { return mediaProtected_; }
  void setMediaChannel(plat::SharedPtr<io::Dgram> channel, bool protectedChannel);
  virtual Version maxVersion() { return Version(); }

  // Any error becomes a close, except while a message is being processed:
  // the caller of processMsg handles it then.
  void closeWithError(const plat::Exception& e);
  // A close reason the peer reported.
  void peerClosed(const ConnClose& reason);

  // Extension registry.
  void enableExtension(Extension* ext, bool on);
  void extensionReady(Extension* ext);
  void startExtensions();
  void notifyInitialised();
  void notifyWriteReady();
  void disableAllExtensions();
  Extension* findExtension(const char* name) const;
  std::vector<Extension*> enabledExtensions() const;
  bool peerHasExtension(const char* name) const;
  void peerExtensionEnabled(const char* name, bool on);
  bool dispatchExtensionMsg(const char* name, rdr::InStream& in);
  int extensionPhase() const { return extensionPhase_; }

  void syncReceived(uint32_t id, bool isReply);
  void serverCutText(int32_t length, const char* text);

  // Keep-alive.
  void setKeepAliveInterval(int32_t seconds);
  void setKeepAliveResponseTimeout(int32_t seconds) { keepAliveResponseTimeout_ = seconds; }
  void configureKeepAlive();
  bool ioHasProperty(const char* name) const;
  bool keepAliveRunning() const { return keepAliveTimer_.isRunning(); }
  int32_t keepAliveTimerMs() const { return keepAliveTimer_.intervalMs(); }
  bool responseTimerRunning() const { return responseTimer_.isRunning(); }

  // Strings on the wire: UTF-8 from version 4.1 (or with Utf8WireAlways),
  // else Latin-1 with 0x80 standing for the euro sign.
  plat::String readString(rdr::InStream& in);
  plat::String readString32(rdr::InStream& in, int32_t maxLength);
  void writeString(rdr::OutStream& out, const char* text);
  void writeString32(rdr::OutStream& out, const char* text);
  plat::String fromWireCutText(int32_t length, const char* bytes, int32_t* outLength);
  plat::String toWireCutText(int32_t length, const char* text, int32_t* outLength);
  bool utf8Wire() const;
  bool utf8CutText() const;

  void setPixelFormat(const PixelFormat& pf);

  // A 12-byte version line: "RFB ", three digits, ".", three digits and a
  // newline (not checked); false when it is not one.
  static bool parseVersionLine(const char* line, Version* out);
  // "[type] message", or the message alone without a type.
  static plat::String closeText(const ConnClose& reason);

  // The negotiated state as a record that another process can carry on.
  void writeState(rdr::OutStream& out) const;
  void readState(rdr::InStream& in);
  static void writeU128(rdr::OutStream& out, const Rect& r);
  static Rect readU128(rdr::InStream& in);

  // State.
  bool useCopyRect = false;
  bool useLocalCursor = false;
  bool useDesktopSize = true;

  const Version& version() const { return version_; }
  void setVersion(Version v) { version_ = v; }
  const Version& peerVersion() const { return peerVersion_; }
  // A server that read the client's version line itself (the security
  // phase runs elsewhere) records it here.
  void setPeerVersion(Version v) { peerVersion_ = v; }
  const Version& sentVersion() const { return sentVersion_; }
  bool versionAdjusted() const { return versionAdjusted_; }
  void setVersionAdjusted(bool adjusted) { versionAdjusted_ = adjusted; }
  const Rect& framebuffer() const { return framebuffer_; }
  const char* desktopName() const { return desktopName_.c_str(); }
  void setDesktopNameField(const char* name) { desktopName_ = plat::String(name); }
  const char* peerUserAgent() const { return peerUserAgent_.get(); }
  void setPeerUserAgent(const char* ua) { peerUserAgent_ = plat::String(ua); }
  const std::vector<int32_t>& peerEncodings() const { return peerEncodings_; }
  void setPeerEncodings(std::vector<int32_t> encodings) { peerEncodings_ = std::move(encodings); }
  const std::set<std::string>& peerExtensions() const { return peerExtensions_; }
  ConnCallback* callback() const { return callback_; }
  io::Io* io() const { return io_; }
  rdr::InStream* inStream() const { return in_; }
  rdr::OutStream* outStream() const { return out_; }
  const ConnClose& closeReason() const { return closeReason_; }
  const PixelFormat& pixelFormat() const { return pixelFormat_; }
  bool inProcessMsg() const { return inProcessMsg_; }

  static plat::BoolParameter& utf8WireAlwaysParam();
  static plat::BoolParameter& utf8CutTextAlwaysParam();

 protected:
  // Marks a message as being processed for its scope.
  class ProcessingMsg {
   public:
    explicit ProcessingMsg(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
    ~ProcessingMsg() { flag_ = saved_; }
    ProcessingMsg(const ProcessingMsg&) = delete;
    ProcessingMsg& operator=(const ProcessingMsg&) = delete;

   private:
    bool& flag_;
    bool saved_;
  };

  bool timerExpired(plat::Timer* timer) override;
  void recordCloseReason(const ConnClose& reason) { closeReason_ = reason; }
  // Input arrived: a running wait for the keep-alive's answer starts again.
  void restartResponseTimer();

  Version version_;
  Version peerVersion_;
  Version sentVersion_;
  bool versionAdjusted_ = false;
  Rect framebuffer_;
  plat::String desktopName_;
  plat::String peerUserAgent_;
  std::vector<int32_t> peerEncodings_;
  std::set<std::string> peerExtensions_;
  ConnCallback* callback_;
  io::Io* io_ = nullptr;
  rdr::InStream* in_ = nullptr;
  rdr::OutStream* out_ = nullptr;
  ConnClose closeReason_;
  PixelFormat pixelFormat_;
  bool inProcessMsg_ = false;
  plat::SharedPtr<io::Dgram> mediaChannel_;
  bool mediaProtected_ = false;

 private:
  struct ExtEntry {
    Extension* ext;
    bool ready;
  };
  void sendEnable(Extension* ext, bool on);

  std::vector<ExtEntry> extensions_;
  int extensionPhase_ = 0;
  int32_t keepAliveInterval_ = 60;
  int32_t keepAliveResponseTimeout_ = 0;
  plat::Timer keepAliveTimer_;
  plat::Timer responseTimer_;
};

}  // namespace rfb
