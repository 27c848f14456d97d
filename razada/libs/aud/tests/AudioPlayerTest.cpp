/*
 * Drives an audio player against a fake sink and checks what reaches the output, when new outputs
 * are tried and what is reported. A test sets the sink's format or failure texts, plays blocks,
 * then reads the recorded calls, attempts and bytes. Retry waits run on a fake clock that the test
 * advances, so no test sleeps through them. Sink, volume manager and clock are declared before the
 * player, which keeps them alive until it is destroyed; one test breaks this order on purpose for
 * the volume manager. Recording is tested with its gate closed and then open.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "AudioTestFormats.h"
#include "FakeAudioSink.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "aud/AudioPlayer.h"
#include "aud/WavFile.h"
#include "os/Folders.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "qvutil/TestFeatures.h"
#include "rdr/MemInStream.h"

namespace aud {
namespace {

using test::FakeAudioSink;
using test::format;

const AudioFormat kIn = format(48000, 2, 16, AudioFormat::kLittleEndianInt);
// Differs from the input in rate, depth and coding, so a player between the two has to resample as
// well as convert. A frame takes 8 bytes here and 4 in the input format.
const AudioFormat kOut = format(44100, 2, 32, AudioFormat::kFloat);

// The count is in frames and the factor 2 is for interleaved stereo, so blocks fit kIn only. At
// 48000 Hz, 480 frames last 10 ms.
std::vector<int16_t> block(int frames, int16_t value = 1000) {
  return std::vector<int16_t>(static_cast<size_t>(frames) * 2, value);
}

using test::ParamScope;

TEST(AudioPlayer, ConvertsEveryBlockToTheOutputFormat) {
  FakeAudioSink sink;
  sink.outFormat = kOut;
  AudioVolumeMgr volume;
  AudioPlayer player(&sink, &volume, kIn, 100, 40, "Speakers");
  ASSERT_TRUE(player.hasOutput());
  // The player is given 100 and then 40, yet the limit reads back as 100, not 40.
  EXPECT_EQ(player.hardLimitMs(), 100);
  EXPECT_EQ(sink.calls, std::vector<std::string>{"create 100 100 Speakers"});
  auto b = block(480);
  for (int i = 0; i < 10; i++) player.play(b.data(), 480);
  // Ten blocks are 4800 frames or 100 ms, which is 4410 frames at 44100 Hz. The tolerance leaves
  // room for the resampler at the edges.
  EXPECT_NEAR(sink.current->frames, 4410, 100);
  float first;
  // Frame 400 at 8 bytes a frame, well clear of the start of the stream. The copy avoids reading a
  // float through a byte pointer.
  std::memcpy(&first, sink.current->bytes.data() + 400 * 8, 4);
  EXPECT_NEAR(first, 1000 / 32768.0, 1e-3);
  // 441 frames held at 44100 Hz are 480 at the input's 48000 Hz.
  sink.current->buffered = 441;
  EXPECT_EQ(player.getBufferedTicks(), 480);
}

TEST(AudioPlayer, CarriesTheVolumeBothWays) {
  FakeAudioSink sink;
  AudioVolumeMgr volume;
  {
    // The inner scope destroys the player before the manager. Were it still registered then, the
    // last setVolume would call into a dead object.
    AudioPlayer player(&sink, &volume, kIn, 100, 500, nullptr);
    volume.setVolume(50);
    EXPECT_EQ(sink.current->volumes, std::vector<int>{50});
    // Here the change starts at the output and travels up to the manager, the reverse of setVolume
    // above.
    sink.current->callback->setVolumeFromPlayback(sink.current, 30);
    EXPECT_EQ(volume.getVolume(), 30);
    EXPECT_EQ(sink.current->volumes, std::vector<int>{50});  // its own change is not echoed
    EXPECT_FALSE(sink.current->callback->isMuted(sink.current));
    volume.setVolume(0);
    EXPECT_TRUE(sink.current->callback->isMuted(sink.current));
  }
  volume.setVolume(70);  // the player is gone and unregistered
}

TEST(AudioPlayer, OutlivesItsVolumeManager) {
  FakeAudioSink sink;
  auto volume = std::make_unique<AudioVolumeMgr>();
  AudioPlayer player(&sink, volume.get(), kIn, 100, 500, nullptr);
  // The manager goes first here, so the player must let go of it. After that the output is told
  // full volume, 100.
  volume.reset();
  EXPECT_EQ(sink.current->callback->getVolume(sink.current), 100);
}

TEST(AudioPlayer, PausedPlayerDropsBlocksAndMakesNoOutput) {
  FakeAudioSink sink;
  sink.failCreate = "no device";
  plattest::FakeClock clock;
  AudioVolumeMgr volume;
  AudioPlayer player(&sink, &volume, kIn, 100, 500, nullptr, &clock);
  EXPECT_EQ(sink.attempts, 1);
  player.setPaused(true);
  sink.failCreate.clear();
  // Well past the first retry wait of 200 ms, so only the pause can be holding the attempt back.
  clock.advanceMs(1000);
  auto b = block(480);
  player.play(b.data(), 480);
  EXPECT_EQ(sink.attempts, 1);
  player.setPaused(false);
  player.play(b.data(), 480);
  ASSERT_TRUE(player.hasOutput());
  player.setPaused(true);
  player.setPaused(true);
  player.setPaused(false);
  // The second setPaused(true) changes nothing and is not passed on, so the output sees one pause
  // and one resume.
  EXPECT_EQ(sink.current->pauses, (std::vector<bool>{true, false}));
}

TEST(AudioPlayer, FailingOutputsAreLoggedOnceAndRetriedAfterAGrowingPause) {
  plat::test::LogCapture log("AudioPlayer");
  FakeAudioSink sink;
  sink.failCreate = "device gone";
  plattest::FakeClock clock;
  AudioVolumeMgr volume;
  AudioPlayer player(&sink, &volume, kIn, 100, 500, nullptr, &clock);
  EXPECT_EQ(player.backoffMs(), 200);
  auto b = block(480);
  std::vector<int> pauses;
  // The wait doubles from 200 ms with each failed attempt: the eighth gives 51200, and the ninth
  // would give 102400 but is held at 64000.
  for (int i = 0; i < 12; i++) {
    int before = sink.attempts;
    // Stops one millisecond short of the retry time, so both sides of the limit are checked.
    clock.advanceMs(player.backoffMs() - 1);
    player.play(b.data(), 480);  // before the retry time: no attempt
    ASSERT_EQ(sink.attempts, before);
    clock.advanceMs(1);
    player.play(b.data(), 480);
    ASSERT_EQ(sink.attempts, before + 1);
    pauses.push_back(player.backoffMs());
  }
  EXPECT_EQ(pauses, (std::vector<int>{400, 800, 1600, 3200, 6400, 12800, 25600, 51200, 64000, 64000,
                                      64000, 64000}));
  std::vector<std::string> lines = log.lines();
  // One line from the constructor's attempt and one for each of the 12 retries; blocks dropped
  // during a wait log nothing. The first is at level 30 and repeats of the same error at level
  // 100.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_NE(lines[0].find("30 AudioPlayer: Failed to create playback: device gone"),
            std::string::npos)
      << lines[0];
  for (size_t i = 1; i < lines.size(); i++)
    EXPECT_NE(lines[i].find("100 AudioPlayer: Failed to play: device gone"), std::string::npos)
        << lines[i];

  // One block played resets the pause; a new error is logged at information level.
  sink.failCreate.clear();
  clock.advanceMs(64000);
  player.play(b.data(), 480);
  ASSERT_TRUE(player.hasOutput());
  EXPECT_EQ(player.backoffMs(), 0);
  // A write error drops the output and starts the wait again at 200 ms, not at the 64000 reached
  // before.
  sink.failWrite = "stalled";
  player.play(b.data(), 480);
  EXPECT_FALSE(player.hasOutput());
  EXPECT_EQ(player.backoffMs(), 200);
  EXPECT_NE(log.lines().back().find("30 AudioPlayer: Failed to play: stalled"), std::string::npos)
      << log.lines().back();
}

// The user is told once that the sound stopped and once that it is back,
// however many attempts lie between; a sink that finds its server back
// ends the pause at once.
TEST(AudioPlayer, ASinkThatCannotMakeOutputsIsToldStoppedAndBackOnce) {
  // Keeps the notices in order, so a missing, doubled or swapped one shows. It is declared before
  // the sink that holds a pointer to it.
  struct Listener : AudioSink::Listener {
    void soundStopped() override { said.push_back("stopped"); }
    void soundBack() override { said.push_back("back"); }
    std::vector<std::string> said;
  } listener;
  FakeAudioSink sink;
  sink.setListener(&listener);
  plattest::FakeClock clock;
  AudioVolumeMgr volume;
  AudioPlayer player(&sink, &volume, kIn, 100, 500, nullptr, &clock);
  auto b = block(480);
  player.play(b.data(), 480);
  ASSERT_TRUE(player.hasOutput());

  // A broken stream alone is no failure of the sink.
  sink.failWrite = "stalled";
  player.play(b.data(), 480);
  sink.failWrite.clear();
  clock.advanceMs(player.backoffMs());
  player.play(b.data(), 480);
  ASSERT_TRUE(player.hasOutput());
  EXPECT_TRUE(listener.said.empty());

  // With both set, the playing output is lost and no new one can be made, which is what counts as
  // the sound having stopped.
  sink.failWrite = "connection terminated";
  sink.failCreate = "connection refused";
  player.play(b.data(), 480);
  for (int i = 0; i < 6; i++) {
    clock.advanceMs(player.backoffMs());
    player.play(b.data(), 480);
  }
  EXPECT_EQ(listener.said, (std::vector<std::string>{"stopped"}));
  EXPECT_TRUE(sink.watching) << "the sink watches for its server while nothing plays";
  // Losing the output sets 200 ms, and six failed attempts double it to 400, 800, 1600, 3200, 6400
  // and 12800.
  ASSERT_EQ(player.backoffMs(), 12800);

  // Back: the next block tries at once, not 12.8 s on.
  sink.failWrite.clear();
  sink.failCreate.clear();
  int attempts = sink.attempts;
  player.play(b.data(), 480);
  // The sink would succeed now, but the clock has not moved and nobody has told the player, so the
  // wait still holds.
  EXPECT_EQ(sink.attempts, attempts) << "no attempt within the pause, the server not seen back";
  sink.findServerBack();
  player.play(b.data(), 480);
  EXPECT_TRUE(player.hasOutput()) << "tried at the sink's word that its server is back";
  EXPECT_EQ(listener.said, (std::vector<std::string>{"stopped", "back"}));
  EXPECT_FALSE(sink.watching);
  player.play(b.data(), 480);
  EXPECT_EQ(listener.said.size(), 2u);
}

TEST(AudioPlayer, Meters) {
  // The bar has 50 cells: 100 fills half, 400 is held at the full width and a negative value draws
  // an empty bar. The carriage return lets the next meter overwrite this one on a terminal.
  EXPECT_EQ(AudioPlayer::bufferMeter(100), std::string(25, '=') + std::string(25, ' ') + "|\r");
  EXPECT_EQ(AudioPlayer::bufferMeter(400), std::string(50, '=') + "|\r");
  EXPECT_EQ(AudioPlayer::bufferMeter(-3), std::string(50, ' ') + "|\r");
  // Left: a square wave of root mean square 0.2; right: silence.
  AudioFormat f = format(48000, 2, 32, AudioFormat::kFloat);
  std::vector<float> s;
  for (int i = 0; i < 480; i++) s.insert(s.end(), {i % 2 ? 0.2f : -0.2f, 0.0f});
  // Each channel has 15 cells, at a scale of 30 cells to a level of 1: 0.2 fills 6, and 0.5
  // already fills all 15.
  EXPECT_EQ(AudioPlayer::levelMeter(f, s.data(), 480),
            std::string(6, '=') + std::string(9, ' ') + "|" + std::string(15, ' ') + "|\r");
  // Both signs become 0.5, which leaves a constant signal with a root mean square of 0.5. The
  // silent channel stays at zero.
  for (auto& v : s) v = v ? 0.5f : 0.0f;
  EXPECT_EQ(AudioPlayer::levelMeter(f, s.data(), 480).substr(0, 16), std::string(15, '=') + "|");
}

// The test-features gate opened with a key of this test's own, as the
// system configuration folder holds it.
struct OpenGate {
  OpenGate() {
    // An unset folder is kept as an empty string, which the destructor turns back into null.
    previous = os::getSysConfigDir() ? os::getSysConfigDir() : "";
    os::setSysConfigDir(dir.path().c_str());
    plattest::writeFile(dir / "test-features.key", "abc");
    // Set last, once the folder and key file are in place, because setting the digest makes the
    // gate be decided afresh. Key text and digest belong together and must be changed together.
    qvutil::detail::setTestFeaturesDigestForTest(
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  }
  ~OpenGate() {
    os::setSysConfigDir(previous.empty() ? nullptr : previous.c_str());
    qvutil::detail::setTestFeaturesDigestForTest(nullptr);
  }
  // Members are destroyed after the destructor's body has run, so the configuration has left this
  // folder before it goes away.
  plattest::ScratchDir dir;
  std::string previous;
};

TEST(AudioPlayer, RecordsOnlyWhileTheTestFeaturesGateIsOpen) {
  plattest::ScratchDir dir;
  std::string path = dir / "played.wav";
  ParamScope record("_RecordAudioTo", path.c_str());
  auto b = block(480, 321);
  qvutil::detail::setTestFeaturesDigestForTest("00");  // closed, decided afresh
  {
    FakeAudioSink sink;
    AudioVolumeMgr volume;
    AudioPlayer player(&sink, &volume, kIn, 100, 500, nullptr);
    // The parameter names a path all through this test, so it is not enough on its own to start a
    // recording.
    EXPECT_FALSE(player.recording());
    player.play(b.data(), 480);
  }
  struct stat st;
  EXPECT_NE(0, stat(path.c_str(), &st));
  qvutil::detail::setTestFeaturesDigestForTest(nullptr);
  {
    OpenGate gate;
    // A link at the path is replaced, never followed.
    std::string elsewhere = dir / "elsewhere";
    plattest::writeFile(elsewhere, "keep");
    ASSERT_EQ(0, symlink(elsewhere.c_str(), path.c_str()));
    FakeAudioSink sink;
    sink.outFormat = format(48000, 2, 16, AudioFormat::kLittleEndianInt);
    AudioVolumeMgr volume;
    {
      // This scope ends the player before the file is examined, so the recording is finished by
      // then.
      AudioPlayer player(&sink, &volume, kIn, 100, 500, nullptr);
      EXPECT_TRUE(player.recording());
      player.play(b.data(), 480);
      player.play(b.data(), 480);
    }
    // lstat looks at the path itself, where stat would follow a link and report the file behind
    // it.
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(plattest::readFile(elsewhere), "keep");
    std::string bytes = plattest::readFile(path);
    rdr::MemInStream is(bytes.data(), static_cast<int32_t>(bytes.size()));
    WavFile w;
    w.read(is);
    // Two blocks of 480 frames at 4 bytes a frame, 3840 bytes. The sink takes the input format
    // here, so no resampling alters the count.
    EXPECT_EQ(w.dataSize(), 2 * 480 * 4);
    EXPECT_EQ(w.getAudioFormat(), sink.outFormat);
  }
}

}  // namespace
}  // namespace aud
