/*
 * Keeps one volume and passes its changes on to registered callbacks, which it does not own.
 * calling_ counts the walks in progress, and while it is above zero a removal only blanks its
 * entry.
 */
#include "aud/AudioVolumeMgr.h"

#include <algorithm>

namespace aud {

AudioVolumeMgr::Callback::~Callback() = default;

AudioVolumeMgr::~AudioVolumeMgr() {
  // Not lowered again: a callback that unregisters itself here blanks its entry instead of
  // shifting the list under the loop.
  calling_++;
  for (size_t i = 0; i < callbacks_.size(); i++)
    if (callbacks_[i]) callbacks_[i]->volumeMgrDestroyed(this);
}

void AudioVolumeMgr::setVolume(int volume, Callback* except) {
  volume = std::clamp(volume, 0, 100);
  if (volume == volume_) return;
  volume_ = volume;
  // Entries removed meanwhile are nulled, not erased, so the walk stays
  // valid; those added meanwhile lie past the count taken here.
  size_t n = callbacks_.size();
  calling_++;
  for (size_t i = 0; i < n; i++) {
    Callback* cb = callbacks_[i];
    if (cb && cb != except) cb->volumeChanged(this);
  }
  // A callback may set the volume again, so only the outermost walk compacts.
  if (--calling_ == 0 && removed_) compact();
}

void AudioVolumeMgr::registerCallback(Callback* callback, bool add) {
  if (add) {
    callbacks_.push_back(callback);
    return;
  }
  auto it = std::find(callbacks_.begin(), callbacks_.end(), callback);
  if (it == callbacks_.end()) return;
  if (calling_ > 0) {
    *it = nullptr;
    removed_ = true;
  } else {
    callbacks_.erase(it);
  }
}

void AudioVolumeMgr::compact() {
  callbacks_.erase(std::remove(callbacks_.begin(), callbacks_.end(), nullptr), callbacks_.end());
  removed_ = false;
}

}  // namespace aud
