/*
 * Decodes received Opus packets through libopus into 48000 Hz float samples, and writes and checks
 * the Opus entries of session descriptions. The factory offers or accepts a format and later
 * creates a decoder from it. Each decode first asks the library for the packet's length, then
 * rebuilds lost audio in front of it, then decodes the packet itself, all on one decoder state.
 * Library errors surface as OpusException, and sample counts that disagree as AssertionFail. Apart
 * from this, a setting decides whether captured audio may be sent as Opus.
 */
#include "rtpenc/OpusCodec.h"

#include <opus.h>

#include <algorithm>
#include <string>

#include "plat/Assert.h"
#include "plat/ConfigParameter.h"

namespace rtp {

namespace {

// The order matters: opusSendingAllowed compares the setting with the positions 1 and 2. The null
// pointer ends the list.
const char* const kOpusEnableNames[] = {"Never", "IfStereoOrMono", "Always", nullptr};
plat::EnumParameter gOpusEnable(
    "_OpusEnable",
    "Offer to encode audio using Opus (Never | IfStereoOrMono | Always); the default is not to "
    "offer Opus for surround sound to avoid downmixing",
    "IfStereoOrMono", kOpusEnableNames, true);

// The caller passes its own __LINE__, since one taken here would name this throw for every failed
// check.
[[noreturn]] void internalCheck(const char* expr, int line) {
  throw plat::AssertionFail(expr, __FILE__, line);
}

}  // namespace

// Keeps the code beside the text, as in "opus_decoder_create: invalid argument (-1)" for
// OPUS_BAD_ARG.
OpusException::OpusException(const char* operation, int code) : code_(code) {
  appendf("%s: %s (%d)", operation, opus_strerror(code), code);
  setType("OpusException");
}
OpusException::~OpusException() = default;

plat::EnumParameter& opusEnableParam() { return gOpusEnable; }

// With six channels, mode 1 refuses and mode 2 allows; mode 0 refuses any count.
bool opusSendingAllowed(int captureChannels) {
  const int mode = gOpusEnable;
  return mode == 2 || (mode == 1 && captureChannels <= 2);
}

// Rounds the capture rate up to the next rate Opus knows and stops at 48000. Stereo at 44100 Hz
// gives ";sprop-stereo=1;sprop-maxcapturerate=48000"; the leading semicolon lets it follow other
// parameters.
std::string opusSpropParams(const aud::AudioFormat& capture) {
  const uint32_t r = capture.sampleRate;
  const uint32_t rate = r <= 8000    ? 8000
                        : r <= 12000 ? 12000
                        : r <= 16000 ? 16000
                        : r <= 24000 ? 24000
                                     : 48000;
  return ";sprop-stereo=" + std::to_string(capture.channels >= 2 ? 1 : 0) +
         ";sprop-maxcapturerate=" + std::to_string(rate);
}

// Rounds down to a frame duration, so 1000 becomes 960, but never below 120 or above 2880. Even 0
// would give 120, which is why decode tests for no loss before calling this.
uint32_t opusConcealTicks(uint32_t lost) {
  if (lost < 240) return 120;
  if (lost < 480) return 240;
  if (lost < 960) return 480;
  if (lost < 1920) return 960;
  if (lost < 2880) return 1920;
  return 2880;
}

AudioDecoderOpus::AudioDecoderOpus(const SdpFormat& format) : AudioDecoder(format) {
  // Without the parameter the decoder is mono.
  const int channels = format.fmtpParam("sprop-stereo") == "1" ? 2 : 1;
  fmt_.sampleRate = 48000;
  fmt_.setChannels(channels);
  fmt_.depth = 32;
  fmt_.coding = aud::AudioFormat::kFloat;
  int err = OPUS_OK;
  dec_ = opus_decoder_create(48000, channels, &err);
  if (err != OPUS_OK || !dec_) throw OpusException("opus_decoder_create", err);
}

AudioDecoderOpus::~AudioDecoderOpus() {
  opus_decoder_destroy(dec_);
  out_.clear();
}

uint32_t AudioDecoderOpus::ticks(size_t length, const uint8_t* data) {
  // An empty payload would reach libopus as a null pointer, which it must not be given.
  if (length == 0 || !data) throw OpusException("opus_decoder_get_nb_samples", OPUS_BAD_ARG);
  const int n = opus_decoder_get_nb_samples(dec_, data, static_cast<opus_int32>(length));
  if (n < 0) throw OpusException("opus_decoder_get_nb_samples", n);
  // The library never reports more than 120 ms; its sample counts are per channel.
  if (!(static_cast<uint32_t>(n) <= kOpusMaxTicks))
    internalCheck("n <= opusMaxDecode && n % fmt.bytespt() == 0", __LINE__);
  return static_cast<uint32_t>(n);
}

const uint8_t* AudioDecoderOpus::decode(size_t length, const uint8_t* data, uint32_t& ticks,
                                        uint32_t& lostTicks) {
  ticks = this->ticks(length, data);
  // Tells the caller how much is really concealed, which can differ from the gap it passed in.
  if (lostTicks != 0) lostTicks = opusConcealTicks(lostTicks);
  const int32_t need =
      std::max<int32_t>(1000, static_cast<int32_t>((ticks + lostTicks) * fmt_.channels * 4));
  // The buffer only grows and is reused, so a returned pointer holds until the next decode. A
  // stereo packet of 960 ticks after 960 lost ones needs 1920 * 2 * 4 = 15360 bytes.
  if (out_.size() < need) out_.assign(0, nullptr, need);
  float* pcm = reinterpret_cast<float*>(out_.data());
  const auto len = static_cast<opus_int32>(length);
  // This must run before the normal decode: the lost audio is earlier in time, and the decoder
  // carries its state from one call to the next.
  if (lostTicks != 0) {
    // Rebuilt from the packet's redundancy; the library conceals the rest.
    const int got = opus_decode_float(dec_, data, len, pcm, static_cast<int>(lostTicks), 1);
    if (got < 0) throw OpusException("opus_decode_float", got);
    if (static_cast<uint32_t>(got) != lostTicks) internalCheck("ticks == *lostTicks", __LINE__);
  }
  // The packet's samples follow the concealed ones; the offset counts floats, so ticks are
  // multiplied by channels.
  const int got = opus_decode_float(dec_, data, len, pcm + lostTicks * fmt_.channels,
                                    static_cast<int>(ticks), 0);
  if (got < 0) throw OpusException("opus_decode_float", got);
  if (static_cast<uint32_t>(got) != ticks) internalCheck("ticks == *outTicks", __LINE__);
  return out_.data();
}

std::unique_ptr<AudioDecoder> AudioDecoderFactoryOpus::create(const SdpFormat& format) {
  return std::make_unique<AudioDecoderOpus>(format);
}

void AudioDecoderFactoryOpus::addOffer(SdpMedia& media, int32_t& nextPayloadType) {
  // Opus is announced as 48000 Hz with "2" whatever the real channel count. The payload type is
  // the caller's running counter, raised once it is used.
  media.formats.push_back({nextPayloadType, 48000, "opus", "2", kOpusReceiveParams});
  nextPayloadType += 1;
}

void AudioDecoderFactoryOpus::offerFormat(const SdpFormat& format, SdpMedia& media,
                                          int32_t& nextPayloadType) {
  // Keeps the format's identity but replaces its fmtp with what this side wants to receive.
  media.formats.push_back({nextPayloadType, format.clockRate, format.encodingName,
                           format.encodingParams, kOpusReceiveParams});
  nextPayloadType += 1;
}

// On refusal the answer stays untouched; on success only its fmtp is set.
bool AudioDecoderFactoryOpus::accept(const SdpFormat& offered, SdpFormat& answer) {
  if (offered.encodingParams != "2" || offered.clockRate != 48000) return false;
  answer.fmtp = kOpusReceiveParams;
  return true;
}

}  // namespace rtp
