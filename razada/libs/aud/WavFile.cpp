/*
 * Holds a run of samples with its format and moves it to and from a RIFF WAVE stream. addData
 * accepts whole frames of the format set by setAudioFormat, and write puts a 44-byte header in
 * front of them. read walks the RIFF, fmt and data chunks in that order through findChunk, with
 * one running count of the bytes left. The stored format and samples are replaced only after the
 * new format is accepted.
 */
#include "aud/WavFile.h"

#include <cstring>

#include "plat/TransactedFile.h"
#include "rdr/FileOutStream.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace aud {

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 65534;
constexpr int32_t kReadPiece = 65536;

// Built from single bytes, so the result does not depend on the host's byte order.
uint16_t readLE16(rdr::InStream& is) {
  uint8_t b[2];
  is.copyBytes(b, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t readLE32(rdr::InStream& is) {
  uint8_t b[4];
  is.copyBytes(b, 4);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

void writeLE16(rdr::OutStream& os, uint32_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  os.writeBytes(b, 2);
}

void writeLE32(rdr::OutStream& os, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  os.writeBytes(b, 4);
}

// Puts the first character in the low byte, as readLE32 does with the file's bytes, so ids compare
// as integers: "RIFF" is 0x46464952.
constexpr uint32_t fourCc(const char (&id)[5]) {
  return uint32_t(uint8_t(id[0])) | (uint32_t(uint8_t(id[1])) << 8) |
         (uint32_t(uint8_t(id[2])) << 16) | (uint32_t(uint8_t(id[3])) << 24);
}

// The limit of 2^30 also makes the cast to int32_t lossless.
void skipLarge(rdr::InStream& is, uint32_t n) {
  if (n > WavFile::kMaxChunkSize) throw plat::Exception("WavFile size error");
  is.skip(static_cast<int32_t>(n));
}

}  // namespace

// Setting the same format again keeps the samples, so adding can go on.
void WavFile::setAudioFormat(const AudioFormat& format) {
  if (format == format_) return;
  data_.clear();
  format_ = format;
}

void WavFile::addData(int32_t bytes, const void* data) {
  // The frame test comes before the remainder, which would otherwise divide by zero. With 4-byte
  // frames, 8 bytes pass and 6 are refused.
  int frame = format_.bytesPerFrame();
  if (bytes < 0 || frame <= 0 || bytes % frame != 0)
    throw plat::Exception("WavFile::addData(): data not correctly aligned");
  data_.writeBytes(data, bytes);
}

AudioFormat WavFile::getAudioFormat() const {
  if (data_.length() == 0) throw plat::Exception("WavFile::getAudioFormat(): no data read");
  return format_;
}

void WavFile::write(rdr::OutStream& os) const {
  if (data_.length() == 0) throw plat::Exception("WavFile::write(): no data read");
  uint32_t size = static_cast<uint32_t>(data_.length());
  uint32_t align = format_.bytesPerSample() * static_cast<uint32_t>(format_.channels);
  os.writeBytes("RIFF", 4);
  // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 8 + 16 for fmt and 8 for the data
  // header make 36.
  writeLE32(os, size + 36);
  os.writeBytes("WAVEfmt ", 8);
  writeLE32(os, 16);
  writeLE16(os, format_.coding == AudioFormat::kFloat ? kTagFloat : kTagPcm);
  writeLE16(os, static_cast<uint32_t>(format_.channels));
  writeLE32(os, format_.sampleRate);
  // Bytes per second: 48000 Hz with 4-byte frames gives 192000.
  writeLE32(os, format_.sampleRate * align);
  writeLE16(os, align);
  writeLE16(os, format_.depth);
  os.writeBytes("data", 4);
  writeLE32(os, size);
  os.writeBytes(data_.data(), data_.length());
}

void WavFile::writeFile(const char* path, bool ownerOnly) const {
  // Checked before the file is opened, so having no data fails without touching the disk.
  if (data_.length() == 0) throw plat::Exception("WavFile::write(): no data read");
  plat::TransactedFile file(path, ownerOnly ? plat::FilePtr::kPrivate : 0);
  {
    rdr::FileOutStream os(file.get(), false);
    write(os);
    // Flushed and detached before the commit, so the commit sees all the bytes. An exception in
    // write skips the commit.
    os.flush();
    os.detach();
  }
  file.commit();
}

// On return the stream stands at the chunk's body, while *remaining has already been reduced by
// it. The caller must consume the whole body before the next search.
WavFile::Chunk WavFile::findChunk(rdr::InStream& is, const char (&id)[5], int64_t* remaining) {
  uint32_t want = fourCc(id);
  while (*remaining >= 8) {
    Chunk c;
    c.id = readLE32(is);
    c.size = readLE32(is);
    *remaining -= int64_t(c.size) + 8;
    if (c.id == want) return c;
    if (*remaining < 1) break;
    skipLarge(is, c.size);
  }
  throw plat::ExceptionFmt("WavFile, chunk \"%c%c%c%c\" not found", id[0], id[1], id[2], id[3]);
}

void WavFile::read(rdr::InStream& is) {
  // Room for one header only, so RIFF must be the very first chunk; with any other id the search
  // ends in the exception.
  int64_t remaining = 8;
  Chunk riff = findChunk(is, "RIFF", &remaining);
  uint32_t form = readLE32(is);
  remaining = int64_t(riff.size) - 4;
  if (form != fourCc("WAVE")) throw plat::Exception("Invalid wav file: not WAVE data");

  Chunk fmt = findChunk(is, "fmt ", &remaining);
  if (fmt.size < 16) throw plat::Exception("WavFile size error");
  uint16_t tag = readLE16(is);
  uint16_t channels = readLE16(is);
  uint32_t rate = readLE32(is);
  readLE32(is);
  readLE16(is);
  uint16_t bits = readLE16(is);
  uint32_t rest = fmt.size - 16;
  uint16_t subTag = tag;
  // The extensible form names the real coding in the first bytes of its
  // sub-format GUID, after cbSize, valid bits and the channel mask.
  if (tag == kTagExtensible && rest >= 24) {
    uint8_t ext[24];
    is.copyBytes(ext, 24);
    // 2 bytes of cbSize, 2 of valid bits and 4 of mask put the GUID at offset 8.
    subTag = static_cast<uint16_t>(ext[8] | (ext[9] << 8));
    rest -= 24;
  }
  if (rest > 0) skipLarge(is, rest);

  Chunk data = findChunk(is, "data", &remaining);
  // Negative when the data chunk states more bytes than the RIFF chunk has left.
  if (remaining < 0) throw plat::Exception("WavFile size error");
  if (data.size > kMaxChunkSize) throw plat::Exception("WavFile size error");

  AudioFormat f;
  f.sampleRate = rate;
  f.channels = channels;
  if (const uint8_t* d = AudioFormat::defaultLayout(channels)) std::memcpy(f.layout, d, channels);
  f.depth = bits;
  f.coding = subTag == kTagPcm ? AudioFormat::kLittleEndianInt : AudioFormat::kFloat;
  if (channels < 1 || channels > AudioFormat::kMaxChannels || !f.isConvertible())
    throw plat::ExceptionFmt("Unsupported WAV format: tag %u, %u channels, %u bits, %u Hz",
                             static_cast<unsigned>(tag), static_cast<unsigned>(channels),
                             static_cast<unsigned>(bits), rate);

  format_ = f;
  data_.clear();
  // In pieces, so that what is held follows what the file really has.
  uint8_t piece[kReadPiece];
  // 100000 bytes arrive as pieces of 65536 and 34464.
  uint32_t left = data.size;
  while (left > 0) {
    int32_t n = left < static_cast<uint32_t>(kReadPiece) ? static_cast<int32_t>(left) : kReadPiece;
    is.copyBytes(piece, n);
    data_.writeBytes(piece, n);
    left -= static_cast<uint32_t>(n);
  }
}

}  // namespace aud
