/*
 * Feeds WavFile byte strings built by hand and checks the format, samples or exact error text that
 * results, then collects samples and checks the bytes it writes. The inputs come from wavBytes()
 * and the format body helpers, so a case can spoil one field while the rest stays valid. For
 * writing, the order is setAudioFormat(), addData(), then write() or writeFile().
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "AudioTestFormats.h"
#include "ScratchDir.h"
#include "TrickleInStream.h"
#include "WavTestFiles.h"
#include "aud/WavFile.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace aud {
namespace {

using test::extensibleBody;
using test::fmtBody;
using test::le16;
using test::le32;
using test::wavBytes;

// In these cases coding 1 goes with integer samples (WAV tag 1) and coding 2 with float samples
// (tag 3).
AudioFormat fmt(uint32_t rate, int channels, uint32_t depth, uint32_t coding) {
  return test::format(rate, channels, depth, coding);
}

// Gives the text of the error that reading raises, or an empty string when the read succeeds, so a
// table of cases can be compared with plain strings. Just plat::Exception is caught; an exception
// of another type fails the test.
std::string errorOf(const std::string& bytes) {
  rdr::MemInStream is(bytes.data(), static_cast<int32_t>(bytes.size()));
  WavFile w;
  try {
    w.read(is);
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "";
}

// Eight bytes are whole frames in each valid case that uses them, from four frames of 16-bit mono
// down to one of float stereo or of four 16-bit channels.
const std::string kSamples = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

TEST(WavFile, ReadsTheFormsItMeets) {
  struct Case {
    const char* name;
    std::string file;
    AudioFormat format;
  } cases[] = {
      {"plain", wavBytes({{"fmt ", fmtBody(1, 2, 44100, 16)}, {"data", kSamples}}),
       fmt(44100, 2, 16, 1)},
      {"list chunk",
       wavBytes({{"fmt ", fmtBody(1, 1, 8000, 16)},
                 {"LIST", "INFOISFT\x04\0\0\0abc"},
                 {"data", kSamples}}),
       fmt(8000, 1, 16, 1)},
      {"18-byte format",
       wavBytes({{"fmt ", fmtBody(1, 2, 48000, 16) + le16(0)}, {"data", kSamples}}),
       fmt(48000, 2, 16, 1)},
      {"float", wavBytes({{"fmt ", fmtBody(3, 2, 48000, 32)}, {"data", kSamples}}),
       fmt(48000, 2, 32, 2)},
      {"extensible float",
       wavBytes({{"fmt ", extensibleBody(1, 48000, 32, 3)}, {"data", kSamples}}),
       fmt(48000, 1, 32, 2)},
      {"extensible 24-bit",
       wavBytes({{"fmt ", extensibleBody(2, 96000, 24, 1)}, {"data", std::string(6, '\x7f')}}),
       fmt(96000, 2, 24, 1)},
      {"chunk before format",
       wavBytes({{"fact", le32(2)}, {"fmt ", fmtBody(1, 4, 16000, 16)}, {"data", kSamples}}),
       fmt(16000, 4, 16, 1)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    rdr::MemInStream is(c.file.data(), static_cast<int32_t>(c.file.size()));
    WavFile w;
    w.read(is);
    EXPECT_EQ(w.getAudioFormat(), c.format);
    // The last "data" is the chunk's id, and 8 bytes of id and size precede the samples. For the
    // plain file that is 52 - 36 - 8 = 8. The samples themselves must not contain "data".
    size_t size = c.file.size() - c.file.rfind("data") - 8;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.data()), w.dataSize()),
              c.file.substr(c.file.size() - size));
  }
  // Eight channels have no default layout: no positions.
  std::string eight =
      wavBytes({{"fmt ", extensibleBody(8, 48000, 16, 1)}, {"data", std::string(16, 'x')}});
  rdr::MemInStream is(eight.data(), static_cast<int32_t>(eight.size()));
  WavFile w;
  w.read(is);
  EXPECT_EQ(w.getAudioFormat().channels, 8);
  // A zero in the first place is how a format without positions shows here.
  EXPECT_EQ(w.getAudioFormat().layout[0], 0);
}

TEST(WavFile, RefusesBrokenAndHostileFiles) {
  std::string fmt16 = fmtBody(1, 2, 44100, 16);
  // Each case is wrong in one way, and its exact text tells which check refused it. With a delta
  // of -4 the RIFF size says 40 where "WAVE" and the chunks take 44, so the data chunk overruns it
  // and gives a size error. A data chunk that starts after the RIFF's stated end counts as not
  // found instead.
  struct Case {
    const char* name;
    std::string file;
    const char* error;
  } cases[] = {
      {"not riff", "RIFX" + wavBytes({{"fmt ", fmt16}, {"data", kSamples}}).substr(4),
       "WavFile, chunk \"RIFF\" not found"},
      {"not wave", "RIFF" + le32(20) + "AVI " + std::string(16, '\0'),
       "Invalid wav file: not WAVE data"},
      {"no format", wavBytes({{"data", kSamples}}), "WavFile, chunk \"fmt \" not found"},
      {"no data", wavBytes({{"fmt ", fmt16}}), "WavFile, chunk \"data\" not found"},
      {"data beyond riff", wavBytes({{"fmt ", fmt16}, {"data", kSamples}}, -4),
       "WavFile size error"},
      {"data outside riff", wavBytes({{"fmt ", fmt16}}) + "data" + le32(8) + kSamples,
       "WavFile, chunk \"data\" not found"},
      {"short format", wavBytes({{"fmt ", fmt16.substr(0, 14)}, {"data", kSamples}}),
       "WavFile size error"},
      {"no channels", wavBytes({{"fmt ", fmtBody(1, 0, 44100, 16)}, {"data", kSamples}}),
       "Unsupported WAV format: tag 1, 0 channels, 16 bits, 44100 Hz"},
      {"thirteen channels", wavBytes({{"fmt ", fmtBody(1, 13, 44100, 16)}, {"data", kSamples}}),
       "Unsupported WAV format: tag 1, 13 channels, 16 bits, 44100 Hz"},
      {"zero rate", wavBytes({{"fmt ", fmtBody(1, 2, 0, 16)}, {"data", kSamples}}),
       "Unsupported WAV format: tag 1, 2 channels, 16 bits, 0 Hz"},
      {"absurd rate", wavBytes({{"fmt ", fmtBody(1, 2, 4000000000u, 16)}, {"data", kSamples}}),
       "Unsupported WAV format: tag 1, 2 channels, 16 bits, 4000000000 Hz"},
      {"8-bit", wavBytes({{"fmt ", fmtBody(1, 1, 8000, 8)}, {"data", kSamples}}),
       "Unsupported WAV format: tag 1, 1 channels, 8 bits, 8000 Hz"},
      {"double", wavBytes({{"fmt ", fmtBody(3, 1, 8000, 64)}, {"data", kSamples}}),
       "Unsupported WAV format: tag 3, 1 channels, 64 bits, 8000 Hz"},
  };
  for (auto& c : cases) EXPECT_EQ(errorOf(c.file), c.error) << c.name;

  // A huge stated size is refused before anything is allocated or skipped.
  std::string huge =
      "RIFF" + le32(0xffffffffu) + "WAVE" + "fmt " + le32(16) + fmt16 + "data" + le32(0xfffffff0u);
  // Read as a signed 32-bit number, 0xfffffff0 is -16, which a signed comparison with the space
  // left would let through.
  EXPECT_EQ(errorOf(huge), "WavFile size error");
  std::string skip = "RIFF" + le32(0xffffffffu) + "WAVEjunk" + le32(0xfffffff0u);
  EXPECT_EQ(errorOf(skip), "WavFile size error");
  // A data chunk claiming more than the file holds ends with the stream.
  std::string cut = "RIFF" + le32(1000036) + "WAVE" + "fmt " + le32(16) + fmt16 + "data" +
                    le32(1000000) + kSamples;
  // The stated sizes agree with each other, 4 + 24 + 8 + 1000000 = 1000036, so just the end of the
  // stream can reveal the cut. The text of that error is left open.
  EXPECT_NE(errorOf(cut), "");
}

TEST(WavFile, ReadsInputSplitAtEveryByte) {
  std::string file = wavBytes({{"fmt ", extensibleBody(2, 48000, 24, 1)},
                               {"LIST", std::string(14, 'i')},
                               {"data", std::string("abcdefghijkl", 12)}});
  // Pieces of every size from 1 byte up: each byte boundary is a piece
  // boundary in some run, and each refill moves the window to new memory.
  for (size_t piece = 1; piece <= file.size(); piece++) {
    rdr::TrickleOptions opt;
    opt.chunk = static_cast<int32_t>(piece);
    rdr::TrickleInStream is(file, opt);
    WavFile w;
    w.read(is);
    // Assertions that stop the test, so the first piece size that fails is the one printed and
    // later sizes don't repeat it.
    ASSERT_EQ(w.getAudioFormat(), fmt(48000, 2, 24, 1)) << piece;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(w.data()), w.dataSize()), "abcdefghijkl")
        << piece;
  }
}

TEST(WavFile, CollectsWholeFramesOfOneFormat) {
  WavFile w;
  w.setAudioFormat(fmt(48000, 1, 16, 1));
  try {
    // A frame of 16-bit mono is 2 bytes, so 3 bytes are refused as a whole and nothing is kept,
    // not even the first frame.
    w.addData(3, "abc");
    ADD_FAILURE();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "WavFile::addData(): data not correctly aligned");
  }
  EXPECT_EQ(w.dataSize(), 0);
  w.addData(4, "abcd");
  EXPECT_EQ(w.dataSize(), 4);
  // Setting an equal format again keeps the samples collected so far.
  w.setAudioFormat(fmt(48000, 1, 16, 1));
  EXPECT_EQ(w.dataSize(), 4);
  // A different depth drops them, as the old bytes would otherwise be taken for frames of another
  // size.
  w.setAudioFormat(fmt(48000, 1, 24, 1));
  EXPECT_EQ(w.dataSize(), 0);
  rdr::MemOutStream os;
  try {
    w.write(os);
    ADD_FAILURE();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "WavFile::write(): no data read");
  }
  // With no samples held there is no format to ask for either, although one was set just before.
  EXPECT_THROW(w.getAudioFormat(), plat::Exception);
}

TEST(WavFile, WritesTheStandardHeader) {
  WavFile w;
  w.setAudioFormat(fmt(48000, 2, 32, 2));
  // One second of sound: 48000 frames of 8 bytes.
  std::string second(384000, '\0');
  w.addData(static_cast<int32_t>(second.size()), second.data());
  rdr::MemOutStream os;
  w.write(os);
  ASSERT_EQ(os.length(), 384044);
  std::string head(reinterpret_cast<const char*>(os.data()), 44);
  // The RIFF size leaves out its own 8 bytes of id and size: 384044 - 8 = 384036. The byte rate
  // equals the data size because the samples last exactly one second.
  EXPECT_EQ(head, "RIFF" + le32(384036) + "WAVEfmt " + le32(16) + le16(3) + le16(2) + le32(48000) +
                      le32(384000) + le16(8) + le16(32) + "data" + le32(384000));
  rdr::MemInStream is(os.data(), os.length());
  WavFile back;
  back.read(is);
  EXPECT_EQ(back.getAudioFormat(), fmt(48000, 2, 32, 2));
  EXPECT_EQ(back.dataSize(), 384000);
}

TEST(WavFile, WritesAFileOwnerOnlyWithoutFollowingALink) {
  plattest::ScratchDir dir;
  std::string target = dir / "out.wav", elsewhere = dir / "elsewhere";
  plattest::writeFile(elsewhere, "keep");
  // The output path starts out as a link to another file, so a write that followed it would
  // replace "keep".
  ASSERT_EQ(0, symlink(elsewhere.c_str(), target.c_str()));
  WavFile w;
  w.setAudioFormat(fmt(8000, 1, 16, 1));
  w.addData(2, "\x01\x02");
  w.writeFile(target.c_str(), true);
  struct stat st;
  // lstat looks at the path itself; stat would follow a link left there and report on the file
  // behind it.
  ASSERT_EQ(0, lstat(target.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(plattest::readFile(elsewhere), "keep");
  // 44 bytes of header and one 2-byte frame.
  EXPECT_EQ(plattest::readFile(target).size(), 46u);
}

}  // namespace
}  // namespace aud
