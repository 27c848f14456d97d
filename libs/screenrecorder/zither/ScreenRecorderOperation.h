#pragma once

#include <cstdint>
#include <memory>

#include "plat/String.h"
#include "plat/Timer.h"
#include "rfb/Rect.h"
#include "screenrecorder/ScreenRecorderExtension.h"

namespace plat {
class Exception;
}
namespace vwr {
class CSession;
}

namespace screenrecorder {

class ScreenRecorder;

// Recording of one viewer session: when it may start (the server's consent,
// or a question put to the server's user), the files, the folder and its
// free space, and what the server and the audit handlers are told. Runs on
// the session's thread.
class ScreenRecorderOperation : private CScreenRecorderExtension::Callback,
                                private plat::Timer::Callback {
 public:
  enum class State {
    STOPPED = 0,
    RECORDING = 1,
    QUERYING = 2,
    DISCONNECTED = 3,
    DISK_FULL = 4,
    FATAL_ERROR = 5
  };

  class Callback {
   public:
    // Texts are translated already; null means nothing to show.
    virtual void showInfo(const char* text) = 0;
    virtual void showError(const char* text) = 0;
    // The user is to choose the folder; a new folder and startRecording follow.
    virtual void chooseFolder() = 0;
    virtual void stateChanged() = 0;
    virtual ~Callback();
  };

  ScreenRecorderOperation(vwr::CSession* session, Callback* callback);
  ~ScreenRecorderOperation() override;
  ScreenRecorderOperation(const ScreenRecorderOperation&) = delete;
  ScreenRecorderOperation& operator=(const ScreenRecorderOperation&) = delete;

  // The session's connection came up or went down.
  void registerExt(bool up);
  // The session is established.
  void connected();
  void frameUpdated();
  // The user's start or stop.
  void toggle();
  // The user has answered chooseFolder.
  void startRecording();
  // Replaces the folder, even while recording (the next file goes there).
  void setFolder(const char* folder) { folder_ = plat::String(folder); }
  const char* folder() const { return folder_.get(); }  // null: none yet

  bool isEnabled() const;
  // SessionRecordAllowUserControl.
  static bool userControl();
  State state() const { return state_; }
  const char* stateName() const { return stateName(state_); }
  static const char* stateName(State state);

  CScreenRecorderExtension& extension() { return ext_; }
  // The encoder of the files; null before the first start.
  ScreenRecorder* recorder() const { return recorder_.get(); }

  // Due: the next free-space check.
  virtual bool checkDiskSpace();

 private:
  void permChange() override;
  void queryResult(bool active) override;
  void remoteStop() override;
  bool timerExpired(plat::Timer*) override { return checkDiskSpace(); }

  bool permitted() const { return ext_.isAllowed() || ext_.canQuery(); }
  bool autoStartApplies() const;
  void enterState(State state);
  void enterErrorState(State state, const char* text);
  void enterFatal(const plat::Exception& e);
  void requestRecording();
  void startOrChooseFolder();
  void setRecording(bool on);
  void captureFrame(bool force);
  void stopWithLastFrame();
  bool hasEnoughDiskSpace();
  void resumeAfterReconnect();
  void noPermissionNotice();

  vwr::CSession* session_;
  CScreenRecorderExtension ext_{this};
  CScreenRecordLoggingExt loggingExt_;
  Callback* callback_;
  std::unique_ptr<ScreenRecorder> recorder_;
  plat::Timer diskTimer_{this};
  plat::String folder_;
  State state_ = State::STOPPED;
  int64_t lastFreeMbLogged_ = -1;
  rfb::Point capturedSize_;
  bool established_ = false;
  // Established with automatic start, the server's consent not yet heard.
  bool awaitingConsent_ = false;
};

}  // namespace screenrecorder
