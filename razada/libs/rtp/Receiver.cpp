#include "rtp/Receiver.h"

#include <strings.h>

namespace rtp {

uint32_t mediaKindFromName(const char* name) {
  if (!name) return kMediaOther;
  if (strcasecmp(name, "audio") == 0) return kMediaAudio;
  if (strcasecmp(name, "video") == 0) return kMediaVideo;
  return kMediaOther;
}

const char* mediaKindName(uint32_t kind) {
  switch (kind) {
    case kMediaAudio:
      return "audio";
    case kMediaVideo:
      return "video";
    default:
      return nullptr;
  }
}

SenderOrReceiver::~SenderOrReceiver() = default;

void SenderOrReceiver::addOffer(SdpMedia&, int32_t&) {}

void SenderOrReceiver::offerFormat(const SdpFormat&, SdpMedia&, int32_t&) {}

bool SenderOrReceiver::acceptFormat(const SdpFormat&, SdpFormat&) { return false; }

void SenderOrReceiver::filterFormats(const std::vector<SdpFormat>& offered,
                                     std::vector<SdpFormat>& answer,
                                     std::vector<SdpFormat>& accepted) {
  for (const SdpFormat& f : offered) {
    SdpFormat copy = f;
    copy.fmtp.reset();
    if (acceptFormat(f, copy)) {
      answer.push_back(std::move(copy));
      accepted.push_back(f);
    }
  }
}

ReceiverFactory::~ReceiverFactory() = default;

AudioReceiverFactory::~AudioReceiverFactory() = default;

}  // namespace rtp
