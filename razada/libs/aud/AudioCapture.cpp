#include "aud/AudioCapture.h"

#include <algorithm>

#include "plat/Assert.h"

namespace aud {

AudioCaptureCallback::~AudioCaptureCallback() = default;
AudioCapture::~AudioCapture() = default;
AudioSource::Callback::~Callback() = default;

AudioSource::~AudioSource() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  PLAT_ASSERT(cbs_.empty() && "cbs.empty()");
}

void AudioSource::addCallback(Callback* callback, bool add) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = std::find(cbs_.begin(), cbs_.end(), callback);
  if (add && it == cbs_.end()) cbs_.push_back(callback);
  if (!add && it != cbs_.end()) cbs_.erase(it);
}

void AudioSource::notifyChanged() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A copy: a listener may remove itself.
  std::vector<Callback*> cbs = cbs_;
  for (Callback* cb : cbs) cb->sourceChanged();
}

}  // namespace aud
