#pragma once

#include <memory>

#include "aud/AudioPlayback.h"
#include "aud/AudioVolumeMgr.h"
#include "rtp/AudioReceiver.h"

namespace vwr {
class CSession;
}

namespace cmisc {

// A session's sound: the receiver factory that plays a version-6 server's
// audio on the sound server, and the connection's volume following the
// connection parameter AudioVolume (0 until the user says to hear it).
class CAudio : private aud::AudioVolumeMgr::Callback, private aud::AudioSink::Listener {
 public:
  class Callback {
   public:
    // The connection carries audio and the user has not chosen to hear it.
    virtual void promptForAudio() = 0;
    // The volume applied to the connection changed.
    virtual void volumeChanged() = 0;
    // The sound stopped, its server gone, and came back.
    virtual void soundStopped() {}
    virtual void soundBack() {}
    virtual ~Callback();
  };

  // sink: the sound output (null: PulseAudio's, made here); the factory is
  // given to the session only while _AudioEnable is on and the output answers.
  CAudio(vwr::CSession* session, Callback* callback, aud::AudioSink* sink = nullptr);
  ~CAudio() override;
  CAudio(const CAudio&) = delete;
  CAudio& operator=(const CAudio&) = delete;

  void settingsChanged();
  void audioChanged();
  void sessionStarted();

  bool hasAudio() const { return volumeMgr_ != nullptr; }
  // AudioVolume, 0 to 100.
  int getVolume() const;
  // At priority 10 when remembered, else at the session's own (20).
  void setVolume(int volume, bool remember);
  // Writes AudioVolume to the configuration store; failures are logged.
  void saveVolume();

  rtp::AudioReceiverFactory* receiverFactory() { return offered_ ? &factory_ : nullptr; }
  // The volume manager of the connection's audio track, if it has one.
  // Virtual so that a test can hand out a manager without a connection.
  virtual aud::AudioVolumeMgr* connectionVolumeMgr() const;

 private:
  void volumeChanged(aud::AudioVolumeMgr* mgr) override {}
  void volumeMgrDestroyed(aud::AudioVolumeMgr* mgr) override;
  void soundStopped() override;
  void soundBack() override;
  void applyVolume();
  bool established() const;

  vwr::CSession* session_;
  Callback* callback_;
  std::unique_ptr<aud::AudioSink> ownSink_;
  aud::AudioSink* sink_ = nullptr;
  rtp::SinkAudioReceiverFactory factory_;
  bool offered_ = false;
  aud::AudioVolumeMgr* volumeMgr_ = nullptr;
};

}  // namespace cmisc
