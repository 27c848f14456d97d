#include "entVwr/CModuleZitherAudio.h"

#include "entVwr/EntVwrStrings.h"
#include "entVwr/SessionBox.h"
#include "loc/Localize.h"
#include "plat/LogSrc.h"
#include "vwr/CSession.h"
#include "zitherWrapper/ChannelArgs.h"
#include "zitherWrapper/ZitherWrapper.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace entVwr {

namespace {

plat::LogSrc alog("CModuleZitherAudio");
RegisterStrings gStrings;

// Asked once in a process, whatever the sessions and reconnections.
bool gAsked = false;

}  // namespace

CModuleZitherAudio::CModuleZitherAudio(vwr::CSession* session, aud::AudioSink* sink)
    : vwr::CModule(session) {
  auto& zw = ztw::ZitherWrapper::inst();
  toPage_ = zw.makeMultiWindowCallableChannel(plat::String(kChannel));
  fromPage_ = zw.makeMultiWindowCallbackChannel(plat::String(kChannel));
  dialog_ = zw.makeMultiWindowCallableChannel(plat::String(kDialogChannel));
  fromPage_->addHandler(plat::String("mute"), [this](const ztw::DataTypesVariant& args) {
    // [mute, remember]; getList and getBool refuse any other shape, and the
    // channel answers with the error before anything changes.
    const ztw::DataTypesVariant::List& list = args.getList();
    if (list.size() != 2)
      throw ztw::BadArgument("Expected a list of two bools, got %zu values", list.size());
    const bool mute = list[0].getBool();
    const bool remember = list[1].getBool();
    audio_->setVolume(mute ? 0 : 100, remember);
    audio_->saveVolume();
    return ztw::DataTypesVariant();
  });
  cmisc::CAudio::Callback* self = this;
  audio_ = std::make_unique<cmisc::CAudio>(session, self, sink);
  toPage_->invoke("enabled", ztw::DataTypesVariant(true));
  // Ends with the module, so it never reaches a module that went.
  created_ = ztw::MultiWindowManager::inst().addWindowCreatedListener([this](int64_t) {
    toPage_->invoke("enabled", ztw::DataTypesVariant(true));
    volumeChanged();
  });
}

CModuleZitherAudio::~CModuleZitherAudio() {
  created_.cancel();
  stoppedBox_.reset();
  audio_.reset();
  fromPage_.reset();
}

void CModuleZitherAudio::resetQuestion() { gAsked = false; }

void CModuleZitherAudio::settingsChanged() {
  audio_->settingsChanged();
  // A change of AudioVolume reaches the page with or without audio playing.
  const bool muted = audio_->getVolume() == 0;
  if (muted != lastMuted_) volumeChanged();
}

// The audio object answers with volumeChanged once it applies the volume.
void CModuleZitherAudio::audioChanged() { audio_->audioChanged(); }

void CModuleZitherAudio::sessionStarted() {
  audio_->sessionStarted();
  // The main window never announces itself, and its page may have had no
  // audio model yet when the module was made: told again, as true.
  toPage_->invoke("enabled", ztw::DataTypesVariant(true));
  volumeChanged();
}

void CModuleZitherAudio::promptForAudio() {
  if (gAsked) return;
  gAsked = true;
  alog.debug("Asking whether to play the server's audio");
  // The question and the labels of its two buttons, in the user's language.
  dialog_->invoke("showAudioDialog",
                  ztw::DataTypesVariant(ztw::DataTypesVariant::List{
                      ztw::DataTypesVariant(LOC_TEXT("cmisc_audio_prompt_desktop")),
                      ztw::DataTypesVariant(LOC_TEXT("cmisc_audio_prompt_confirm")),
                      ztw::DataTypesVariant(LOC_TEXT("cmisc_audio_prompt_reject"))}));
}

void CModuleZitherAudio::volumeChanged() {
  lastMuted_ = audio_->getVolume() == 0;
  toPage_->invoke("muted", ztw::DataTypesVariant(lastMuted_));
}

void CModuleZitherAudio::soundStopped() {
  if (stoppedBox_ || !cmisc::MsgBoxFactory::installed()) return;
  stoppedBox_ = sessionBox(session(), this, LOC_TEXT("entVwr_sound_stopped"),
                           cmisc::MsgBox::kIconWarning, "that the sound stopped");
}

// What it said is no longer so.
void CModuleZitherAudio::soundBack() { stoppedBox_.reset(); }

void CModuleZitherAudio::questionAnswered(cmisc::MsgBox*, bool) { stoppedBox_.reset(); }

}  // namespace entVwr
