#include "screenrecorder/zither/CModuleZitherScreenRecorder.h"

#include <unistd.h>

#include "os/Url.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "screenrecorder/RecordingFiles.h"
#include "vwr/CSession.h"
#include "zitherWrapper/ZitherWrapper.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace screenrecorder {

namespace {

plat::LogSrc vlog("CModuleZitherScreenRecorder");
using V = ztw::DataTypesVariant;

}  // namespace

CModuleZitherScreenRecorder::CModuleZitherScreenRecorder(vwr::CSession* session)
    : CModule(session), operation_(session, this) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  actionCh_ = wrapper.makeMultiWindowCallbackChannel(plat::String(kActionChannel));
  actionCh_->addHandler("toggleRecording", [this](const V&) {
    vlog.debug("Screen recorder - toggle recording");
    operation_.toggle();
    return V();
  });
  actionCh_->addHandler("folderSetCallback", [this](const V&) {
    vlog.debug("Screen recorder - folder set, start recording");
    // An automatic start may have come while the user was choosing.
    if (operation_.state() != ScreenRecorderOperation::State::STOPPED) {
      vlog.info("folder chosen in state %s: ignored", operation_.stateName());
      return V();
    }
    operation_.startRecording();
    return V();
  });
  actionCh_->addHandler("setFolder", [this](const V& args) {
    vlog.debug("Screen recorder - set folder");
    const plat::String& folder = args.getString();
    // The page's path is outside input: only an absolute path to a folder
    // the user can write is taken.
    const char* path = folder.c_str();
    if (path[0] != '/' || !plat::isDirectory(path) || ::access(path, W_OK | X_OK) != 0)
      throw plat::Exception("Not a folder that can be written");
    operation_.setFolder(path);
    return V();
  });
  actionCh_->addHandler("openRecordingLocation", [this](const V&) {
    const char* folder = operation_.folder();
    if (!folder || folder[0] != '/') throw plat::Exception("File URL requires absolute path");
    if (!os::openFolder(folder)) throw plat::Exception("The folder could not be opened");
    return V();
  });
  stateCh_ = wrapper.makeMultiWindowCallableChannel(plat::String(kStateChannel));
  // The session's own value when its settings carry one, else the global.
  const auto* param = dynamic_cast<const plat::StringParameter*>(
      session->config().find("SessionRecordStorageFolder"));
  stateCh_->invoke("videoFolder", V(storageFolder(param ? param : &storageFolderParam())));
  // Ends with the module, so it never reaches a module that went.
  created_ = ztw::MultiWindowManager::inst().addWindowCreatedListener([this](int64_t) {
    sendEnabled();
    stateCh_->invoke("state", V(operation_.stateName()));
  });
}

CModuleZitherScreenRecorder::~CModuleZitherScreenRecorder() {
  created_.cancel();
  stateCh_.reset();
  actionCh_.reset();
}

void CModuleZitherScreenRecorder::connectionChanged(vwr::CConn*, bool up) {
  vlog.debug("registerExt");
  operation_.registerExt(up);
}

void CModuleZitherScreenRecorder::sessionStarted() {
  vlog.debug("connSuccess, state=%s", operation_.stateName());
  operation_.connected();
  sendEnabled();
}

void CModuleZitherScreenRecorder::framebufferUpdated() { operation_.frameUpdated(); }

void CModuleZitherScreenRecorder::sendEnabled() {
  // The button stays while recording, so the user can stop from it.
  const bool recording = operation_.state() == ScreenRecorderOperation::State::RECORDING;
  stateCh_->invoke("enabled", V(operation_.isEnabled() || (recording && operation_.userControl())));
}

void CModuleZitherScreenRecorder::showInfo(const char* text) {
  if (text) stateCh_->invoke("showInfo", V(text));
}

void CModuleZitherScreenRecorder::showError(const char* text) {
  if (text) stateCh_->invoke("showError", V(text));
}

void CModuleZitherScreenRecorder::chooseFolder() { stateCh_->invoke("chooseFolder", V("")); }

void CModuleZitherScreenRecorder::stateChanged() {
  stateCh_->invoke("state", V(operation_.stateName()));
  // Whether a start is possible follows the state and the permission.
  sendEnabled();
}

void CFeatureZitherScreenRecorder::createModule(vwr::CSession* session) {
  registerModule(std::make_unique<CModuleZitherScreenRecorder>(session));
}

}  // namespace screenrecorder
