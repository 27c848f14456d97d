/*
 * Ties a session's audio to a sound output and keeps the volume of the current audio track in step
 * with the session's parameter. The constructor offers the receiver factory, audioChanged() picks
 * up the track's volume manager, and applyVolume() passes the parameter on to it. The user is
 * prompted from audioChanged() or sessionStarted(), whichever finds an established connection with
 * audio and a volume of 0.
 */
#include "cmisc/Audio.h"

#include "aud/pulse/AudioSinkPulse.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/LogSrc.h"
#include "qvutil/ConfigStore.h"
#include "rfb/CProtoV6.h"
#include "rtp/Track.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "vwr/CSessionCallback.h"

namespace cmisc {

namespace {

plat::LogSrc alog("CAudio");

plat::BoolParameter gAudioEnable("_AudioEnable", "Play the server's audio", true, true);

constexpr const char* kVolume = "AudioVolume";

}  // namespace

CAudio::Callback::~Callback() = default;

CAudio::CAudio(vwr::CSession* session, Callback* callback, aud::AudioSink* sink)
    : session_(session), callback_(callback) {
  // An early return leaves sink_ null and offered_ false, and the destructor undoes only what was
  // set up.
  if (!gAudioEnable) return;
  if (!sink) {
    ownSink_ = std::make_unique<aud::AudioSinkPulse>();
    sink = ownSink_.get();
  }
  // Without a sound server version 6 offers no audio track at all.
  if (!sink->isAvailable()) return;
  sink_ = sink;
  sink_->setListener(this);
  factory_.setSink(sink);
  offered_ = true;
  session_->setAudioReceiverFactory(&factory_);
}

CAudio::~CAudio() {
  if (sink_) sink_->setListener(nullptr);
  if (volumeMgr_) volumeMgr_->registerCallback(this, false);
  // The factory is a member of this object, so the session must let go of it here.
  if (offered_) session_->setAudioReceiverFactory(nullptr);
}

void CAudio::soundStopped() {
  alog.error("The sound stopped: the sound server does not answer");
  if (callback_) callback_->soundStopped();
}

void CAudio::soundBack() {
  alog.status("The sound plays again");
  if (callback_) callback_->soundBack();
}

// Follows connection, protocol, track and receiver; a missing link or another type at any step
// gives null, meaning no audio.
aud::AudioVolumeMgr* CAudio::connectionVolumeMgr() const {
  vwr::CConn* conn = session_->conn();
  auto* v6 = conn ? dynamic_cast<rfb::CProtoV6*>(conn->getProto()) : nullptr;
  rtp::Track* track = v6 ? v6->getAudioReceiver() : nullptr;
  auto* rx = track ? dynamic_cast<rtp::AudioReceiver*>(track->receiver()) : nullptr;
  return rx ? &rx->volumeMgr() : nullptr;
}

int CAudio::getVolume() const { return session_->config().getIntParam(kVolume)->getInt(); }

void CAudio::setVolume(int volume, bool remember) {
  session_->config().getIntParam(kVolume)->setInt(
      volume, remember ? plat::kPriorityPreference : vwr::CSession::kSettingsPriority);
  session_->settingsChanged();
}

void CAudio::saveVolume() {
  try {
    qvutil::ConfigStore* store = qvutil::ConfigStoreFile::instance();
    if (!store) throw plat::Exception("no configuration store");
    store->saveParam(session_->config().getIntParam(kVolume));
    // Reached only when the save did not throw. A missing store takes the same path as a failed
    // write.
    if (vwr::CSessionCallback* owner = session_->callback()) owner->prefsChanged(session_);
  } catch (const plat::Exception& e) {
    alog.error("Unable to save audio volume setting: %s", e.msg());
  }
}

// Is or was established: the current connection's Init is in, or an
// earlier connection of the session got that far.
bool CAudio::established() const {
  vwr::CConn* conn = session_->conn();
  return session_->wasConnected() || (conn && conn->initComplete());
}

void CAudio::applyVolume() {
  // Without a manager nothing is lost: audioChanged() applies the parameter once one appears.
  if (!volumeMgr_) return;
  volumeMgr_->setVolume(getVolume(), this);
  if (callback_) callback_->volumeChanged();
}

void CAudio::settingsChanged() { applyVolume(); }

void CAudio::audioChanged() {
  aud::AudioVolumeMgr* now = connectionVolumeMgr();
  // The same manager again is no change, so the user is not prompted twice for one track.
  if (now == volumeMgr_) return;
  if (volumeMgr_) volumeMgr_->registerCallback(this, false);
  volumeMgr_ = now;
  if (!volumeMgr_) return;
  volumeMgr_->registerCallback(this, true);
  // Before the connection is established the prompt is left to sessionStarted().
  if (established() && getVolume() < 1 && callback_) callback_->promptForAudio();
  applyVolume();
}

void CAudio::sessionStarted() {
  if (volumeMgr_ && established() && getVolume() < 1 && callback_) callback_->promptForAudio();
}

void CAudio::volumeMgrDestroyed(aud::AudioVolumeMgr* mgr) {
  // Forgets the pointer so that nothing later unregisters from a manager that is gone. Notices
  // from an earlier manager are ignored.
  if (mgr == volumeMgr_) volumeMgr_ = nullptr;
}

}  // namespace cmisc
