#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cmisc/MsgBox.h"
#include "io/Io.h"
#include "io/MsgIpc.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/Timer.h"
#include "vwr/CSessionCallback.h"
#include "vwr/ServerRec.h"

namespace cmisc {
class CtrlCommsListener;
}
namespace plat {
class Configuration;
}
namespace vwr {
class CDesktop;
class CFeatureMgr;
class CSession;
}  // namespace vwr

namespace plat {
class BoolParameter;
}

namespace entVwr {

// The connection process's owner of its one session. With a pipe to the
// address book it opens "ChildAbComms" on it, waits up to 60 s for
// "connectToServer" and answers "fg", "activate" and "close"; without one
// (a server named on the command line) it connects to the record it is
// given. When the session has ended it reports the exit code: 0 after a
// session, 1 when none could start. A session that ended for any reason but
// the user's own (it never connected, or its server went) first says why in
// a message box (when the process has a message box factory), and the
// process ends once that is answered.
class CSessionMgrBe : public vwr::CSessionCallback,
                      private cmisc::MsgBoxCallback,
                      private io::MsgIpc::Callback,
                      private io::MsgIpc::Reader,
                      private plat::Timer::Callback {
 public:
  // Makes the session's surfaces; the interface side installs its own.
  using DesktopFactory = std::function<std::unique_ptr<vwr::CDesktop>(vwr::CSession*)>;
  // Null puts the headless vwr::CDesktopSurfaces back.
  static void setDesktopFactory(DesktopFactory factory);
  static std::unique_ptr<vwr::CDesktop> makeDesktop(vwr::CSession* session);

  // "Allow outbound connections".
  static bool outboundAllowed();
  static plat::BoolParameter& allowOutboundParam();

  struct Hooks {
    // The loop is to stop with this exit code.
    std::function<void(int)> finished;
    // "fg" and "activate": bring the session's window forward.
    std::function<void()> foreground;
  };

  // features: the application's manager, which gives the session its
  // modules; connParams: the settings sessions start from. Exactly one of
  // pipe and record is given. forwardLog: the "ipc" log destination sends
  // its lines over the pipe (otherwise nothing logged reaches the parent).
  CSessionMgrBe(vwr::CFeatureMgr* features, const plat::Configuration* connParams,
                io::IoHandle pipe, plat::SharedPtr<vwr::ServerRec> record, Hooks hooks,
                bool forwardLog = true);
  ~CSessionMgrBe() override;
  CSessionMgrBe(const CSessionMgrBe&) = delete;
  CSessionMgrBe& operator=(const CSessionMgrBe&) = delete;

  // The channel to the address book; null without one. Session modules may
  // register readers and write on it.
  io::MsgIpc* pipe() { return hasPipe_ ? &channel_ : nullptr; }
  // The address book's last "keepsPasswords": whether a password to be
  // remembered would be kept there (true until it says otherwise).
  bool keepsPasswords() const { return keepsPasswords_; }
  vwr::CSession* session() const { return session_.get(); }
  // The session's close, as "close" asks it.
  void closeSession();
  // The control channel of this process; null when it could not listen.
  cmisc::CtrlCommsListener* ctrlComms() const { return ctrl_.get(); }
  // "screenshot": the remote desktop at its full size into a ".png" or
  // ".bmp" file, or into "qtmconnect-<pid>.png" in a folder. Answers the
  // file written; throws plat::Exception.
  std::string saveScreenshot(const std::string& path);

  // vwr::CSessionCallback.
  // The record goes back to the address book ("save") when it changes and
  // at each established connection, unless it is marked "NoPersist".
  void serverRecChanged(vwr::CSession* session) override;
  void sessionConnected(vwr::CSession* session) override;
  void sessionEnded(vwr::CSession* session) override;
  void prefsChanged(vwr::CSession* session) override;
  void disconnectScreenshot(vwr::CSession* session,
                            std::unique_ptr<rfb::ManagedPixelBuffer> picture) override;

  // Thumbnails are scaled to fit this box.
  static constexpr int kThumbWidth = 256, kThumbHeight = 160;

 private:
  void msgIpcShutdown(io::MsgIpc* channel) override;
  void msgIpcError(io::MsgIpc* channel, const plat::Exception& e) override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  bool timerExpired(plat::Timer* timer) override;

  void questionAnswered(cmisc::MsgBox* box, bool yes) override;
  // True when a box now tells the user why the session ended.
  bool tellWhyEnded(vwr::CSession* session);
  // The settings its connection file was not allowed to set, once.
  void tellIgnoredInFile(vwr::CSession* session);

  void startSession(plat::SharedPtr<vwr::ServerRec> record);
  void finish(int code);
  void sendEmpty(const char* name);

  // The "screenshot" command on the control channel.
  class ScreenshotCommand : public io::MsgIpc::Reader {
   public:
    explicit ScreenshotCommand(CSessionMgrBe* owner) : owner_(owner) {}
    bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

   private:
    CSessionMgrBe* owner_;
  };

  vwr::CFeatureMgr* features_;
  const plat::Configuration* connParams_;
  Hooks hooks_;
  io::MsgIpc channel_;
  bool hasPipe_ = false;
  bool keepsPasswords_ = true;
  bool forwardLog_ = false;
  std::unique_ptr<vwr::CSession> session_;
  bool registered_ = false;
  int exitCode_ = 0;
  bool finishing_ = false;
  ScreenshotCommand screenshot_{this};
  std::unique_ptr<cmisc::CtrlCommsListener> ctrl_;
  plat::Timer firstMsgTimer_{this};
  plat::Timer finishTimer_{this};
  std::unique_ptr<cmisc::MsgBox> endedBox_;
  std::unique_ptr<cmisc::MsgBox> noticeBox_;
  // The stored password the address book knows for the record (secure).
  plat::MBuf knownPassword_;
};

}  // namespace entVwr
