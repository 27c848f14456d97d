/*
 * Checks the block routines for fading, cross-fading, level, silence and trimming against plain
 * rules applied one sample at a time. Random blocks in several formats go through both a routine
 * and its reference form, and the results must agree to the last bit. Smaller tests then fix
 * figures that can be worked out by hand, such as ramp values, the silence limit and the splice
 * point of a trimmed block. Block lengths include zero and odd counts, so that empty input and
 * loop tails are covered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "AudioTestFormats.h"
#include "aud/AudioSamples.h"
#include "rdr/MemInStream.h"

namespace aud {
namespace {

AudioFormat fmt(int channels, uint32_t depth, uint32_t coding) {
  return test::format(48000, channels, depth, coding);
}

// Channels, depth and coding, where coding 0 is big-endian integer, 1 little-endian integer and 2
// float. Counts of 3 and 6 put frame boundaries at places that do not line up with powers of two.
const AudioFormat kTypes[] = {fmt(1, 16, 0), fmt(2, 16, 0), fmt(1, 16, 1),
                              fmt(2, 16, 1), fmt(6, 16, 1), fmt(3, 24, 0),
                              fmt(2, 24, 1), fmt(1, 32, 2), fmt(2, 32, 2)};

// Float samples a peer may send beside ordinary ones: NaN, infinities,
// signed zeros, values past full scale and at the edges of the 16-bit steps.
const float kOddFloats[] = {
    std::nanf(""), -std::nanf(""), INFINITY,         -INFINITY,       0.0f,   -0.0f,
    1.0f,          -1.0f,          32767.0f / 32768, 1e30f,           -1e30f, 1.0000001f,
    -1.0000001f,   1e-40f,         0.5f / 32767.0f,  -0.5f / 32767.0f};

float randomSample(std::mt19937& rng) {
  // About one draw in eight is an odd value, so they land among ordinary samples. The ordinary
  // range runs to 1.1 on both sides and so goes past full scale as well.
  if (rng() % 8 == 0) return kOddFloats[rng() % std::size(kOddFloats)];
  return std::uniform_real_distribution<float>(-1.1f, 1.1f)(rng);
}

std::vector<uint8_t> randomBlock(const AudioFormat& f, int frames, std::mt19937& rng) {
  // The spare byte keeps the vector from being empty at zero frames. It is also compared with the
  // rest, so a routine that changes the byte after its block is caught.
  std::vector<uint8_t> b(static_cast<size_t>(frames * f.bytesPerFrame()) + 1);
  if (f.coding == AudioFormat::kFloat) {
    for (int k = 0; k < frames * f.channels; k++) {
      float v = randomSample(rng);
      std::memcpy(&b[k * 4], &v, 4);
    }
  } else {
    for (auto& x : b) x = static_cast<uint8_t>(rng());
  }
  return b;
}

// The per-sample forms, sample by sample through readSample and writeSample.
void fadeInRef(const AudioFormat& f, uint8_t* data, int frames) {
  // The ramp runs over samples, not frames, so the channels of one frame get slightly different
  // factors: two stereo frames get 0, 0.25, 0.5 and 0.75. Reader and writer walk the same buffer,
  // and each sample is read before it is overwritten.
  int n = frames * f.channels;
  uint8_t* w = data;
  const uint8_t* r = data;
  for (int k = 0; k < n; k++)
    f.writeSample(w, f.readSample(r) * (static_cast<float>(k) / static_cast<float>(n)));
}

void crossFadeRef(const AudioFormat& f, uint8_t* dst, const uint8_t* src, int frames) {
  int n = frames * f.channels;
  const uint8_t* r = dst;
  uint8_t* w = dst;
  for (int k = 0; k < n; k++) {
    // The sum is formed in double and narrowed to float once. Rounding earlier could change the
    // last bit and break the exact comparison with crossFade.
    double t = double(k) / n;
    double v = double(f.readSample(src)) * t + double(f.readSample(r)) * (1.0 - t);
    f.writeSample(w, static_cast<float>(v));
  }
}

// Every length to 40 frames (each tail of the vector loops), and longer
// blocks whose loops run many steps.
std::vector<int> framesToTry() {
  std::vector<int> f;
  for (int n = 0; n <= 40; n++) f.push_back(n);
  for (int n : {127, 480, 1031}) f.push_back(n);
  return f;
}

TEST(AudioSamples, VectorRoutinesEqualThePerSampleRules) {
  // A fixed seed, so that a failing block comes up again on the next run.
  std::mt19937 rng(3);
  for (const AudioFormat& f : kTypes) {
    for (int frames : framesToTry()) {
      SCOPED_TRACE(testing::Message()
                   << f.depth << "/" << f.coding << "x" << f.channels << " frames " << frames);
      std::vector<uint8_t> a = randomBlock(f, frames, rng), b = a;
      fadeIn(f, a.data(), frames);
      fadeInRef(f, b.data(), frames);
      // Compares bytes, not floats, so two NaN samples with the same bits count as equal.
      ASSERT_EQ(a, b) << "fadeIn";

      std::vector<uint8_t> src = randomBlock(f, frames, rng);
      std::vector<uint8_t> d1 = randomBlock(f, frames, rng), d2 = d1;
      crossFade(f, d1.data(), src.data(), frames);
      crossFadeRef(f, d2.data(), src.data(), frames);
      ASSERT_EQ(d1, d2) << "crossFade";

      for (int ch = 0; ch < f.channels; ch++) {
        double sum = 0;
        // The pointer visits the samples of every channel, since readSample does the stepping, and
        // only those of ch enter the sum.
        const uint8_t* r = a.data();
        for (int i = 0; i < frames; i++)
          for (int c = 0; c < f.channels; c++) {
            double v = f.readSample(r);
            if (c == ch) sum += v * v;
          }
        float want = frames ? static_cast<float>(std::sqrt(sum / frames)) : 0.0f;
        const float got = channelLevel(f, a.data(), frames, ch);
        // A block with a NaN sample has a NaN level, and NaN is not equal to itself, so that case
        // needs its own test.
        ASSERT_TRUE(got == want || (std::isnan(got) && std::isnan(want)))
            << "channelLevel " << got << " against " << want;
      }

      bool silent = true;
      std::vector<uint8_t> quiet(a.size(), 0);
      if (frames) {
        // One sample just above or below the silence limit, the rest zero.
        uint8_t* w = quiet.data() + (frames * f.channels - 1) * f.bytesPerSample();
        float v = (frames % 2) ? 4.5e-5f : 4.6e-5f;
        f.writeSample(w, v);
        // Only float blocks can pass with this sample in them. In 16 bits, 4.5e-5 times 32767 is
        // about 1.47 and is stored as 1, which is already sound.
        silent = f.coding == AudioFormat::kFloat && v <= 4.578e-5f;  // integers: 1 or more steps
      }
      ASSERT_EQ(isSilent(f, quiet.data(), frames), silent) << "isSilent";
    }
  }
}

// The ramp of a fade-in is k / n in single precision for every sample of
// blocks long and short (the vector loops take it from a reciprocal).
TEST(AudioSamples, FadeInRampIsTheSinglePrecisionRatio) {
  std::vector<int> sizes;
  for (int n = 1; n <= 2500; n++) sizes.push_back(n);
  // All sizes stay below 2^24, so k and n convert to float exactly and the division is the only
  // rounding in the expected value.
  for (int n : {9600, 65535, 65536, 88200, 480000, 1 << 20, (1 << 22) + 7}) sizes.push_back(n);
  const AudioFormat mono = fmt(1, 32, 2);
  std::vector<float> block;
  for (int n : sizes) {
    // With every sample at 1, the faded block is the ramp itself.
    block.assign(static_cast<size_t>(n), 1.0f);
    fadeIn(mono, block.data(), n);
    for (int k = 0; k < n; k++)
      ASSERT_EQ(block[k], static_cast<float>(k) / static_cast<float>(n)) << k << " of " << n;
  }
}

// The level of full-scale 16-bit blocks, every sample -32768, mono and
// stereo: the squares' sums at their largest.
TEST(AudioSamples, LevelOfFullScaleSixteenBitBlocks) {
  for (const AudioFormat& f : {fmt(1, 16, 1), fmt(2, 16, 0)}) {
    // The square of -32768 is 2^30, so two of them already overflow a signed 32-bit sum. The odd
    // count also leaves a tail after any even-sized vector step.
    const int frames = 4099;
    std::vector<uint8_t> block(size_t(frames) * f.bytesPerFrame());
    for (size_t i = 0; i < block.size(); i += 2) {
      block[i] = f.coding == AudioFormat::kBigEndianInt ? 0x80 : 0x00;
      block[i + 1] = f.coding == AudioFormat::kBigEndianInt ? 0x00 : 0x80;
    }
    for (int ch = 0; ch < f.channels; ch++)
      EXPECT_EQ(channelLevel(f, block.data(), frames, ch), 1.0f);
  }
}

TEST(AudioSamples, SilenceEdges) {
  std::vector<uint8_t> zeros(4 * 10, 0);
  EXPECT_TRUE(isSilent(fmt(2, 16, 1), zeros.data(), 10));
  EXPECT_TRUE(isSilent(fmt(2, 16, 1), zeros.data(), 0));
  float loud[2] = {0.0f, -4.6e-5f};
  EXPECT_FALSE(isSilent(fmt(1, 32, 2), loud, 2));
  // The limit lies between 4.5e-5 and 4.6e-5 and applies to the magnitude, so negative samples are
  // judged alike.
  loud[1] = -4.5e-5f;
  EXPECT_TRUE(isSilent(fmt(1, 32, 2), loud, 2));
  uint8_t be24[6] = {0, 0, 0, 0, 0, 1};
  EXPECT_FALSE(isSilent(fmt(1, 24, 0), be24, 2));
  // Integer coding at 32 bits is not a usable sample type. These two calls still return, with "not
  // silent" and level 0, where readSample would end the process.
  AudioFormat none = fmt(1, 32, 1);
  EXPECT_FALSE(isSilent(none, zeros.data(), 2));
  EXPECT_EQ(channelLevel(none, zeros.data(), 2, 0), 0.0f);

  std::vector<uint8_t> block = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  fillSilence(fmt(1, 24, 1), block.data(), 2);
  // Two mono frames of 3 bytes are cleared, and the three bytes after them must stay.
  EXPECT_EQ(block, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 7, 8, 9}));
}

TEST(AudioSamples, LevelOfAFullScaleSquareWave) {
  std::vector<int16_t> square;
  for (int i = 0; i < 480; i++) square.push_back(i % 2 ? 32767 : -32768);
  // Half the samples are 32767/32768, just under full scale, which puts the level about 1.5e-5
  // below 1.
  EXPECT_NEAR(channelLevel(fmt(1, 16, 1), square.data(), 480, 0), 1.0f, 2e-5);
  std::vector<int16_t> silence(480, 0);
  EXPECT_EQ(channelLevel(fmt(1, 16, 1), silence.data(), 480, 0), 0.0f);
}

TEST(AudioSamples, ReadL16Channel) {
  const uint8_t be[] = {0x80, 0x00, 0x40, 0x00};
  int16_t dest[4] = {7, 7, 7, 7};
  {
    rdr::MemInStream is(be, sizeof be);
    readL16Channel(fmt(2, 16, 1), dest, 2, is, 1, 0.004f);
    // At a gain of 0.004 the channel is filled with zeros and the stream is not read at all, so a
    // caller cannot count on its position having moved. The other channel keeps its 7s.
    EXPECT_EQ(is.pos(), 0);
    EXPECT_EQ(dest[1], 0);
    EXPECT_EQ(dest[3], 0);
    EXPECT_EQ(dest[0], 7);
  }
  {
    rdr::MemInStream is(be, sizeof be);
    readL16Channel(fmt(2, 16, 1), dest, 2, is, 0, 1.0f);
    EXPECT_EQ(is.pos(), 4);
    // The stream holds big-endian samples. 0x8000 reads as -1.0 and is written as -32767, and
    // 0x4000 reads as 0.5, which gives 16383.5 and is cut to 16383.
    EXPECT_EQ(dest[0], -32767);
    EXPECT_EQ(dest[2], 16383);
  }
  {
    float out[2];
    rdr::MemInStream is(be, sizeof be);
    // A negative gain is not taken for a small one: it inverts the signal, so -1.0 becomes 0.5.
    readL16Channel(fmt(1, 32, 2), out, 2, is, 0, -0.5f);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], -0.25f);
  }
}

TEST(AudioSamples, FadeAndCrossFadeFigures) {
  float ones[4] = {1, 1, 1, 1};
  fadeIn(fmt(1, 32, 2), ones, 4);
  // With n = 4 the ramp ends at 0.75. Full level belongs to the sample after the block.
  EXPECT_EQ(std::vector<float>(ones, ones + 4), (std::vector<float>{0, 0.25f, 0.5f, 0.75f}));
  float dst[4] = {1, 1, 1, 1}, src[4] = {0, 0, 0, 0};
  crossFade(fmt(1, 32, 2), dst, src, 4);
  EXPECT_EQ(std::vector<float>(dst, dst + 4), (std::vector<float>{1, 0.75f, 0.5f, 0.25f}));
}

TEST(AudioSamples, TrimBlock) {
  AudioFormat f = fmt(1, 32, 2);
  std::vector<float> block(480);
  // A rising ramp makes every sample different, so a piece copied from the wrong place shows.
  for (int i = 0; i < 480; i++) block[i] = 0.001f * (i + 1);
  plat::MBuf work;
  {
    // Both numbers go in and out. Dropping 100 of 480 leaves 380 frames, where frames 280 to 379
    // are blended into the last 100, 380 to 479.
    int frames = 480, drop = 100;
    const float* out =
        static_cast<const float*>(trimBlock(work, f, 1000, block.data(), &frames, &drop));
    ASSERT_EQ(out, reinterpret_cast<const float*>(work.data()));
    EXPECT_EQ(frames, 380);
    EXPECT_EQ(drop, 100);
    std::vector<float> want(block.begin(), block.begin() + 380);
    // The expected block is made with crossFade itself, so this checks where the splice lies, not
    // the blending rule.
    crossFade(f, want.data() + 280, block.data() + 380, 100);
    EXPECT_EQ(std::vector<float>(out, out + 380), want);
    EXPECT_EQ(out[0], block[0]);
    EXPECT_EQ(out[280], block[280]);  // t = 0: all copy
  }
  {
    // Dropping more than half would leave too few frames to blend with, so the cut stops at 240
    // and the caller learns from drop how much really went.
    int frames = 480, drop = 1000;
    EXPECT_NE(trimBlock(work, f, 2000, block.data(), &frames, &drop), nullptr);
    EXPECT_EQ(frames, 240);
    EXPECT_EQ(drop, 240);
  }
  {
    // One more than the 1000 passed as the limit, and the whole block goes: the result is null, no
    // frames are left and drop reports all 480.
    int frames = 480, drop = 1001;
    EXPECT_EQ(trimBlock(work, f, 1000, block.data(), &frames, &drop), nullptr);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(drop, 480);
  }
  {
    std::vector<float> quiet(480, 0.0f);
    int frames = 480, drop = 480;
    // A silent block needs no blending and goes whole, where the loud one above was cut by half.
    EXPECT_EQ(trimBlock(work, f, 1000, quiet.data(), &frames, &drop), nullptr);
    EXPECT_EQ(drop, 480);
  }
  {
    int frames = 480, drop = 0;
    const float* out =
        static_cast<const float*>(trimBlock(work, f, 1000, block.data(), &frames, &drop));
    EXPECT_EQ(frames, 480);
    EXPECT_EQ(std::vector<float>(out, out + 480), block);
  }
}

}  // namespace
}  // namespace aud
