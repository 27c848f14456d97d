// WAV files of the common tools read back exactly, and the files we write
// are what those tools expect.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "AudioTestFormats.h"
#include "ScratchDir.h"
#include "aud/WavFile.h"
#include "rdr/MemInStream.h"

namespace aud {
namespace {

// Runs a command through the shell and returns its output and error text together. A failing
// command, or a tool that isn't installed, gives a nonzero status and fails the test with that
// text, but the caller goes on. Paths are put into the command unquoted, so they must not contain
// spaces.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // Waits for the command to end, so the files it writes are complete when run() returns.
  int status = pclose(p);
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return out;
}

// The same seed gives the same bytes in each run, so a failure can be repeated.
std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Floats in -1 to 1, so that no tool changes them on the way.
std::string randomFloats(size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(count * 4, '\0');
  for (size_t i = 0; i < count; i++) {
    // Standard libraries may draw different values here, which does no harm: samples are compared
    // just within one run.
    float v = std::uniform_real_distribution<float>(-1, 1)(rng);
    // This stores the host's byte order while the tools are told the samples are little-endian, so
    // it counts on a little-endian host.
    std::memcpy(&s[i * 4], &v, 4);
  }
  return s;
}

// The file's bytes have to live until read() is done. Callers use the samples in w after the
// string and the stream are gone.
void readWav(const std::string& path, WavFile& w) {
  std::string bytes = plattest::readFile(path);
  rdr::MemInStream is(bytes.data(), static_cast<int32_t>(bytes.size()));
  w.read(is);
}

// One format, described three times: in our own terms, as sox options and as ffmpeg options. The
// three have to agree, since the raw samples carry no header that would expose a mismatch.
struct ToolCase {
  const char* name;
  int channels;
  uint32_t rate, depth, coding;
  const char* soxType;     // sox's raw input options
  const char* ffmpegType;  // ffmpeg's raw input format and its WAV codec
};

const ToolCase kCases[] = {
    {"16-bit stereo", 2, 44100, 16, 1, "-e signed -b 16", "-f s16le|pcm_s16le"},
    {"24-bit mono", 1, 48000, 24, 1, "-e signed -b 24", "-f s24le|pcm_s24le"},
    {"24-bit stereo", 2, 96000, 24, 1, "-e signed -b 24", "-f s24le|pcm_s24le"},
    {"float stereo", 2, 48000, 32, 2, "-e float -b 32", "-f f32le|pcm_f32le"},
    {"16-bit 6 channels", 6, 48000, 16, 1, "-e signed -b 16", "-f s16le|pcm_s16le"},
    {"float 6 channels", 6, 32000, 32, 2, "-e float -b 32", "-f f32le|pcm_f32le"},
};

TEST(WavTools, FilesOfSoxAndFfmpegReadBackExactly) {
  plattest::ScratchDir dir;
  // Each case takes the next seed. The file names are reused, so a file left over from the case
  // before would not match.
  unsigned seed = 1;
  for (const ToolCase& c : kCases) {
    SCOPED_TRACE(c.name);
    size_t frames = 1000;
    size_t samples = frames * static_cast<size_t>(c.channels);
    // For 24-bit stereo, 2000 samples * 24 / 8 are 6000 bytes. Float cases need real floats, as
    // random bits could form values that a tool changes.
    std::string raw =
        c.coding == 2 ? randomFloats(samples, seed++) : randomBytes(samples * c.depth / 8, seed++);
    std::string rawPath = dir / "in.raw";
    plattest::writeFile(rawPath, raw);
    std::string ff(c.ffmpegType);
    // "-f s16le|pcm_s16le" splits into the input option "-f s16le" and the codec "pcm_s16le".
    std::string ffIn = ff.substr(0, ff.find('|')), ffCodec = ff.substr(ff.find('|') + 1);
    std::string rate = std::to_string(c.rate), ch = std::to_string(c.channels);
    run("sox -t raw -r " + rate + " -c " + ch + " " + c.soxType + " " + rawPath + " " +
        (dir / "sox.wav"));
    // -y lets ffmpeg replace the file of the case before, and -nostdin keeps it from reading the
    // test's own input.
    run("ffmpeg -nostdin -loglevel error -y " + ffIn + " -ar " + rate + " -ac " + ch + " -i " +
        rawPath + " -c:a " + ffCodec + " " + (dir / "ffmpeg.wav"));
    for (const char* file : {"sox.wav", "ffmpeg.wav"}) {
      SCOPED_TRACE(file);
      WavFile w;
      readWav(dir / file, w);
      AudioFormat f = w.getAudioFormat();
      EXPECT_EQ(f.sampleRate, c.rate);
      EXPECT_EQ(f.channels, c.channels);
      EXPECT_EQ(f.depth, c.depth);
      EXPECT_EQ(f.coding, c.coding);
      EXPECT_TRUE(f.hasDefaultLayout());
      // This must stop the test on a mismatch, because the next line reads raw.size() bytes from
      // w.
      ASSERT_EQ(static_cast<size_t>(w.dataSize()), raw.size());
      // Compared inside EXPECT_TRUE so that a failure doesn't print thousands of binary bytes.
      EXPECT_TRUE(std::string(reinterpret_cast<const char*>(w.data()), raw.size()) == raw);
    }
  }
}

TEST(WavTools, FilesWeWriteAreWhatSoxiAndSndfileInfoExpect) {
  plattest::ScratchDir dir;
  struct Case {
    int channels;
    uint32_t rate, depth, coding;
    const char* soxiEncoding;
    const char* sndfileFormat;
  } cases[] = {
      {2, 48000, 16, 1, "16-bit Signed Integer PCM", "0x1 => WAVE_FORMAT_PCM"},
      {1, 22050, 24, 1, "24-bit Signed Integer PCM", "0x1 => WAVE_FORMAT_PCM"},
      {2, 44100, 32, 2, "32-bit Floating Point PCM", "0x3 => WAVE_FORMAT_IEEE_FLOAT"},
  };
  for (auto& c : cases) {
    AudioFormat f = test::format(c.rate, c.channels, c.depth, c.coding);
    WavFile w;
    w.setAudioFormat(f);
    // Both branches make 480 frames, the count the tools are expected to report. The rate doubles
    // as the seed.
    std::string data = c.coding == 2
                           ? randomFloats(480 * c.channels, c.rate)
                           : randomBytes(480 * static_cast<size_t>(f.bytesPerFrame()), c.rate);
    w.addData(static_cast<int32_t>(data.size()), data.data());
    // The rates differ between the cases, so each case gets a file of its own.
    std::string path = dir / ("ours" + std::to_string(c.rate) + ".wav");
    w.writeFile(path.c_str(), true);
    std::string soxi = run("soxi " + path);
    // The labels are matched with the tools' own column spacing, so a tool that lays out its
    // report differently fails here even when the file is right.
    EXPECT_NE(soxi.find("Channels       : " + std::to_string(c.channels)), std::string::npos)
        << soxi;
    EXPECT_NE(soxi.find("Sample Rate    : " + std::to_string(c.rate)), std::string::npos) << soxi;
    EXPECT_NE(soxi.find("480 samples"), std::string::npos) << soxi;
    EXPECT_NE(soxi.find(c.soxiEncoding), std::string::npos) << soxi;
    std::string info = run("sndfile-info " + path);
    EXPECT_NE(info.find(c.sndfileFormat), std::string::npos) << info;
    EXPECT_NE(info.find("Frames      : 480"), std::string::npos) << info;
    // Its warnings, but for the missing "fact" chunk of a float file: our
    // layout is the plain 44-byte header, which every reader takes.
    std::string warnings = info;
    const std::string fact = "**** All non-PCM format files should have a 'fact' chunk.";
    // The accepted warning itself begins with asterisks, so it has to go before the search for
    // other warnings.
    if (c.coding == 2 && warnings.find(fact) != std::string::npos)
      warnings.erase(warnings.find(fact), fact.size());
    EXPECT_EQ(warnings.find("***"), std::string::npos) << info;
    // And sox reads back the very samples.
    std::string back = dir / "back.raw";
    // No format options are needed for the raw output: sox keeps the encoding it finds in the WAV
    // header, so a wrong header would also show in the bytes.
    run("sox " + path + " -t raw " + back);
    EXPECT_TRUE(plattest::readFile(back) == data);
  }
}

}  // namespace
}  // namespace aud
