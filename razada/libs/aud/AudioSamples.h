#pragma once

#include <cstdint>

#include "aud/AudioFormat.h"
#include "plat/MBuf.h"

namespace rdr {
class InStream;
}

namespace aud {

// Routines on blocks of interleaved frames in place. A format outside the
// five sample types makes each one do nothing (level 0, not silent).

// Root mean square of one channel over the frames; 0 for no frames.
float channelLevel(const AudioFormat& format, const void* data, int frames, int channel);
// Integers all zero, or floats all within 4.578e-5 of zero; true for no frames.
bool isSilent(const AudioFormat& format, const void* data, int frames);
void fillSilence(const AudioFormat& format, void* data, int frames);
// One channel of every frame from 16-bit big-endian samples times gain. A
// gain below 0.005 in magnitude writes zeros and reads nothing.
void readL16Channel(const AudioFormat& format, void* dest, int frames, rdr::InStream& is,
                    int channel, float gain);
// Sample k of the block times k / samples, over the interleaved samples.
void fadeIn(const AudioFormat& format, void* data, int frames);
// dest = source * t + dest * (1 - t), t = k / samples: dest fades out.
void crossFade(const AudioFormat& format, void* dest, const void* source, int frames);
// Shortens a block by up to *drop frames from its end with a cross-fade so
// that its last frames stay audible. Drops the whole block (null) when *drop
// exceeds limit, or covers a silent block. Otherwise the result is work,
// grown as needed; *frames and *drop become what is left and what was cut.
const void* trimBlock(plat::MBuf& work, const AudioFormat& format, int limit, const void* data,
                      int* frames, int* drop);

}  // namespace aud
