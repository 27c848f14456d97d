// The fuzz targets' seed corpora are the tests' files and formats. This
// checks that the files in the tree match them; with QTM_WRITE_FUZZ_CORPUS
// set it writes them instead.
#include <gtest/gtest.h>

#include <string>

#include "AudioTestFormats.h"
#include "FuzzCorpus.h"
#include "WavTestFiles.h"
#include "aud/AudioFormat.h"
#include "rdr/MemOutStream.h"

namespace {

using namespace aud::test;
using plattest::Corpus;

Corpus wavCorpus() {
  // Sixteen bytes are whole frames in each format that uses them: 4 of 16-bit stereo, 8 of 16-bit
  // mono, 2 of float stereo.
  std::string samples(16, '\x11');
  Corpus c;
  c["pcm16"] = wavBytes({{"fmt ", fmtBody(1, 2, 44100, 16)}, {"data", samples}});
  c["list"] = wavBytes(
      {{"fmt ", fmtBody(1, 1, 8000, 16)}, {"LIST", "INFOISFT\x04\0\0\0abc"}, {"data", samples}});
  c["float"] = wavBytes({{"fmt ", fmtBody(3, 2, 48000, 32)}, {"data", samples}});
  // Twelve bytes make two 6-byte frames of 24-bit stereo.
  c["extensible24"] =
      wavBytes({{"fmt ", extensibleBody(2, 96000, 24, 1)}, {"data", std::string(12, '\x7f')}});
  // Twenty-four bytes make two frames of six 16-bit channels.
  c["six"] =
      wavBytes({{"fmt ", extensibleBody(6, 48000, 16, 1)}, {"data", std::string(24, '\x01')}});
  return c;
}

Corpus wireCorpus() {
  Corpus c;
  // Encodes a format with AudioFormat's own write(), so a change to what that writes shows up as a
  // mismatch with the seeds in the tree.
  auto wire = [](uint32_t rate, int channels, uint32_t depth, uint32_t coding) {
    aud::AudioFormat f = format(rate, channels, depth, coding);
    rdr::MemOutStream os;
    f.write(os);
    // The length is passed along because the encoded bytes may contain zeros, and the copy is made
    // before the stream goes away.
    return std::string(reinterpret_cast<const char*>(os.data()), os.length());
  };
  c["stereo48k"] = wire(48000, 2, 16, 0);
  c["mono44k24"] = wire(44100, 1, 24, 1);
  c["six_float"] = wire(32000, 6, 32, 2);
  // Spelled out rather than made by wire(). The length of 15 is needed because the first byte is
  // zero, at which a plain literal would end.
  c["eight"] = std::string("\x00\x01\x77\x00\x08\x01\x05\x03\x08\x0a\x09\x06\x07\x10\x00", 15);
  return c;
}

TEST(FuzzCorpus, SeedsAreTheTestsFilesAndFormats) {
  std::string base = std::string(QTM_SOURCE_DIR) + "/razada/libs/aud/fuzz/corpus/";
  plattest::checkOrWriteCorpus(base + "WavFileFuzz", wavCorpus());
  plattest::checkOrWriteCorpus(base + "AudioFormatWireFuzz", wireCorpus());
}

}  // namespace
