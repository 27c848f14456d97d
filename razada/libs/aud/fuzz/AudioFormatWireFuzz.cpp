// The wire form of a format as the session agent's messages carry it: any
// bytes read, a valid result written back identically and its derived forms
// made without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "aud/AudioFormat.h"
#include "aud/ChannelMixer.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  aud::AudioFormat f;
  rdr::MemInStream is(data, static_cast<int32_t>(size));
  try {
    f.read(is);
  } catch (const plat::Exception&) {
    return 0;
  }
  char text[aud::AudioFormat::kTextSize];
  f.toString(text);
  rdr::MemOutStream os;
  f.write(os);
  if (os.length() != is.pos() ||
      std::memcmp(os.data(), data, static_cast<size_t>(os.length())) != 0)
    abort();
  if (!f.isValid()) return 0;
  aud::ChannelMixer m;
  m.build(f, aud::AudioFormat::stereo48k());
  m.build(aud::AudioFormat::stereo48k(), f);
  aud::AudioFormat p = aud::AudioFormat::nearestPlayable(f);
  if (!p.isValid() || p.channels > 6 || !p.hasDefaultLayout() ||
      !aud::AudioFormat::isStandardRate(p.sampleRate))
    abort();
  return 0;
}
