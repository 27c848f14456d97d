#pragma once

#include <memory>

#include "cmisc/Audio.h"
#include "cmisc/MsgBox.h"
#include "entVwr/ZitherFeatures.h"
#include "vwr/CModule.h"
#include "zitherWrapper/ListenerList.h"

namespace ztw {
class MultiWindowCallableChannel;
class MultiWindowCallbackChannel;
}  // namespace ztw

namespace entVwr {

// The session window's sound: "enabled" (always true: the module's presence
// is what the windows learn) and "muted" to every window of the session on
// the audio channel, at construction, when the session starts and to each
// window that announces itself, "mute" from the page, and the question
// whether to hear the server ("showAudioDialog"), asked at most once per
// process.
class CModuleZitherAudio : public vwr::CModule,
                           private cmisc::CAudio::Callback,
                           private cmisc::MsgBoxCallback {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/audioChannel";
  static constexpr const char* kDialogChannel = "com.tessaly.viewer/audioDialogChannel";

  explicit CModuleZitherAudio(vwr::CSession* session, aud::AudioSink* sink = nullptr);
  ~CModuleZitherAudio() override;

  void settingsChanged() override;
  void audioChanged() override;
  void sessionStarted() override;

  cmisc::CAudio& audio() { return *audio_; }
  // For tests: the question may be asked again.
  static void resetQuestion();

 private:
  void promptForAudio() override;
  void volumeChanged() override;
  // Said in the session window while the sound is gone, taken back when it
  // plays again.
  void soundStopped() override;
  void soundBack() override;
  void questionAnswered(cmisc::MsgBox*, bool) override;

  std::unique_ptr<ztw::MultiWindowCallableChannel> toPage_;
  std::unique_ptr<ztw::MultiWindowCallbackChannel> fromPage_;
  std::unique_ptr<ztw::MultiWindowCallableChannel> dialog_;
  std::unique_ptr<cmisc::CAudio> audio_;
  std::unique_ptr<cmisc::MsgBox> stoppedBox_;
  bool lastMuted_ = true;
  ztw::Subscription created_;
};

// "ZitherAudio": one audio module per session.
using CFeatureZitherAudio = CFeatureZitherModule<CModuleZitherAudio>;

}  // namespace entVwr
