/*
 * Checks AudioConverter against results that can be worked out by hand, against a second
 * converter, or against a plain per-sample calculation. Tones from sine() go through run() in
 * blocks, and snr() turns the result into a figure in dB. Quality -1 selects linear interpolation,
 * whose exact positions can be tested; 0 and up use speexdsp when the rate changes, judged by
 * noise floors and by equality between runs. A converter keeps history between blocks, so the
 * tests use a new one, or reset it, where an earlier signal would matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "AudioTestFormats.h"
#include "aud/AudioConverter.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"

namespace aud {
namespace {

using test::format;

AudioFormat fmt(uint32_t rate, int channels) { return format(rate, channels); }
AudioFormat fmt(uint32_t rate, int channels, uint32_t depth,
                uint32_t coding = AudioFormat::kLittleEndianInt) {
  return format(rate, channels, depth, coding);
}
AudioFormat floatFmt(uint32_t rate, int channels) {
  return fmt(rate, channels, 32, AudioFormat::kFloat);
}

// One channel, starting at phase 0, with full scale at 1. The tests that need stereo read the same
// values as interleaved pairs.
std::vector<float> sine(double freq, uint32_t rate, int frames, double amplitude = 0.5) {
  std::vector<float> s(static_cast<size_t>(frames));
  for (int i = 0; i < frames; i++)
    s[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * freq * i / rate));
  return s;
}

// Runs the samples through the converter in blocks of the given size.
std::vector<float> run(AudioConverter& c, const std::vector<float>& in, int block) {
  // Both formats must be 32-bit float, as the samples are passed and read as such. The block size
  // counts frames, so in stereo a block of 480 takes 960 values.
  int ch = c.inFormat().channels;
  int frames = static_cast<int>(in.size()) / ch;
  std::vector<float> out;
  for (int at = 0; at < frames; at += block) {
    int n = std::min(block, frames - at);
    int got = 0;
    const float* p = static_cast<const float*>(c.convert(in.data() + at * ch, n, &got));
    // Copied at once because the next convert() may write into the same buffer. The number of
    // frames that come out can differ from block to block.
    out.insert(out.end(), p, p + got * c.outFormat().channels);
  }
  return out;
}

// Signal-to-noise ratio in dB of a sine of known frequency: the sine that
// fits best (amplitude and phase, which absorbs the resampler's delay) is the
// signal, the rest is noise. Only the middle is measured, away from the
// filters' start and end.
double snr(const std::vector<float>& s, double freq, uint32_t rate) {
  // The middle half: of 48000 samples, those from 12000 up to 36000.
  size_t from = s.size() / 4, to = s.size() * 3 / 4;
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (size_t i = from; i < to; i++) {
    double w = 2 * M_PI * freq * double(i) / rate;
    double a = std::sin(w), b = std::cos(w);
    // The sums of a least-squares fit of ka * sin + kb * cos to the samples.
    ss += a * a, cc += b * b, sc += a * b, ys += s[i] * a, yc += s[i] * b;
  }
  // Solves the two equations of the fit. A clean A * sin(w + p) gives ka = A * cos(p) and kb = A *
  // sin(p), so a delay just moves weight from one to the other and does not count as noise.
  double det = ss * cc - sc * sc;
  double ka = (ys * cc - yc * sc) / det, kb = (yc * ss - ys * sc) / det;
  double sig = 0, noise = 0;
  for (size_t i = from; i < to; i++) {
    double w = 2 * M_PI * freq * double(i) / rate;
    double fit = ka * std::sin(w) + kb * std::cos(w);
    sig += fit * fit;
    noise += (s[i] - fit) * (s[i] - fit);
  }
  // Ratio of energies, not amplitudes, hence the factor 10: noise with a thousandth of the
  // signal's amplitude has a millionth of its energy, 60 dB.
  return 10 * std::log10(sig / noise);
}

TEST(AudioConverter, EqualFormatsReturnTheInput) {
  AudioConverter c(fmt(48000, 2), fmt(48000, 2), -1);
  int16_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  int n = 0;
  // The very pointer comes back: nothing is copied, so the result lives no longer than the input.
  EXPECT_EQ(c.convert(in, 4, &n), in);
  EXPECT_EQ(n, 4);
  // needsProcessing() is about mixing and resampling. Another sample depth or another order of the
  // same channels does not count; another number of channels or another rate does.
  EXPECT_FALSE(AudioConverter::needsProcessing(fmt(48000, 2), fmt(48000, 2, 24)));
  AudioFormat swapped = fmt(48000, 2);
  swapped.layout[0] = 5, swapped.layout[1] = 1;
  EXPECT_FALSE(AudioConverter::needsProcessing(fmt(48000, 2), swapped));
  EXPECT_TRUE(AudioConverter::needsProcessing(fmt(48000, 2), fmt(48000, 1)));
  EXPECT_TRUE(AudioConverter::needsProcessing(fmt(48000, 2), fmt(44100, 2)));
}

TEST(AudioConverter, RefusesFormatsItCannotConvert) {
  AudioFormat zeroRate = fmt(48000, 2);
  zeroRate.sampleRate = 0;
  AudioFormat tooMany = fmt(48000, 2);
  tooMany.channels = 13;
  AudioFormat huge = fmt(48000, 2);
  huge.sampleRate = 4000000000u;
  AudioFormat oddCoding = fmt(48000, 2);
  oddCoding.coding = 5;
  // The last one is refused for its integer coding: 32 bits are accepted as float. Each bad format
  // is tried on both sides, as either end must be checked.
  for (const AudioFormat& bad : {zeroRate, tooMany, huge, oddCoding, fmt(48000, 2, 32)}) {
    EXPECT_THROW(AudioConverter(bad, fmt(48000, 2)), plat::Exception);
    EXPECT_THROW(AudioConverter(fmt(48000, 2), bad), plat::Exception);
  }
}

TEST(AudioConverter, LinearDownsamplingKeepsItsPosition) {
  AudioConverter c(floatFmt(48000, 1), floatFmt(44100, 1), -1);
  std::vector<float> block(480, 0.25f);
  for (int i = 0; i < 100; i++) {
    int n = 0;
    c.convert(block.data(), 480, &n);
    // 480 * 44100 / 48000 is exactly 441, so each block must end where it began, at position 0. An
    // error that built up would show within the 100 blocks.
    ASSERT_EQ(n, 441) << "block " << i;
    ASSERT_NEAR(c.position(), 0.0, 1e-9);
  }
  EXPECT_FALSE(c.hasSpeexState());
}

TEST(AudioConverter, LinearUpsamplingBlendsAcrossBlocks) {
  AudioConverter c(floatFmt(8000, 1), floatFmt(48000, 1), -1);
  std::vector<float> a(80, 0.0f), b(80, 0.0f);
  a[79] = 0.6f;
  b[0] = 0.0f;
  b[1] = 0.3f;
  int n = 0;
  c.convert(a.data(), 80, &n);
  // The output advances a sixth of an input sample at a time. Blending past the last sample needs
  // the one after it, so output stops short of index 79: 79 * 6 = 474 frames.
  EXPECT_EQ(n, 474);
  // Counted from the start of the next block, so -1 is the sample kept from this one.
  EXPECT_NEAR(c.position(), -1.0, 1e-9);
  const float* out = static_cast<const float*>(c.convert(b.data(), 80, &n));
  EXPECT_EQ(n, 480);
  // The first six outputs run from the kept 0.6 down to b[0], which is 0. out[6] lies on b[0], and
  // out[9] lies halfway between b[0] and b[1]: 0.15.
  for (int i = 0; i < 6; i++) EXPECT_NEAR(out[i], 0.6f * (1 - i / 6.0), 1e-6) << i;
  EXPECT_NEAR(out[6], 0.0f, 1e-6);
  EXPECT_NEAR(out[9], 0.15f, 1e-6);
}

TEST(AudioConverter, RemixRunsBeforeTheRateChangeWhenChannelsShrink) {
  std::mt19937 rng(1);
  std::vector<int16_t> in(2 * 960);
  for (auto& s : in) s = static_cast<int16_t>(rng());
  // Does in one step what the next two converters do in turn: mix to mono, then change the rate.
  // Mixing first leaves one channel to resample instead of two.
  AudioConverter whole(fmt(48000, 2), floatFmt(44100, 1), -1);
  AudioConverter mix(fmt(48000, 2), floatFmt(48000, 1), -1);
  AudioConverter rate(floatFmt(48000, 1), floatFmt(44100, 1), -1);
  int n1 = 0, n2 = 0, n3 = 0;
  const float* a = static_cast<const float*>(whole.convert(in.data(), 960, &n1));
  const float* m = static_cast<const float*>(mix.convert(in.data(), 960, &n2));
  EXPECT_EQ(n2, 960);
  // The two channels weigh one half each, and 32768 is full scale for 16 bits.
  EXPECT_FLOAT_EQ(m[0], 0.5f * (in[0] + in[1]) / 32768.0f);
  const float* b = static_cast<const float*>(rate.convert(m, n2, &n3));
  ASSERT_EQ(n1, n3);
  // Compared by bytes, so the combined converter must do the same arithmetic in the same order,
  // not just come close.
  EXPECT_EQ(0, std::memcmp(a, b, sizeof(float) * n1));
}

TEST(AudioConverter, MonoSpreadsToStereoWithoutResampling) {
  AudioConverter c(fmt(48000, 1), floatFmt(48000, 2), 3);
  int16_t in[3] = {16384, -32768, 0};
  int n = 0;
  const float* out = static_cast<const float*>(c.convert(in, 3, &n));
  ASSERT_EQ(n, 3);
  // 16384 is 0.5 of full scale, and mono goes to both sides at 0.71: 0.355. out[2] is the left
  // side of the second frame, from -32768, which is -1.
  EXPECT_FLOAT_EQ(out[0], 0.71f * 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.71f * 0.5f);
  EXPECT_FLOAT_EQ(out[2], -0.71f);
  // Quality 3 was asked for, but with equal rates no resampler is set up.
  EXPECT_FALSE(c.hasSpeexState());
}

TEST(AudioConverter, SelectionCopiesSamplesAsTheyAre) {
  AudioFormat swapped = fmt(48000, 3, 24, AudioFormat::kBigEndianInt);
  // Same channels, with the first and the third trading places. Each 3-byte sample must move as a
  // unit, its bytes neither swapped nor rounded.
  std::swap(swapped.layout[0], swapped.layout[2]);
  AudioConverter c(fmt(48000, 3, 24, AudioFormat::kBigEndianInt), swapped, -1);
  uint8_t in[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  int n = 0;
  const uint8_t* out = static_cast<const uint8_t*>(c.convert(in, 1, &n));
  const uint8_t want[9] = {7, 8, 9, 4, 5, 6, 1, 2, 3};
  EXPECT_EQ(0, std::memcmp(out, want, 9));
}

TEST(AudioConverter, TwentyFourBitFullScaleNegative) {
  uint8_t in[3] = {0x80, 0x00, 0x00};
  int n = 0;
  AudioConverter toFloat(fmt(48000, 1, 24, 0), floatFmt(48000, 1), -1);
  float f;
  std::memcpy(&f, toFloat.convert(in, 1, &n), 4);
  // The lowest 24-bit value, -8388608, is exactly -1.0, so equality is tested rather than
  // nearness. As 16 bits it must stay the lowest value, 0x8000, and not wrap round.
  EXPECT_EQ(f, -1.0f);
  AudioConverter to16(fmt(48000, 1, 24, 0), fmt(48000, 1, 16, 0), -1);
  const uint8_t* s = static_cast<const uint8_t*>(to16.convert(in, 1, &n));
  EXPECT_EQ(s[0], 0x80);
  EXPECT_EQ(s[1], 0x00);
}

TEST(AudioConverter, QualityComesFromTheSetting) {
  auto& param = AudioConverter::qualityParam();
  EXPECT_EQ(static_cast<int>(param), 3);
  // The setting outlives this test, so it is unset below. A converter made without a quality
  // argument takes the value at that time.
  ASSERT_TRUE(param.setParam("-1", plat::kPriorityPreference));
  {
    AudioConverter c(floatFmt(48000, 1), floatFmt(44100, 1));
    EXPECT_EQ(c.quality(), -1);
    std::vector<float> in(480, 0.1f);
    int n = 0;
    c.convert(in.data(), 480, &n);
    EXPECT_FALSE(c.hasSpeexState());
  }
  param.unset(plat::kPriorityPreference);
  AudioConverter c(floatFmt(48000, 1), floatFmt(44100, 1));
  EXPECT_EQ(c.quality(), 3);
}

// 1 kHz at half scale, 44100 to 48000 and back. Measured (one way / round
// trip): linear 62.4 / 57.1 dB, speexdsp 0: 65.0 / 64.5, 3: 104.4 / 100.7,
// 10: 136.7 / 136.4; the floors sit a few dB under.
TEST(AudioConverter, ResamplingQualityOfASineRoundTrip) {
  struct Case {
    int quality;
    double oneWayFloor, roundTripFloor;
  } cases[] = {{-1, 59, 54}, {0, 62, 61}, {3, 100, 97}, {10, 132, 132}};
  // One second of sound, so the upsampled result should be close to 48000 frames.
  std::vector<float> in = sine(1000, 44100, 44100);
  for (auto& c : cases) {
    AudioConverter up(floatFmt(44100, 1), floatFmt(48000, 1), c.quality);
    AudioConverter down(floatFmt(48000, 1), floatFmt(44100, 1), c.quality);
    // 441 and 480 frames are 10 ms at their rates. The second converter gets the first one's
    // output, so the round trip collects the noise of both.
    std::vector<float> mid = run(up, in, 441);
    std::vector<float> back = run(down, mid, 480);
    double oneWay = snr(mid, 1000, 48000), roundTrip = snr(back, 1000, 44100);
    RecordProperty("snr_q" + std::to_string(c.quality),
                   std::to_string(oneWay) + "/" + std::to_string(roundTrip));
    std::printf("quality %d: %.1f dB one way, %.1f dB round trip\n", c.quality, oneWay, roundTrip);
    EXPECT_GE(oneWay, c.oneWayFloor) << c.quality;
    EXPECT_GE(roundTrip, c.roundTripFloor) << c.quality;
    // The resampler still holds its last frames when the input ends, so the count may be off a
    // little: 130 frames are about 2.7 ms.
    EXPECT_NEAR(static_cast<double>(mid.size()), 48000, 130) << c.quality;
  }
}

TEST(AudioConverter, BlockBoundariesDoNotChangeTheOutput) {
  std::vector<float> in = sine(997, 44100, 4410 * 2);  // stereo: interleaved pairs
  for (int quality : {-1, 0, 3, 10}) {
    AudioConverter one(floatFmt(44100, 2), fmt(48000, 2), quality);
    std::vector<int16_t> whole;
    {
      int n = 0;
      const int16_t* p = static_cast<const int16_t*>(one.convert(in.data(), 4410, &n));
      whole.assign(p, p + 2 * n);
    }
    // Single frames, an odd size, and a size that does not divide 4410: nine blocks of 480 and a
    // last one of 90.
    for (int block : {1, 7, 480}) {
      AudioConverter c(floatFmt(44100, 2), fmt(48000, 2), quality);
      std::vector<int16_t> pieces;
      for (int at = 0; at < 4410; at += block) {
        int n = 0, len = std::min(block, 4410 - at);
        const int16_t* p = static_cast<const int16_t*>(c.convert(in.data() + 2 * at, len, &n));
        pieces.insert(pieces.end(), p, p + 2 * n);
      }
      ASSERT_EQ(pieces.size(), whole.size()) << quality << " in blocks of " << block;
      int off = 0;
      for (size_t i = 0; i < whole.size(); i++)
        off += std::abs(pieces[i] - whole[i]) > (quality < 0 ? 1 : 0);
      EXPECT_EQ(off, 0) << quality << " in blocks of " << block;
    }
  }
}

TEST(AudioConverter, ResetForgetsTheHistory) {
  for (int quality : {-1, 3}) {
    std::vector<float> in = sine(440, 48000, 480);
    AudioConverter fresh(floatFmt(48000, 1), floatFmt(44100, 1), quality);
    AudioConverter used(floatFmt(48000, 1), floatFmt(44100, 1), quality);
    // 777 frames do not come out as a whole number at 44100 Hz, so the used converter is left
    // between two samples and with another tone in its history. After reset() its output must
    // equal a fresh one's exactly.
    std::vector<float> other = sine(3000, 48000, 777);
    run(used, other, 777);
    used.reset();
    EXPECT_EQ(run(used, in, 480), run(fresh, in, 480)) << quality;
  }
}

TEST(AudioConverter, SteadyStreamReusesItsBuffers) {
  AudioConverter c(fmt(48000, 2), fmt(44100, 1, 24), 3);
  std::vector<int16_t> in(2 * 480, 1000);
  int n = 0;
  const void* first = c.convert(in.data(), 480, &n);
  // The same address each time means that the steady stream needs no new buffer. A caller must
  // therefore be done with one result before asking for the next.
  for (int i = 0; i < 20; i++) EXPECT_EQ(c.convert(in.data(), 480, &n), first);
  int zero = -1;
  // An empty block is allowed and must set the count; the -1 would show if it were left alone.
  c.convert(in.data(), 0, &zero);
  EXPECT_EQ(zero, 0);
}

// Integers in 24-bit scale for the integer to integer rule.
int32_t rawOf(SampleType t, const uint8_t* p) {
  // 16-bit values are multiplied by 256 to fit the 24-bit scale, so 0x8000 and 0x800000 both give
  // -8388608. The caller asks for integer types only, so the default is not reached.
  switch (t) {
    case SampleType::kS16BE:
      return int16_t((p[0] << 8) | p[1]) * 256;
    case SampleType::kS16LE:
      return int16_t((p[1] << 8) | p[0]) * 256;
    case SampleType::kS24BE:
      // The three bytes go to the top of the word so that the shift down carries the sign along:
      // FF FF FF becomes 0xFFFFFF00 and then -1.
      return int32_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8)) >> 8;
    case SampleType::kS24LE:
      return int32_t((uint32_t(p[2]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[0]) << 8)) >> 8;
    default:
      return 0;
  }
}

TEST(AudioConverter, EverySampleTypePairFollowsThePerSampleRules) {
  const AudioFormat types[] = {fmt(48000, 1, 16, 0), fmt(48000, 1, 16, 1), fmt(48000, 1, 24, 0),
                               fmt(48000, 1, 24, 1), floatFmt(48000, 1)};
  std::mt19937 rng(7);
  for (const AudioFormat& from : types) {
    for (const AudioFormat& to : types) {
      // All lengths from none to 40, so odd remainders are covered as well as multiples of 4, 8 or
      // 16 samples.
      for (int n = 0; n <= 40; n++) {
        std::vector<uint8_t> src(static_cast<size_t>(n) * 4 + 4);
        // Any bytes make a valid integer sample. Float sources are overwritten below with chosen
        // values. The 4 spare bytes keep the buffers from being empty at n = 0.
        for (auto& b : src) b = static_cast<uint8_t>(rng());
        if (from.coding == AudioFormat::kFloat) {
          // Now and then a value a peer may send: NaN, infinities, signed
          // zeros, past full scale, at the edges of the 16-bit steps.
          const float odd[] = {std::nanf(""), INFINITY, -INFINITY, -0.0f,           1e30f,
                               -1e30f,        1.0f,     -1.0f,     0.5f / 32767.0f, -1.0000001f};
          for (int k = 0; k < n; k++) {
            // About one sample in six is an odd one; the rest go a little past full scale on both
            // sides, so clipping is tested too.
            float v = rng() % 6 == 0 ? odd[rng() % std::size(odd)]
                                     : std::uniform_real_distribution<float>(-1.2f, 1.2f)(rng);
            std::memcpy(&src[k * 4], &v, 4);
          }
        }
        std::vector<uint8_t> got(static_cast<size_t>(n) * 4 + 4), want(got.size());
        AudioConverter::convertSamples(from.sampleType(), to.sampleType(), src.data(), got.data(),
                                       n);
        const uint8_t* r = src.data();
        uint8_t* w = want.data();
        for (int k = 0; k < n; k++) {
          // Between integers no float is involved, so the expected bytes are worked out here by
          // shifting alone.
          bool ints = from.coding != AudioFormat::kFloat && to.coding != AudioFormat::kFloat;
          if (ints) {
            int32_t v = rawOf(from.sampleType(), r);
            r += from.bytesPerSample();
            // Going to 16 bits drops the low byte without rounding: 0x0001FF becomes 1, and -1
            // stays -1. Going from 16 to 24 bits leaves a zero low byte.
            uint32_t u = static_cast<uint32_t>(to.depth == 16 ? v >> 8 : v);
            int bytes = static_cast<int>(to.bytesPerSample());
            for (int i = 0; i < bytes; i++) {
              // Big-endian writes the top byte first: for 3 bytes the shifts are 16, 8, 0, and for
              // little-endian 0, 8, 16.
              int shift = 8 * (to.coding == AudioFormat::kBigEndianInt ? bytes - 1 - i : i);
              *w++ = static_cast<uint8_t>(u >> shift);
            }
          } else {
            // With a float on either side, the format's own reading and writing of single samples
            // is the reference. Nothing else in this branch moves r and w on to the next sample.
            to.writeSample(w, from.readSample(r));
          }
        }
        size_t bytes = static_cast<size_t>(n) * to.bytesPerSample();
        // Comparing bytes makes NaN results comparable and tells -0.0 from 0.0, which comparing
        // floats would not.
        ASSERT_EQ(0, std::memcmp(got.data(), want.data(), bytes))
            << from.depth << "/" << from.coding << " to " << to.depth << "/" << to.coding
            << " n=" << n;
      }
    }
  }
}

}  // namespace
}  // namespace aud
