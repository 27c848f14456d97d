/*
 * Runs session recording as a state machine. Connection notices, the extension's messages, the
 * disk timer and the user's toggle lead to requestRecording, which starts at once or asks the
 * server's user first; then startOrChooseFolder and startRecording settle the folder and the
 * space, and setRecording opens the file. Stopping goes back through setRecording, and an error or
 * disconnected state is entered on top of STOPPED. State changes pass through enterState, which
 * tells the callback, so the steps that assert STOPPED depend on the earlier state having been
 * left first.
 */
#include "screenrecorder/zither/ScreenRecorderOperation.h"

#include <climits>
#include <string>

#include "cmisc/AuditEvent.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "os/Folders.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "rfb/ManagedPixelBuffer.h"
#include "screenrecorder/RecordingFiles.h"
#include "screenrecorder/ScreenRecorder.h"
#include "screenrecorder/ScreenRecorderStrings.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"

namespace screenrecorder {

namespace {

plat::LogSrc vlog("ScreenRecorderOperation");

// The descriptions are catalogue texts, so the catalogue comes first.
RegisterStrings gRegister;

using plat::LocDesc;

plat::BoolParameter gRecordAll("SessionRecordAllSessions",
                               LocDesc("screenrecorder_param_record_all_sessions"), false);
plat::BoolParameter gUserControl("SessionRecordAllowUserControl",
                                 LocDesc("screenrecorder_param_toggle_recording"), true);
plat::BoolParameter gDirOverride("SessionRecordAllowDirOverride",
                                 LocDesc("screenrecorder_param_dir_override"), false);
plat::BoolParameter gNewFileOnIncrease("SessionRecordNewFileOnIncrease",
                                       LocDesc("screenrecorder_param_new_file_on_size_increase"),
                                       false);
// In megabytes, like the next one. This is the room needed to start, the next the room needed to
// go on, so with the defaults a recording stopped below 10 MB does not resume until 500 MB are
// free.
plat::IntParameter gInitialMinSpace("_SessionRecordInitialMinSpace", "", 500, true, nullptr, 0,
                                    INT_MAX);
plat::IntParameter gDiskSpaceFull("_SessionRecordDiskSpaceFull", "", 10, true, nullptr, 0, INT_MAX);
plat::IntParameter gDiskCheckInterval("_SessionRecordDiskSpaceCheckInterval", "", 1000, true,
                                      nullptr, 0, INT_MAX);
plat::IntParameter gQueryTimeout("_SessionRecordQueryTimeout", "", 30, true, nullptr, 0, INT_MAX);

// Values above this priority come from policy.
constexpr int kPreferencePriorityMax = 20;
// 64-bit, so that a threshold of INT_MAX megabytes, just under 2^51 bytes, does not overflow when
// multiplied.
constexpr int64_t kMb = 1048576;

}  // namespace

ScreenRecorderOperation::Callback::~Callback() = default;

ScreenRecorderOperation::ScreenRecorderOperation(vwr::CSession* session, Callback* callback)
    : session_(session), callback_(callback) {
  PLAT_ASSERT(callback_);
}

ScreenRecorderOperation::~ScreenRecorderOperation() {
  // Cancelled first, so that no check comes due while the recorder is being destroyed. Destruction
  // sends no server message, audit event or state change; those belong to setRecording.
  diskTimer_.cancel();
  // An open file is finalised here.
  recorder_.reset();
}

const char* ScreenRecorderOperation::stateName(State state) {
  switch (state) {
    case State::STOPPED:
      return "STOPPED";
    case State::RECORDING:
      return "RECORDING";
    case State::QUERYING:
      return "QUERYING";
    case State::DISCONNECTED:
      return "DISCONNECTED";
    case State::DISK_FULL:
      return "DISK_FULL";
    case State::FATAL_ERROR:
      return "FATAL_ERROR";
  }
  return "UNKNOWN";
}

// Tells whether a start is possible, so it is false while recording even though toggle can then
// stop. Being able to ask the server's user is enough.
bool ScreenRecorderOperation::isEnabled() const {
  return gUserControl && state_ == State::STOPPED && permitted();
}

bool ScreenRecorderOperation::userControl() { return gUserControl; }

// Consent can arrive before the session is established; established_ holds the start back until
// connected() looks again. Requiring STOPPED keeps a repeated permission message from starting
// twice.
bool ScreenRecorderOperation::autoStartApplies() const {
  return established_ && permitted() && state_ == State::STOPPED && gRecordAll;
}

void ScreenRecorderOperation::enterState(State state) {
  if (state == state_) return;
  state_ = state;
  vlog.debug("enterState: %s", stateName(state));
  // Free space is watched in DISK_FULL too, so recording can resume.
  if (state == State::DISK_FULL && !diskTimer_.isRunning()) diskTimer_.start(gDiskCheckInterval);
  // Called after state_ is set, so the callback reads the new state. Entering the current state
  // again returns above and notifies nobody.
  callback_->stateChanged();
}

// A running file is closed first, so listeners see RECORDING, STOPPED and then the error state.
// The text is shown even when the state was already the one asked for.
void ScreenRecorderOperation::enterErrorState(State state, const char* text) {
  if (state_ == State::RECORDING) setRecording(false);
  enterState(state);
  vlog.debug("enterErrorState %s", stateName(state));
  callback_->showError(text);
}

void ScreenRecorderOperation::enterFatal(const plat::Exception& e) {
  vlog.error("%s", e.msg());
  std::string what = e.msg();
  if (e.type() && *e.type()) what = std::string("[") + e.type() + "] " + what;
  loc::FmtArgs args(what.c_str());
  plat::String text;
  loc::formatArgs(text, LOC_RAW("screenrecorder_cmodule_err_fmt"), args.head());
  // The file, if started, is stopped by the error state.
  try {
    enterErrorState(State::FATAL_ERROR, text.get());
  } catch (const plat::Exception& stopError) {
    // Stopping the file threw, and setRecording changes the state only as its last step. The state
    // is therefore set directly, without a second attempt to stop, and the user still gets the
    // first error's text.
    vlog.error("%s", stopError.msg());
    enterState(State::FATAL_ERROR);
    callback_->showError(text.get());
  }
}

// Needs STOPPED and a server that allows recording or can be asked. When it must ask, the start
// continues in queryResult.
void ScreenRecorderOperation::requestRecording() {
  PLAT_ASSERT(state_ == State::STOPPED);
  if (ext_.isAllowed()) {
    startOrChooseFolder();
    return;
  }
  PLAT_ASSERT(ext_.isAllowed() || ext_.canQuery());
  vlog.info("Querying server user for permission to record");
  ext_.sendQuery(uint32_t(gQueryTimeout.getInt()));
  enterState(State::QUERYING);
}

void ScreenRecorderOperation::startOrChooseFolder() {
  vlog.info("startOrChooseFolder");
  PLAT_ASSERT(state_ == State::STOPPED);
  PLAT_ASSERT(ext_.isAllowed());
  // Returns still in STOPPED; setFolder and startRecording carry on from there. Once folder_ is
  // set, later starts in the session skip the question.
  if (gDirOverride && !*folder_.c_str()) {
    callback_->chooseFolder();
    return;
  }
  startRecording();
}

void ScreenRecorderOperation::startRecording() {
  PLAT_ASSERT(state_ == State::STOPPED);
  vlog.debug("startRecording");
  // The default is kept in folder_, so the disk checks and later starts use the same folder.
  if (!*folder_.c_str()) folder_ = storageFolder(&storageFolderParam());
  bool usable;
  try {
    // One level, owner-only when new; an existing folder is taken as it is.
    usable = plat::mkDir(folder_.c_str(), true) || plat::isDirectory(folder_.c_str());
  } catch (const plat::Exception& e) {
    vlog.error("%s", e.msg());
    usable = false;
  }
  if (!usable) {
    vlog.error("Storage folder '%s' is inaccessible", folder_.c_str());
    // The user may pick another folder unless policy has switched the override off. With the
    // override off, priority 30 ends in FATAL_ERROR, while priority 10 still asks.
    if (!gDirOverride && gDirOverride.getPriority() > kPreferencePriorityMax)
      enterErrorState(State::FATAL_ERROR, LOC_TEXT("screenrecorder_cmodule_disk_unavailable"));
    else
      callback_->chooseFolder();
    return;
  }
  // The state is STOPPED here, so the larger starting threshold applies.
  if (!hasEnoughDiskSpace()) {
    vlog.error("Insufficient disk space in folder '%s' for session recording", folder_.c_str());
    enterErrorState(State::DISK_FULL, LOC_TEXT("screenrecorder_cmodule_disk_near_full"));
    return;
  }
  try {
    if (!recorder_) recorder_ = std::make_unique<ScreenRecorder>();
    // The first frame follows at once and sets capturedSize_, which frameUpdated compares with. If
    // that capture throws, the state is already RECORDING, so enterFatal also closes the file.
    setRecording(true);
    captureFrame(false);
    diskTimer_.start(gDiskCheckInterval);
  } catch (const plat::Exception& e) {
    enterFatal(e);
  }
}

// The file comes first and the state last: if the recorder cannot open the file, the exception
// leaves before the server, the session or the audit handlers hear of a start.
void ScreenRecorderOperation::setRecording(bool on) {
  if (on) {
    const plat::String name = recordingFileName(session_->serverRec()->displayName().c_str());
    const plat::String path = recordingFilePath(folder_.c_str(), name.get());
    recorder_->startRecording(path.get());
  } else if (recorder_) {
    recorder_->stopRecording();
  }
  ext_.sendRecordingState(on);
  session_->setRecording(on);
  const char* key = on ? "screenrecorder_bk_notify_started" : "screenrecorder_bk_notify_stopped";
  cmisc::AuditEvent::send(cmisc::AuditEvent::fromMessages(on ? "StartRecording" : "StopRecording",
                                                          key, key, {}, nullptr),
                          session_);
  enterState(on ? State::RECORDING : State::STOPPED);
}

// Throws when there is no picture or the recorder refuses it; callers turn that into FATAL_ERROR,
// or ignore it when the file is ending anyway.
void ScreenRecorderOperation::captureFrame(bool force) {
  std::unique_ptr<rfb::ManagedPixelBuffer> image = session_->desktop().desktopImage();
  if (!image) throw plat::Exception("Encoding error");
  capturedSize_ = rfb::Point(image->width(), image->height());
  if (!recorder_->recordFrame(*image, force)) throw plat::Exception("Encoding error");
}

// Does nothing outside RECORDING, so callers need not check the state.
void ScreenRecorderOperation::stopWithLastFrame() {
  if (state_ != State::RECORDING) return;
  try {
    captureFrame(true);
  } catch (const plat::Exception&) {
    // The file is finished all the same.
  }
  setRecording(false);
}

// With the defaults and 200 MB free, a running recording goes on (10 MB needed) but a new one, or
// one waiting in DISK_FULL, does not start (500 MB needed). Free space that cannot be read counts
// as too little.
bool ScreenRecorderOperation::hasEnoughDiskSpace() {
  const int64_t threshold =
      (state_ == State::RECORDING ? gDiskSpaceFull.getInt() : gInitialMinSpace.getInt()) * kMb;
  int64_t freeBytes;
  try {
    freeBytes = int64_t(os::diskSpace(folder_.c_str()));
  } catch (const plat::Exception& e) {
    vlog.error("%s", e.msg());
    return false;
  }
  const int64_t freeMb = freeBytes / kMb;
  // Logged only when the whole-megabyte figure changes, to keep the periodic check quiet; the
  // initial -1 lets the first reading through.
  if (freeMb != lastFreeMbLogged_) {
    lastFreeMbLogged_ = freeMb;
    vlog.debug("%lld MB disk space free", static_cast<long long>(freeMb));
  }
  return freeBytes >= threshold;
}

bool ScreenRecorderOperation::checkDiskSpace() {
  if (state_ != State::RECORDING && state_ != State::DISK_FULL) return false;
  vlog.verbose("disk space check, state=%s", stateName());
  // Tested before the space, because a missing folder would otherwise look like a full disk and
  // leave the session waiting in DISK_FULL.
  if (!plat::isDirectory(folder_.c_str())) {
    vlog.error("Storage folder is no longer accessible");
    enterErrorState(State::FATAL_ERROR, LOC_TEXT("screenrecorder_cmodule_disk_has_gone"));
    return false;
  }
  if (hasEnoughDiskSpace()) {
    if (state_ == State::RECORDING) return true;
    vlog.debug("There is now sufficient disk space for session recording");
    // STOPPED first, since autoStartApplies and requestRecording both need it. Without automatic
    // recording the session stays there until the user starts again.
    enterState(State::STOPPED);
    if (autoStartApplies()) requestRecording();
    return false;
  }
  if (state_ == State::RECORDING) {
    vlog.error("Insufficient disk space to continue session recording");
    enterErrorState(State::DISK_FULL, LOC_TEXT("screenrecorder_cmodule_disk_full"));
    // The error state started a check of its own.
    return diskTimer_.isRunning();
  }
  return true;
}

void ScreenRecorderOperation::registerExt(bool up) {
  if (vwr::CConn* conn = session_->conn()) {
    conn->enableExtension(&loggingExt_, up);
    conn->enableExtension(&ext_, up);
  }
  if (up) return;
  // Permission messages on the next connection must wait for connected() again.
  established_ = false;
  awaitingConsent_ = false;
  // Read before the stop, which leaves STOPPED and would hide that a recording was cut.
  const bool wasRecording = state_ == State::RECORDING;
  stopWithLastFrame();
  // A recording cut by a lost connection resumes on the next one.
  if (wasRecording && session_->autoReconnectAllowed() && !session_->ended())
    enterState(State::DISCONNECTED);
}

void ScreenRecorderOperation::connected() {
  established_ = true;
  // Without consent yet, the state stays DISCONNECTED and permChange decides when the message
  // comes.
  if (state_ == State::DISCONNECTED) {
    // The server's consent may come after the session is established.
    if (permitted()) resumeAfterReconnect();
    return;
  }
  if (autoStartApplies()) {
    requestRecording();
  } else if (!permitted() && gRecordAll) {
    // A server that offers the extension tells its consent after
    // ServerInit: the notice waits for that message.
    vwr::CConn* conn = session_->conn();
    // A server without the extension will send no consent message, so the notice is given now.
    if (conn && conn->peerHasExtension(CScreenRecorderExtension::kName))
      awaitingConsent_ = true;
    else
      noPermissionNotice();
  }
}

void ScreenRecorderOperation::noPermissionNotice() {
  awaitingConsent_ = false;
  vlog.info("Session cannot be recorded because the server does not permit it");
  callback_->showError(LOC_TEXT("screenrecorder_cmodule_no_permission"));
}

// Passes through STOPPED because requestRecording asserts it. The server's user is asked again if
// the new connection only permits asking.
void ScreenRecorderOperation::resumeAfterReconnect() {
  vlog.info("Resuming session recording after reconnecting to the server");
  enterState(State::STOPPED);
  requestRecording();
}

void ScreenRecorderOperation::frameUpdated() {
  if (state_ != State::RECORDING) return;
  try {
    const rfb::Point size = session_->desktop().desktopSize();
    // Growth in either direction counts, measured against the last captured frame: 640x480 to
    // 800x400 starts a new file, 640x480 to 600x400 does not, but going back to 640x480 from there
    // does.
    if (gNewFileOnIncrease && (size.x > capturedSize_.x || size.y > capturedSize_.y)) {
      vlog.info("Desktop size has increased. Record to a new file");
      // Leaves STOPPED, as startRecording requires, so the new file must again meet the starting
      // space threshold. No last frame is taken, as the desktop already has its new size.
      setRecording(false);
      startRecording();
      return;
    }
    captureFrame(false);
  } catch (const plat::Exception& e) {
    enterFatal(e);
  }
}

void ScreenRecorderOperation::permChange() {
  vlog.debug("PermChange allowed %d canQuery %d", ext_.isAllowed(), ext_.canQuery());
  // Consent after a reconnection: resume, or give up the interrupted recording. The refusal is
  // shown only with automatic recording on.
  if (state_ == State::DISCONNECTED && established_) {
    if (permitted()) {
      resumeAfterReconnect();
      return;
    }
    enterState(State::STOPPED);
    if (gRecordAll) {
      vlog.info("Session recording cannot resume because the server no longer permits it");
      callback_->showError(LOC_TEXT("screenrecorder_cmodule_permission_revoked"));
    }
    return;
  }
  if (autoStartApplies()) {
    awaitingConsent_ = false;
    requestRecording();
    return;
  }
  if (awaitingConsent_ && established_ && !permitted()) noPermissionNotice();
  // Being able to ask is not enough to keep a running recording; it stops as soon as outright
  // permission is gone.
  if (!ext_.isAllowed()) {
    if (state_ == State::RECORDING) {
      vlog.info("Stopping recording because it is no longer allowed");
      stopWithLastFrame();
    }
  }
  // Sent even if the state is unchanged, because isEnabled also depends on the permission.
  callback_->stateChanged();
}

void ScreenRecorderOperation::queryResult(bool active) {
  vlog.debug("QueryResult allowed %d canQuery %d active %d", ext_.isAllowed(), ext_.canQuery(),
             active);
  if (state_ != State::QUERYING) {
    vlog.error("unexpected query result in state %s", stateName());
    return;
  }
  // QUERYING is left before the answer is acted on, since startOrChooseFolder asserts STOPPED.
  enterState(State::STOPPED);
  if (ext_.isAllowed()) {
    startOrChooseFolder();
  } else if (!ext_.canQuery()) {
    // With no permission and no way to ask again, the session cannot record. In the branch below
    // asking stays possible, so the state remains STOPPED and the user may try again; active
    // separates a refusal from a question nobody answered.
    enterErrorState(State::FATAL_ERROR, LOC_TEXT("screenrecorder_cmodule_no_permission"));
  } else {
    callback_->showError(active ? LOC_TEXT("screenrecorder_cmodule_no_permission")
                                : LOC_TEXT("screenrecorder_query_failed"));
  }
}

void ScreenRecorderOperation::remoteStop() {
  stopWithLastFrame();
  callback_->showInfo(LOC_TEXT("screenrecorder_remote_stop"));
}

// A start or stop needs user control; otherwise the reason is shown. DISK_FULL is left by the disk
// check, not from here, and no path leads out of FATAL_ERROR. The null text covers cases such as a
// pending query or user control switched off.
void ScreenRecorderOperation::toggle() {
  if (gUserControl && state_ == State::STOPPED && permitted()) {
    requestRecording();
  } else if (gUserControl && state_ == State::RECORDING) {
    stopWithLastFrame();
  } else if (permitted()) {
    if (state_ == State::FATAL_ERROR)
      callback_->showError(LOC_TEXT("screenrecorder_cmodule_fatal_error"));
    else if (state_ == State::DISK_FULL)
      callback_->showError(LOC_TEXT("screenrecorder_cmodule_disk_near_full"));
    else
      callback_->showError(nullptr);
  } else {
    callback_->showError(LOC_TEXT("screenrecorder_cmodule_no_permission"));
  }
}

}  // namespace screenrecorder
