#pragma once

#include <cstdint>

#include "aud/AudioFormat.h"
#include "rdr/MemOutStream.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace aud {

// A run of audio in one format, read from or written as a RIFF WAVE file.
class WavFile {
 public:
  // The largest chunk a file may state; a file is outside input and a stated
  // size must not make us allocate or skip gigabytes.
  static constexpr uint32_t kMaxChunkSize = 1u << 30;

  struct Chunk {
    uint32_t id;
    uint32_t size;
  };

  // A different format discards the data collected so far.
  void setAudioFormat(const AudioFormat& format);
  // Whole frames only, else plat::Exception "WavFile::addData(): data not
  // correctly aligned".
  void addData(int32_t bytes, const void* data);
  AudioFormat getAudioFormat() const;
  int32_t dataSize() const { return data_.length(); }
  const uint8_t* data() const { return data_.data(); }

  void write(rdr::OutStream& os) const;
  // Written beside the target and renamed over it; owner-only when private.
  void writeFile(const char* path, bool ownerOnly) const;
  // Replaces format and data with a WAV file's. A format the converter could
  // not take (no channels, more than kMaxChannels, an absurd rate or depth)
  // is refused before the samples are read.
  void read(rdr::InStream& is);

  // Reads chunk headers until one has the id, skipping the others by their
  // size; *remaining counts down the bytes the enclosing chunk still holds.
  static Chunk findChunk(rdr::InStream& is, const char (&id)[5], int64_t* remaining);

 private:
  AudioFormat format_;
  rdr::MemOutStream data_;
};

}  // namespace aud
