// The Opus and PCM codecs: what they offer and accept, the formats they
// decode to, and how they fill lost ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "AudioTestPeer.h"
#include "aud/AudioSamples.h"
#include "plat/Assert.h"
#include "plat/Configuration.h"
#include "rtp/AudioCodecs.h"
#include "rtpenc/OpusCodec.h"
#include "rtpenc/PcmCodec.h"

namespace rtp {
namespace {

SdpFormat fmt(int32_t pt, int32_t rate, const char* name, OptString params = std::nullopt,
              OptString fmtp = std::nullopt) {
  return {pt, rate, name, std::move(params), std::move(fmtp)};
}

TEST(AudioDecoders, RegisteredInOrderAndOfferedFromNinetySix) {
  registerAudioDecoders();
  // The repeat must leave the offer below at three formats.
  registerAudioDecoders();
  AudioDecoderMgr& mgr = AudioDecoderMgr::instance();
  ASSERT_TRUE(mgr.haveFactories());
  SdpMedia m;
  // Both the next free payload type and an output: three formats take 96 to 98 and leave it at 99.
  int32_t next = 96;
  mgr.addOffer(m, next);
  ASSERT_EQ(m.formats.size(), 3u);
  EXPECT_EQ(m.formats[0], fmt(96, 48000, "opus", "2", "stereo=1;useinbandfec=1;usedtx=1"));
  EXPECT_EQ(m.formats[1], fmt(97, 48000, "L16", "2"));
  EXPECT_EQ(m.formats[2], fmt(98, 48000, "L16"));
  EXPECT_EQ(next, 99);
  // Asked again, PCM adds nothing it already lists; Opus has no such check.
  mgr.addOffer(m, next);
  EXPECT_EQ(m.formats.size(), 4u);
  EXPECT_EQ(next, 100);
  SdpMedia again;
  next = 5;
  // The offered format takes its payload type from the counter, 5 and not 111, and loses the "x=1"
  // parameters.
  mgr.offerFormat(fmt(111, 44100, "L24", "2", "x=1"), again, next);
  ASSERT_EQ(again.formats.size(), 1u);
  EXPECT_EQ(again.formats[0], fmt(5, 44100, "L24", "2"));
  EXPECT_STREQ(mgr.findFactory("L24")->name(), "L24");
}

TEST(AudioDecoders, AcceptOnlyWhatTheyDecode) {
  registerAudioDecoders();
  struct Case {
    SdpFormat offered;
    bool accepted;
    OptString answerFmtp;
  };
  const Case cases[] = {
      {fmt(96, 48000, "opus", "2", "minptime=10"), true, "stereo=1;useinbandfec=1;usedtx=1"},
      {fmt(96, 48000, "opus", "1"), false, std::nullopt},
      {fmt(96, 16000, "opus", "2"), false, std::nullopt},
      {fmt(96, 48000, "opus"), false, std::nullopt},
      {fmt(97, 44100, "L16", "2", "a=b"), true, std::nullopt},
      {fmt(97, 44100, "L16", "7"), false, std::nullopt},
      {fmt(97, 44100, "L16", "two"), false, std::nullopt},
      {fmt(97, 44100, "L16"), true, std::nullopt},
      {fmt(97, 8000, "L24", "6"), true, std::nullopt},
      {fmt(0, 8000, "PCMU"), false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.offered.encodingName + "/" + std::to_string(c.offered.clockRate) + "/" +
                 c.offered.encodingParams.value_or("-"));
    SdpFormat answer = c.offered;
    // The answer starts as a copy of the offer with its fmtp cleared, so what is found there
    // afterwards was written by accept. Opus puts in its own parameters whatever was offered,
    // while PCM leaves them unset even when offered "a=b".
    answer.fmtp.reset();
    EXPECT_EQ(AudioDecoderMgr::instance().accept(c.offered, answer), c.accepted);
    if (c.accepted) EXPECT_EQ(answer.fmtp, c.answerFmtp);
  }
}

TEST(AudioDecoders, DecodedFormats) {
  struct Case {
    SdpFormat format;
    int channels;
    uint32_t rate, depth, coding;
  };
  // For Opus the channel count follows sprop-stereo and not the "2" of the encoding parameters,
  // which is there for mono too; when absent it means mono. For PCM the encoding parameter is the
  // channel count, and its absence means one.
  const Case cases[] = {
      {fmt(96, 48000, "opus", "2"), 1, 48000, 32, aud::AudioFormat::kFloat},
      {fmt(96, 48000, "opus", "2", "sprop-stereo=0"), 1, 48000, 32, aud::AudioFormat::kFloat},
      {fmt(96, 48000, "opus", "2", "useinbandfec=1; sprop-stereo=1"), 2, 48000, 32,
       aud::AudioFormat::kFloat},
      {fmt(97, 44100, "L16", "2"), 2, 44100, 16, aud::AudioFormat::kBigEndianInt},
      {fmt(97, 16000, "L24"), 1, 16000, 24, aud::AudioFormat::kBigEndianInt},
      {fmt(97, 48000, "L16", "6"), 6, 48000, 16, aud::AudioFormat::kBigEndianInt},
  };
  registerAudioDecoders();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.fmtp.value_or(*c.format.encodingName));
    auto* f = dynamic_cast<AudioDecoderFactory*>(
        AudioDecoderMgr::instance().findFactory(c.format.encodingName->c_str()));
    ASSERT_TRUE(f);
    auto d = f->create(c.format);
    EXPECT_EQ(d->format().channels, c.channels);
    EXPECT_EQ(d->format().sampleRate, c.rate);
    EXPECT_EQ(d->format().depth, c.depth);
    EXPECT_EQ(d->format().coding, c.coding);
    EXPECT_TRUE(d->format().hasDefaultLayout());
  }
  // Creating a decoder directly skips accept, so create has to refuse seven channels by itself.
  AudioDecoderFactoryPcm l16(16);
  try {
    l16.create(fmt(97, 48000, "L16", "7"));
    ADD_FAILURE() << "made";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Invalid channel count");
  }
}

TEST(OpusDecoder, ConcealmentRoundsToAFrameDuration) {
  // The loss is rounded down to one of 120, 240, 480, 960, 1920 or 2880 ticks, so 700 gives 480.
  // Anything under 120 is raised to 120, and anything over 2880 (60 ms) is cut to it.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {1, 120},     {100, 120},   {239, 120},         {240, 240},   {479, 240},
      {700, 480},   {959, 480},   {960, 960},         {1920, 1920}, {2879, 1920},
      {2880, 2880}, {5000, 2880}, {0xFFFFFFFF, 2880},
  };
  for (auto [lost, made] : cases) EXPECT_EQ(opusConcealTicks(lost), made) << lost;

  // And the decoder makes that many, from the next packet's redundancy.
  AudioDecoderOpus d(fmt(96, 48000, "opus", "2", "sprop-stereo=1"));
  test::OpusSine sine(2, true);
  std::vector<test::Payload> packets = {sine.next(), sine.next()};
  uint32_t ticks = 0, lost = 0;
  d.decode(packets[0].size(), packets[0].data(), ticks, lost);
  EXPECT_EQ(ticks, 960u);
  EXPECT_EQ(lost, 0u);
  // ticks stays at the packet's own 960 while lost is rewritten from the gap asked for to the
  // ticks really made. Callers must therefore read lost back and not rely on what they passed in.
  for (auto [gap, made] : {std::pair<uint32_t, uint32_t>{100, 120}, {700, 480}, {5000, 2880}}) {
    lost = gap;
    d.decode(packets[1].size(), packets[1].data(), ticks, lost);
    EXPECT_EQ(ticks, 960u);
    EXPECT_EQ(lost, made);
  }
}

TEST(OpusDecoder, RefusesWhatIsNotOpus) {
  AudioDecoderOpus d(fmt(96, 48000, "opus", "2"));
  const std::vector<uint8_t> bad = {0xFF, 0xFF, 0xFF};
  uint32_t ticks = 0, lost = 0;
  try {
    d.decode(bad.size(), bad.data(), ticks, lost);
    ADD_FAILURE() << "decoded";
  } catch (const OpusException& e) {
    EXPECT_STREQ(e.type(), "OpusException");
    // The message names the libopus call that failed: the samples are counted before decoding, so
    // a malformed packet already stops there, with libopus's negative error code.
    EXPECT_NE(std::strstr(e.msg(), "opus_decoder_get_nb_samples: "), nullptr) << e.msg();
    EXPECT_LT(e.code(), 0);
  }
  EXPECT_THROW(d.decode(0, bad.data(), ticks, lost), OpusException);
}

TEST(OpusDecoder, SendingAndSpropFollowTheSetting) {
  struct Case {
    const char* setting;
    int channels;
    bool allowed;
  };
  // "IfStereoOrMono" permits up to two channels, so the same setting passes with 2 and fails with
  // 6.
  const Case cases[] = {{"Never", 1, false},
                        {"IfStereoOrMono", 2, true},
                        {"IfStereoOrMono", 6, false},
                        {"Always", 6, true}};
  for (const Case& c : cases) {
    plat::Configuration::global()->set("_OpusEnable", c.setting, plat::kPriorityPreference);
    EXPECT_EQ(opusSendingAllowed(c.channels), c.allowed) << c.setting << " " << c.channels;
  }
  // The configuration is global to the process, so the setting is removed again for the tests that
  // follow.
  plat::Configuration::global()->get("_OpusEnable")->unset(plat::kPriorityPreference);
  aud::AudioFormat capture;
  capture.sampleRate = 44100;
  capture.setChannels(2);
  // The capture rate is raised to the next rate Opus supports: 44100 becomes 48000, and 11025
  // below becomes 12000.
  EXPECT_EQ(opusSpropParams(capture), ";sprop-stereo=1;sprop-maxcapturerate=48000");
  capture.sampleRate = 11025;
  capture.setChannels(1);
  EXPECT_EQ(opusSpropParams(capture), ";sprop-stereo=0;sprop-maxcapturerate=12000");
}

// Interleaved 16-bit samples, high byte first as L16 has them, with the same 1 kHz sine in every
// channel. 960 ticks of stereo give 960 x 2 x 2 = 3840 bytes.
std::vector<uint8_t> pcmSine(int ticks, int channels, double amplitude) {
  std::vector<uint8_t> b;
  for (int i = 0; i < ticks; i++)
    for (int c = 0; c < channels; c++) {
      auto v = static_cast<int16_t>(32767 * amplitude * std::sin(2 * M_PI * 1000 * i / 48000.0));
      b.push_back(static_cast<uint8_t>(v >> 8));
      b.push_back(static_cast<uint8_t>(v));
    }
  return b;
}

TEST(PcmDecoder, ConcealsWithDecayingNoise) {
  AudioDecoderPcm d(fmt(97, 48000, "L16", "2"), 16);
  auto sine = pcmSine(960, 2, 0.5);
  uint32_t ticks = 0, lost = 0;
  const uint8_t* out = d.decode(sine.size(), sine.data(), ticks, lost);
  EXPECT_EQ(out, sine.data());  // no loss: the payload itself
  EXPECT_EQ(ticks, 960u);
  // The level is an RMS value: a sine peaking at 0.5 has 0.5 / sqrt(2), about 0.354.
  EXPECT_NEAR(d.level(0), 0.5 / std::sqrt(2.0), 0.01);
  const float level = d.level(0);

  lost = 960;
  out = d.decode(sine.size(), sine.data(), ticks, lost);
  EXPECT_EQ(lost, 960u);
  const aud::AudioFormat& f = d.format();
  // Two chunks of 480, the second at 0.92^10 of the first.
  const float first = aud::channelLevel(f, out, 480, 0);
  // A stereo L16 frame is 4 bytes, so this starts 1920 bytes in. 480 ticks are 10 ms, and 0.92^10
  // is about 0.43, a decay of 0.92 per millisecond.
  const float second = aud::channelLevel(f, out + 480 * 4, 480, 0);
  EXPECT_NEAR(first / level, 0.577, 0.06);  // noise of that level, about 1/sqrt(3) of it
  EXPECT_NEAR(second / first, std::pow(0.92, 10), 0.05);
  // The concealed 960 ticks come first in the output, so the untouched payload begins at byte
  // 3840.
  EXPECT_EQ(std::memcmp(out + 960 * 4, sine.data(), sine.size()), 0);

  // After silence, silence.
  std::vector<uint8_t> quiet(960 * 4, 0);
  lost = 0;
  // This lossless decode brings the remembered level down to silence; without it the gap below
  // would be filled from the sine's level.
  d.decode(quiet.size(), quiet.data(), ticks, lost);
  lost = 960;
  out = d.decode(quiet.size(), quiet.data(), ticks, lost);
  EXPECT_TRUE(aud::isSilent(f, out, 1920));
}

TEST(PcmDecoder, BoundsTheGapItConceals) {
  // The gap is the peer's timestamps' difference: backwards or far ahead
  // it must neither overflow the byte counts nor move the payload.
  struct Case {
    uint32_t lost;
    uint32_t made;
  };
  // Read as a signed 32-bit difference, 0x80000000 and above are negative, meaning timestamps that
  // went backwards, and conceal nothing. Positive gaps stop at 48000 ticks, one second at this
  // rate.
  const Case cases[] = {
      {0, 0},         {0x80000000u, 0},     {0xFFFFFFFFu, 0},     {48000, 48000},
      {48001, 48000}, {0x7FFFFFFFu, 48000}, {0x40000000u, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lost);
    AudioDecoderPcm d(fmt(97, 48000, "L24", "6"), 24);
    // Six channels of 24 bits make an 18-byte frame, so this is 10 frames. The largest concealed
    // gap is 48000 x 18 = 864,000 bytes, whereas 0x40000000 x 18 would not fit 32 bits.
    std::vector<uint8_t> payload(18 * 10, 7);
    uint32_t ticks = 0, lost = c.lost;
    const uint8_t* out = d.decode(payload.size(), payload.data(), ticks, lost);
    EXPECT_EQ(ticks, 10u);
    EXPECT_EQ(lost, c.made);
    EXPECT_EQ(std::memcmp(out + size_t(lost) * 18, payload.data(), payload.size()), 0);
  }
}

TEST(PcmDecoder, APayloadOfPartFramesIsAnError) {
  struct Case {
    const char* params;
    int depth;
    size_t length;
    bool ok;
  };
  // Stereo L16 has 4-byte frames, so 6 bytes are one and a half; mono L24 has 3-byte frames, so 4
  // bytes fail and 6 are two. An empty payload is a whole number of frames and passes.
  const Case cases[] = {{"2", 16, 6, false},
                        {"2", 16, 8, true},
                        {nullptr, 24, 4, false},
                        {nullptr, 24, 6, true},
                        {"3", 16, 0, true}};
  for (const Case& c : cases) {
    AudioDecoderPcm d(fmt(97, 48000, c.depth == 16 ? "L16" : "L24",
                          c.params ? OptString(c.params) : std::nullopt),
                      c.depth);
    // The extra byte keeps data() pointing at real storage when the length is 0.
    std::vector<uint8_t> payload(c.length + 1, 1);
    uint32_t ticks = 0, lost = 0;
    if (c.ok) {
      EXPECT_NO_THROW(d.decode(c.length, payload.data(), ticks, lost)) << c.length;
    } else {
      try {
        d.decode(c.length, payload.data(), ticks, lost);
        ADD_FAILURE() << c.length;
      } catch (const plat::AssertionFail& e) {
        // Compares the text of the asserted expression, so another failed assertion would not pass
        // for this one, and rewording the decoder's check means changing this string too.
        EXPECT_STREQ(e.expr(), "payload.length() % fmt.bytespt() == 0");
      }
    }
  }
}

}  // namespace
}  // namespace rtp
