#include "aud/AudioFormat.h"

#include <cstdio>
#include <cstring>

#include "aud/ChannelMixer.h"
#include "aud/SampleAccess.h"
#include "plat/Assert.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace aud {

namespace {

constexpr uint8_t
    kDefaultLayouts[AudioFormat::kMaxDefaultChannels][AudioFormat::kMaxDefaultChannels] = {
        {3}, {1, 5}, {1, 5, 3}, {1, 3, 5, 9}, {1, 5, 3, 8, 10}, {1, 2, 3, 5, 4, 9},
};

constexpr uint32_t kStandardRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};

int usedChannels(const AudioFormat& f) {
  if (f.channels <= 0) return 0;
  return f.channels < AudioFormat::kMaxChannels ? f.channels : AudioFormat::kMaxChannels;
}

AudioFormat constant(uint32_t rate, int channels) {
  AudioFormat f;
  f.sampleRate = rate;
  f.setChannels(channels);
  f.depth = 16;
  f.coding = AudioFormat::kBigEndianInt;
  return f;
}

[[noreturn]] void badSampleType(const AudioFormat& f) {
  plat::assertionFailed(plat::AssertionFail("false", __FILE__, __LINE__)
                            .appendf("Bad coding/depth %d/%d", static_cast<int>(f.coding),
                                     static_cast<int>(f.depth)));
}

}  // namespace

BadAudioChannels::BadAudioChannels() : Exception("Invalid channel count") {
  setType("BadAudioChannels");
}
BadAudioChannels::~BadAudioChannels() = default;

bool AudioFormat::equalChannels(const AudioFormat& other) const {
  if (channels != other.channels) return false;
  return std::memcmp(layout, other.layout, static_cast<size_t>(usedChannels(*this))) == 0;
}

bool AudioFormat::operator==(const AudioFormat& other) const {
  return sampleRate == other.sampleRate && depth == other.depth && coding == other.coding &&
         equalChannels(other);
}

bool AudioFormat::isValid() const {
  if (sampleRate < 1 || channels < 1 || channels > kMaxChannels) return false;
  bool seen[kPositions + 1] = {};
  for (int i = 0; i < channels; i++) {
    int code = layout[i];
    if (code == 0) continue;
    if (code > kPositions || seen[code]) return false;
    seen[code] = true;
  }
  if (coding == kBigEndianInt || coding == kLittleEndianInt) return depth == 16 || depth == 24;
  if (coding == kFloat) return depth == 32;
  return true;
}

bool AudioFormat::isConvertible() const {
  return isValid() && sampleType() != SampleType::kNone && sampleRate >= kMinConvertRate &&
         sampleRate <= kMaxConvertRate;
}

SampleType AudioFormat::sampleType() const {
  switch (coding) {
    case kBigEndianInt:
      return depth == 16   ? SampleType::kS16BE
             : depth == 24 ? SampleType::kS24BE
                           : SampleType::kNone;
    case kLittleEndianInt:
      return depth == 16   ? SampleType::kS16LE
             : depth == 24 ? SampleType::kS24LE
                           : SampleType::kNone;
    case kFloat:
      return depth == 32 ? SampleType::kFloat : SampleType::kNone;
    default:
      return SampleType::kNone;
  }
}

const uint8_t* AudioFormat::defaultLayout(int n) {
  if (n < 1 || n > kMaxDefaultChannels) return nullptr;
  return kDefaultLayouts[n - 1];
}

bool AudioFormat::hasDefaultLayout() const {
  const uint8_t* d = defaultLayout(channels);
  return d && std::memcmp(layout, d, static_cast<size_t>(channels)) == 0;
}

void AudioFormat::setChannels(int n) {
  const uint8_t* d = defaultLayout(n);
  PLAT_ASSERT(d);
  channels = n;
  std::memset(layout, 0, sizeof layout);
  std::memcpy(layout, d, static_cast<size_t>(n));
}

bool AudioFormat::tryParseChannels(const char* text, int* count) {
  if (!text || text[0] < '1' || text[0] > '6' || text[1] != '\0') return false;
  *count = text[0] - '0';
  return true;
}

int AudioFormat::parseChannels(const char* text) {
  int n = 0;
  if (!tryParseChannels(text, &n)) throw BadAudioChannels();
  return n;
}

bool AudioFormat::isStandardRate(uint32_t rate) {
  for (uint32_t r : kStandardRates)
    if (r == rate) return true;
  return false;
}

uint32_t AudioFormat::roundUpRate(uint32_t rate) {
  for (uint32_t r : kStandardRates)
    if (rate <= r) return r;
  return 48000;
}

AudioFormat AudioFormat::nearestPlayable(const AudioFormat& wanted) {
  PLAT_ASSERT(wanted.isValid());
  AudioFormat result = wanted;
  int c0 = wanted.channels < kMaxDefaultChannels ? wanted.channels : kMaxDefaultChannels;
  result.setChannels(c0);
  if (!(wanted.channels <= kMaxDefaultChannels && wanted.equalChannels(result))) {
    ChannelMixer mixer;
    mixer.build(wanted, result);
    int best = mixer.usedOutputs();
    for (int c = c0; c >= 2 && best < c; c--) {
      AudioFormat smaller = wanted;
      smaller.setChannels(c - 1);
      mixer.build(wanted, smaller);
      if (mixer.usedOutputs() >= best) result.setChannels(c - 1);
    }
  }
  result.sampleRate = roundUpRate(wanted.sampleRate);
  return result;
}

float AudioFormat::readSample(const uint8_t*& p) const {
  float v = 0.0f;
  if (!sample::dispatch(sampleType(), [&]<SampleType T>() { v = sample::load<T>(p, 0); }))
    badSampleType(*this);
  p += bytesPerSample();
  return v;
}

void AudioFormat::writeSample(uint8_t*& p, float value) const {
  if (!sample::dispatch(sampleType(), [&]<SampleType T>() { sample::store<T>(p, 0, value); }))
    badSampleType(*this);
  p += bytesPerSample();
}

const char* AudioFormat::toString(char (&text)[kTextSize]) const {
  int n = 0;
  if (channels == 1) {
    n = std::snprintf(text, kTextSize, "mono ");
  } else if (channels == 2) {
    n = std::snprintf(text, kTextSize, "stereo ");
  } else if (channels < 1) {
    n = std::snprintf(text, kTextSize, "unknown ");
  } else {
    int front = 0, side = 0, back = 0;
    for (int i = 0; i < usedChannels(*this); i++) {
      int code = layout[i];
      if (code >= 1 && code <= 5)
        front++;
      else if (code >= 6 && code <= 7)
        side++;
      else if (code >= 8 && code <= 10)
        back++;
    }
    const char* name = "unknown";
    if (channels == 4 && front == 2 && back == 2)
      name = "quadriphonic";
    else if (side == 0 && back == 0 && front >= 2)
      name = "stereo";
    else if (front >= 1 && back >= 1)
      name = "surround";
    else if (front >= 1 && side >= 1)
      name = "side";
    n = std::snprintf(text, kTextSize, "%d.0 %s ", static_cast<int>(channels), name);
  }
  std::snprintf(text + n, static_cast<size_t>(kTextSize - n), "%u-bit %s %uHz", depth,
                coding == kFloat ? "float" : "int", sampleRate);
  return text;
}

void AudioFormat::read(rdr::InStream& is) {
  AudioFormat f;
  f.sampleRate = is.readU32();
  f.channels = is.readU8();
  if (f.channels > kMaxChannels)
    throw plat::ExceptionFmt("Audio format with %d channels", static_cast<int>(f.channels));
  for (int i = 0; i < f.channels; i++) f.layout[i] = is.readU8();
  f.depth = is.readU8();
  f.coding = is.readU8();
  *this = f;
}

void AudioFormat::write(rdr::OutStream& os) const {
  PLAT_ASSERT(channels >= 0 && channels <= kMaxChannels);
  os.writeU32(sampleRate);
  os.writeU8(static_cast<uint8_t>(channels));
  for (int i = 0; i < channels; i++) os.writeU8(layout[i]);
  os.writeU8(static_cast<uint8_t>(depth));
  os.writeU8(static_cast<uint8_t>(coding));
}

const AudioFormat& AudioFormat::mono48k() {
  static const AudioFormat f = constant(48000, 1);
  return f;
}

const AudioFormat& AudioFormat::stereo48k() {
  static const AudioFormat f = constant(48000, 2);
  return f;
}

const AudioFormat& AudioFormat::stereo44k() {
  static const AudioFormat f = constant(44100, 2);
  return f;
}

}  // namespace aud
