/*
 * Registers the Opus, 16-bit and 24-bit PCM factories, in that order, with the shared manager;
 * repeat calls do nothing, and the factories are static because their addresses are registered.
 */
#include "rtp/AudioCodecs.h"
#include "rtpenc/OpusCodec.h"
#include "rtpenc/PcmCodec.h"

namespace rtp {

void registerAudioDecoders() {
  static AudioDecoderFactoryOpus opus;
  static AudioDecoderFactoryPcm l16(16);
  static AudioDecoderFactoryPcm l24(24);
  static bool done = false;
  if (done) return;
  done = true;
  AudioDecoderMgr& mgr = AudioDecoderMgr::instance();
  mgr.registerFactory(&opus, true);
  mgr.registerFactory(&l16, true);
  mgr.registerFactory(&l24, true);
}

}  // namespace rtp
