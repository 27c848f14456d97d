/*
 * Keeps an ordered list of codec factories and answers SDP questions for all of them together.
 * Registration order matters: offers are added in that order, and the first match wins in
 * findFactory() and accept(). The list holds plain pointers and deletes none, so a factory has to
 * stay alive while registered.
 */
#include "rtp/AudioCodecs.h"

#include <algorithm>
#include <cstring>

#include "plat/Assert.h"

namespace rtp {

namespace {
bool sameName(const char* a, const char* b) {
  // Two nulls match, but null matches no real name. Case counts: "opus" is not "Opus".
  if (!a || !b) return a == b;
  return strcmp(a, b) == 0;
}
bool sameName(const char* a, const OptString& b) { return sameName(a, b ? b->c_str() : nullptr); }
}  // namespace

AudioCodecInfo::~AudioCodecInfo() = default;
AudioCodec::~AudioCodec() = default;
AudioCodecFactory::~AudioCodecFactory() = default;

BadAudioCodec::BadAudioCodec(const char* name) : plat::Exception() {
  appendf("AudioCodec %s not registered", name ? name : "(null)");
  setType("BadAudioCodec");
}
BadAudioCodec::~BadAudioCodec() = default;

void AudioCodecMgr::registerFactory(AudioCodecFactory* factory, bool add) {
  // Adding a factory twice or removing an unknown one changes nothing.
  auto it = std::find(factories_.begin(), factories_.end(), factory);
  if (add && it == factories_.end()) factories_.push_back(factory);
  if (!add && it != factories_.end()) factories_.erase(it);
}

AudioCodecFactory* AudioCodecMgr::findFactory(const char* name) const {
  for (AudioCodecFactory* f : factories_)
    if (sameName(f->name(), name)) return f;
  throw BadAudioCodec(name);
}

void AudioCodecMgr::addOffer(SdpMedia& media, int32_t& nextPayloadType) {
  PLAT_ASSERT(haveFactories());
  for (AudioCodecFactory* f : factories_) f->info().addOffer(media, nextPayloadType);
}

void AudioCodecMgr::offerFormat(const SdpFormat& format, SdpMedia& media,
                                int32_t& nextPayloadType) {
  for (AudioCodecFactory* f : factories_)
    if (sameName(f->name(), format.encodingName))
      f->info().offerFormat(format, media, nextPayloadType);
}

bool AudioCodecMgr::accept(const SdpFormat& offered, SdpFormat& answer) {
  // A refusal does not end the search, as a later factory of the same name may still accept.
  for (AudioCodecFactory* f : factories_)
    if (sameName(f->name(), offered.encodingName) && f->info().accept(offered, answer)) return true;
  return false;
}

AudioDecoderMgr& AudioDecoderMgr::instance() {
  static AudioDecoderMgr mgr;
  return mgr;
}

}  // namespace rtp
