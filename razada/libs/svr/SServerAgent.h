#pragma once

#include <cstdint>

#include "io/MsgIpc.h"
#include "rdr/ByteReader.h"
#include "rfb/PixelFormat.h"
#include "rfb/Region.h"
#include "svr/SServer.h"

namespace svr {

// The agent's end of its link to the server program: towards the desktop it
// is the server, towards the server the desktop. The screen itself stays in
// shared memory; the channel "Server" carries its description and the
// changed regions.
class SServerAgent : public SServer,
                     public io::IoAcceptor,
                     private io::MsgIpc::Callback,
                     private io::MsgIpc::Reader {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void desktopStateChanged(SServerAgent* server, bool started) = 0;
    virtual void serverClosed(SServerAgent* server) = 0;
  };

  // Sent first at every link so that the server knows what it talks to.
  static constexpr uint32_t kLinkId = 0x51544d41;  // "QTMA"
  static constexpr const char* kChannelName = "Server";
  static constexpr int kMaxParamValue = 1024;
  static constexpr int kMaxReasonText = 1024;

  // The desktop is not owned and must outlive this object.
  SServerAgent(Callback* callback, SDesktop* desktop);
  ~SServerAgent() override;

  // Takes over a connection to the server (ownership moves).
  void ioAccept(io::Io* io) override;

  void setPixelBuffer(rfb::FullFramePixelBuffer* pb) override;
  void setColourMapEntries(int firstColour, int count) override;
  void serverCutText(int32_t length, const char* text) override;
  void bell() override;
  bool isUpdateRequested() override { return updateRequested_; }
  void desktopFailure(const plat::Exception& error) override;
  void closeClients(const rfb::ConnClose& reason) override;
  void fbUpdate(const rfb::UpdateInfo& info) override;
  void setCursorImage(const rfb::Cursor* cursor) override;
  void setCursorPos(plat::Point position) override;
  void localInput() override;
  void setBlankRegion(const rfb::Region& region) override;

  io::MsgIpc& channel() { return ipc_; }
  bool started() const { return started_; }

 private:
  using Handler = bool (SServerAgent::*)(rdr::InStream& in);

  void msgIpcShutdown(io::MsgIpc* channel) override;
  bool isMsgAllowed(io::MsgIpc* channel, const char* name, bool outgoing) override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

  bool readStart(rdr::InStream& in);
  bool readStop(rdr::InStream& in);
  bool readUpdateRequest(rdr::InStream& in);
  bool readPointerEvent(rdr::InStream& in);
  bool readKeyEvent(rdr::InStream& in);
  bool readClientCutText(rdr::InStream& in);
  bool readSetParams(rdr::InStream& in);

  void stopDesktop();
  // Runs a writer; a failed write is logged and leaves the link as it was.
  template <typename Fn>
  void send(const char* name, Fn body);

  Callback* callback_;
  SDesktop* desktop_;
  io::MsgIpc ipc_;
  Handler handler_ = nullptr;
  rdr::ByteReader cutText_;
  bool started_ = false;
  bool updateRequested_ = false;
  rfb::FullFramePixelBuffer* lastPb_ = nullptr;
  int64_t lastShmSerial_ = -1;
  rfb::Rect lastRect_;
  rfb::PixelFormat lastPf_;
  rfb::Region lastBlank_;
};

}  // namespace svr
