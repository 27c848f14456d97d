#pragma once

#include <cstdint>

#include "plat/Exception.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace aud {

// A channel count that is not a decimal 1 to 6.
class BadAudioChannels : public plat::Exception {
 public:
  BadAudioChannels();
  ~BadAudioChannels() override;
};

// The five sample types the sample code handles; kNone for anything else.
enum class SampleType { kNone, kS16BE, kS16LE, kS24BE, kS24LE, kFloat };

// A PCM format: buffers are interleaved frames, channel 0 first, and frame
// counts are called ticks where they measure time.
struct AudioFormat {
  static constexpr int kMaxChannels = 12;
  static constexpr int kMaxDefaultChannels = 6;
  // The rates the converter takes. Anything outside came from a broken or
  // hostile file or peer, and converting it would make huge buffers.
  static constexpr uint32_t kMinConvertRate = 1000;
  static constexpr uint32_t kMaxConvertRate = 768000;
  static constexpr int kTextSize = 128;
  enum Coding : uint32_t { kBigEndianInt = 0, kLittleEndianInt = 1, kFloat = 2 };
  // Position codes; 0 is no position.
  enum Position : uint8_t {
    kFrontLeft = 1,
    kFrontLeftOfCentre = 2,
    kFrontCentre = 3,
    kFrontRightOfCentre = 4,
    kFrontRight = 5,
    kSideLeft = 6,
    kSideRight = 7,
    kBackLeft = 8,
    kBackCentre = 9,
    kBackRight = 10,
  };
  static constexpr int kPositions = 10;

  uint32_t sampleRate = 0;
  int32_t channels = 0;
  // Position code of channel k; 0 is no position.
  uint8_t layout[kMaxChannels] = {};
  uint32_t depth = 0;  // 16, 24 or 32
  uint32_t coding = kLittleEndianInt;

  uint32_t bytesPerSample() const { return (depth + 7) / 8; }
  int bytesPerFrame() const { return static_cast<int>(bytesPerSample()) * channels; }
  // Same count and positions over the channels in use.
  bool equalChannels(const AudioFormat& other) const;
  bool operator==(const AudioFormat& other) const;
  bool operator!=(const AudioFormat& other) const { return !(*this == other); }

  // Rate at least 1, 1 to 12 channels with distinct known positions (or 0),
  // and a depth that fits the coding. A coding above 2 passes.
  bool isValid() const;
  // Valid, one of the five sample types and a rate the converter takes.
  bool isConvertible() const;
  SampleType sampleType() const;

  // n channels in the default layout; n is 1 to 6.
  void setChannels(int n);
  // The default layout for n channels, or null above 6.
  static const uint8_t* defaultLayout(int n);
  bool hasDefaultLayout() const;

  // "1" to "6", the whole text; else BadAudioChannels "Invalid channel count".
  static int parseChannels(const char* text);
  static bool tryParseChannels(const char* text, int* count);
  static bool isStandardRate(uint32_t rate);
  // The smallest standard rate not below rate; 48000 above 44100.
  static uint32_t roundUpRate(uint32_t rate);
  // At most 6 channels in a default layout feeding as many of the wanted
  // positions as the full count would, at a standard rate.
  static AudioFormat nearestPlayable(const AudioFormat& wanted);

  // One sample at the cursor, which moves on by one sample. A format
  // outside the five sample types is an internal error.
  float readSample(const uint8_t*& cursor) const;
  void writeSample(uint8_t*& cursor, float value) const;

  // "stereo 16-bit int 48000Hz", "6.0 surround 32-bit float 44100Hz".
  const char* toString(char (&text)[kTextSize]) const;

  // Wire form: rate (4), count (1), positions (1 each), depth (1), coding (1).
  // Reading validates nothing but refuses a count the layout cannot hold.
  void read(rdr::InStream& is);
  void write(rdr::OutStream& os) const;

  static const AudioFormat& mono48k();
  static const AudioFormat& stereo48k();
  static const AudioFormat& stereo44k();
};

// The scaling rules of the sample types, shared by every routine so that
// vector loops and per-sample code agree bit for bit.
namespace sample {

constexpr float kFrom16 = 1.0f / 32768.0f;
constexpr float kFrom24 = 1.0f / 8388608.0f;

// NaN goes to the top of the range: it must not reach a float to integer
// conversion, and a peer's float audio may hold it.
inline int32_t to16(float v) {
  float x = v * 32767.0f;
  x = x < 32767.0f ? x : 32767.0f;
  x = x > -32768.0f ? x : -32768.0f;
  return static_cast<int32_t>(x);
}
inline int32_t to24(float v) {
  float x = v * 8388607.0f;
  x = x < 8388607.0f ? x : 8388607.0f;
  x = x > -8388608.0f ? x : -8388608.0f;
  return static_cast<int32_t>(x);
}

}  // namespace sample

}  // namespace aud
