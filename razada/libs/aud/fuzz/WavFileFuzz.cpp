// Reading any bytes as a WAV file, then converting and measuring what it
// held: a file is outside input and must end in an exception at worst.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "aud/AudioConverter.h"
#include "aud/AudioSamples.h"
#include "aud/WavFile.h"
#include "rdr/MemInStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  aud::WavFile wav;
  try {
    rdr::MemInStream is(data, static_cast<int32_t>(size));
    wav.read(is);
  } catch (const plat::Exception&) {
    return 0;
  }
  if (wav.dataSize() == 0) return 0;
  aud::AudioFormat f = wav.getAudioFormat();
  if (!f.isConvertible()) abort();  // read refuses what the converter cannot take
  int frames = wav.dataSize() / f.bytesPerFrame();
  for (int quality : {-1, 3}) {
    aud::AudioFormat out = aud::AudioFormat::stereo48k();
    aud::AudioConverter c(f, out, quality);
    int n = 0;
    c.convert(wav.data(), frames, &n);
    c.convert(wav.data(), frames, &n);
  }
  volatile float level = aud::channelLevel(f, wav.data(), frames, f.channels - 1);
  (void)level;
  (void)aud::isSilent(f, wav.data(), frames);
  return 0;
}
