#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rdr/FdInStream.h"
#include "rdr/FdOutStream.h"
#include "rdr/FramedInStream.h"
#include "rdr/FramedOutStream.h"
#include "rfb/PixelFormat.h"
#include "rfb/Rect.h"

namespace rfbtest {

// One client message as the server read it, with its fields for exact
// assertions. Unknown or partly known bodies keep their bytes in data.
struct ClientRecord {
  int type = -1;
  // SetPixelFormat
  rfb::PixelFormat pf;
  // SetEncodings
  std::vector<int32_t> encodings;
  // FramebufferUpdateRequest
  rfb::Rect rect;
  bool incremental = false;
  bool secondFlag = false;
  // KeyEvent
  uint32_t key = 0;
  bool down = false;
  // PointerEvent
  rfb::Point position;
  uint32_t buttons = 0;
  // ClientCutText, ExtensionEnable/ExtensionMsg name, CloseReason text
  std::string text;
  std::string typeName;
  bool on = false;
  // Sync
  uint32_t syncId = 0;
  bool isReply = false;
  // Bytes of an extension message after its name, or of an unknown message.
  std::vector<uint8_t> data;

  std::string describe() const;
};

// An "Elevate" request as the server read it from an extension message.
struct ElevateRequest {
  bool withCredentials = false;
  std::string user;
  std::string password;
};
// Throws when the record is no "Elevate" request.
ElevateRequest parseElevateRequest(const ClientRecord& record);

// The server end of a scripted RFB conversation for tests. It runs a script
// on a thread of its own with blocking streams (time-limited), over one end
// of a socket pair, over a connection accepted on 127.0.0.1, or over one it
// makes itself to a viewer that listens (a reverse connection). The script
// is a function of a Peer, which speaks the protocol's server side: version
// lines, security phases, ServerInit, updates, extension messages, syncs,
// close reasons and drops; client messages come back as records.
class ScriptedRfbServer {
 public:
  enum class Transport { SocketPair, Loopback, ConnectOut };

  class Peer {
   public:
    Peer(int fd, int32_t timeoutMs);
    ~Peer();

    // Raw bytes.
    void send(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> receive(int32_t n);
    rdr::InStream& in() { return *in_; }
    // The socket's own streams, for a script that frames messages itself.
    rdr::InStream* socketIn() { return rawIn_.get(); }
    rdr::OutStream* socketOut() { return rawOut_.get(); }
    rdr::OutStream& out() { return *out_; }

    // "RFB %03d.%03d\n" out; the client's line back as text.
    void sendVersion(int major, int minor);
    void sendVersionLine(const std::string& line);
    std::string readVersionLine();
    // Agreed version for framing: from major 4 on, messages are framed once
    // startFraming is called (after the security phase).
    void setVersion(int major, int minor) {
      major_ = major;
      minor_ = minor;
    }

    // Security, versions 3 and 4. offerTypes sends the list (3.3: the one
    // type as u32) and answers the client's choice (3.3: the type itself).
    uint32_t offerTypes(const std::vector<uint32_t>& types);
    void refuse(const std::string& reason);
    // The password challenge; true when the response matches the password.
    bool passwordChallenge(const std::string& password, const uint8_t challenge[16]);
    // 0 OK, 1 failed, 2 too many; the reason is sent from 3.8 on.
    void securityResult(uint32_t result, const std::string& reason = "");
    void startFraming();
    // A security layer's streams take the socket's place under the framing
    // from now on; null puts the socket's own back. The caller keeps them.
    void setSecurityStreams(rdr::InStream* in, rdr::OutStream* out);

    // Reads ClientInit: the shared flag.
    bool readClientInit();
    void serverInit(int width, int height, const rfb::PixelFormat& pf, const std::string& name);

    // Messages; from version 4 each is one framed message.
    void bell();
    void serverCutText(const std::string& text);
    void enableExtension(const std::string& name, bool on);
    void extensionMsg(const std::string& name, const std::vector<uint8_t>& body);
    // The elevation and reboot extensions of a 4.1 server
    // (docs/protocol/elevate-reboot.md): each offered with an enable message.
    void offerExtensions(const std::vector<std::string>& names);
    void elevateResult(bool ok, const std::string& reason);
    void elevatedState(bool elevated);
    void rebootNeedsElevation(bool needs);
    void rebootFailed(const std::string& reason);
    void sync(uint32_t id, bool isReply);
    void closeReason(const std::string& text, uint32_t code, const std::string& type);
    void desktopSize(int width, int height);
    // One update of Raw rectangles; pixels in pf, rows packed.
    struct RawRect {
      rfb::Rect r;
      std::vector<uint8_t> pixels;
    };
    void rawUpdate(const std::vector<RawRect>& rects);
    // A CopyRect update of one rectangle from the given source position.
    void copyRectUpdate(const rfb::Rect& r, rfb::Point source);
    // One update of rectangles in any encoding (pseudo-encodings too); data
    // is what follows the rectangle's header and encoding.
    struct EncodedRect {
      rfb::Rect r;
      int32_t encoding = 0;
      std::vector<uint8_t> data;
    };
    void update(const std::vector<EncodedRect>& rects);
    // SetColourMapEntries; each colour as 16-bit red, green and blue.
    void colourMapEntries(int first, const std::vector<std::array<uint16_t, 3>>& colours);

    // The next client message; syncs that ask a reply are answered first
    // (and not returned) when autoAnswerSyncs is set. A keep-alive sync is
    // answered as any real server answers it, and returned, unless a test of
    // silence clears answerKeepAlive.
    ClientRecord readClientMessage();
    bool autoAnswerSyncs = false;
    bool answerKeepAlive = true;

    // True when a client message has begun to arrive, waiting at most
    // waitMs for one; lets a script do its own work between messages.
    bool inputReady(int32_t waitMs);

    // Ends the connection now.
    void drop();

   private:
    rdr::OutStream& startMsg(int type);
    void endMsg();
    bool framed() const { return framing_; }

    int fd_;
    std::unique_ptr<rdr::FdInStream> rawIn_;
    std::unique_ptr<rdr::FdOutStream> rawOut_;
    rdr::InStreamV4 framedIn_;
    std::unique_ptr<rdr::OutStreamV4> framedOut_;
    // Below the framing: the socket's streams or a security layer's.
    rdr::InStream* baseIn_;
    rdr::OutStream* baseOut_;
    rdr::InStream* in_;
    rdr::OutStream* out_;
    int major_ = 3;
    int minor_ = 8;
    bool framing_ = false;
  };

  using Script = std::function<void(Peer&)>;

  explicit ScriptedRfbServer(Transport transport = Transport::SocketPair,
                             int32_t timeoutMs = 20000);
  ~ScriptedRfbServer();

  // Socket pair: the client's end, handed over once (the caller owns it).
  int takeClientFd();
  // Loopback: the port to connect to.
  int port() const { return port_; }

  // ConnectOut: the loopback port the script's thread connects to (trying
  // again until the time limit while nothing listens there yet).
  void setTarget(int port) { target_ = port; }

  // Loopback: after wait(), another script may run for the next client on
  // the same port.
  void run(Script script);
  // Waits for the script to end; true when it ran to its end. Failures
  // (exceptions, expectations) are in error().
  bool wait(int32_t timeoutMs = 20000);
  std::string error();

 private:
  void thread(Script script);
  int connectOut();

  Transport transport_;
  int32_t timeoutMs_;
  int serverFd_ = -1;
  int clientFd_ = -1;
  int listenFd_ = -1;
  int port_ = 0;
  int target_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  bool finished_ = false;
  std::string error_;
};

}  // namespace rfbtest
