// The capture's retry wrapper on fake timers and the agent's audio service
// on a real socket pair, with a source whose captures the tests drive.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "IoTestLoop.h"
#include "LogCapture.h"
#include "MsgIpcTestSupport.h"
#include "aud/AudioBlockQueue.h"
#include "aud/AudioCaptureRetryer.h"
#include "aud/AudioSourceServer.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace aud {
namespace {

AudioFormat floatStereo(uint32_t rate) {
  AudioFormat f;
  f.sampleRate = rate;
  f.setChannels(2);
  f.depth = 32;
  f.coding = AudioFormat::kFloat;
  return f;
}

// Declared ahead because FakeCapture keeps a pointer to its source; the bodies that look inside
// the source come after both classes.
class FakeSource;

// Reports its format when made, as a real capture does, and records pauses.
class FakeCapture : public AudioCapture {
 public:
  FakeCapture(FakeSource* source, AudioCaptureCallback* callback);
  ~FakeCapture() override;
  void pause(bool paused) override;

  FakeSource* source;
  AudioCaptureCallback* callback;
  std::vector<bool> pauses;
};

// Makes FakeCaptures and notes when and with which lengths it was asked. Tests steer it through
// failWith, pauseThrows and format, and reach the current capture through live.
class FakeSource : public AudioSource {
 public:
  std::unique_ptr<AudioCapture> createCapture(AudioCaptureCallback* cb, int bufferMs,
                                              int queueMs) override {
    // Noted before the throw, so starts counts failed attempts as well; the back-off test relies
    // on that.
    starts.push_back(clock ? clock->monotonicNow() / plat::kTicksPerMs : 0);
    lastBufferMs = bufferMs;
    lastQueueMs = queueMs;
    if (!failWith.empty()) throw plat::Exception(failWith.c_str());
    return std::make_unique<FakeCapture>(this, cb);
  }

  // Without a clock the start times are all 0.
  const plattest::FakeClock* clock = nullptr;
  std::string failWith;
  bool pauseThrows = false;
  AudioFormat format = floatStereo(44100);
  std::vector<int64_t> starts;  // ms on the fake clock
  int lastBufferMs = 0;
  int lastQueueMs = 0;
  // Not owned: the capture sets it when made and clears it when destroyed, so a null here means
  // the owner has let the capture go.
  FakeCapture* live = nullptr;
};

FakeCapture::FakeCapture(FakeSource* s, AudioCaptureCallback* cb) : source(s), callback(cb) {
  s->live = this;
  // The format arrives while createCapture() is still running, before the caller holds the new
  // capture.
  cb->format(s->format);
}

FakeCapture::~FakeCapture() {
  // The check keeps the pointer when a newer capture has already taken the old one's place.
  if (source->live == this) source->live = nullptr;
}

void FakeCapture::pause(bool paused) {
  // Thrown before the state is recorded, so a refused call leaves no entry in pauses.
  if (source->pauseThrows) throw plat::Exception("device gone");
  pauses.push_back(paused);
}

// Keeps the frame count and timestamp of a block, not its samples, so tests can hand over any
// pointer of the right size.
struct Recorder : AudioCaptureCallback {
  void format(const AudioFormat& f) override { formats.push_back(f); }
  void captured(const void*, int frames, uint64_t timestamp) override {
    blocks.push_back({frames, timestamp});
  }
  std::vector<AudioFormat> formats;
  std::vector<std::pair<int, uint64_t>> blocks;
};

// Runs an AudioCaptureRetryer on a clock that moves when a test calls at(), so waits of minutes
// take no real time.
class Retryer : public ::testing::Test {
 protected:
  void SetUp() override { source.clock = &clock; }
  // The retryer goes first, while the source, recorder and timers it was working with still exist.
  void TearDown() override { retryer.reset(); }

  void make() {
    retryer = std::make_unique<AudioCaptureRetryer>(&source, &rec, 10, 200, "Remote capture");
  }
  // Moves the fake clock to the time (ms) and runs what is due.
  void at(int64_t ms) {
    // The argument is a point in time, not a step: at(200000) with the clock at 150000 moves it by
    // 50000. Times must not lie in the past.
    clock.advanceMs(ms - clock.monotonicNow() / plat::kTicksPerMs);
    timers.processTimers();
  }
  int64_t now() const { return clock.monotonicNow() / plat::kTicksPerMs; }
  std::vector<std::string> startFailures() const {
    std::vector<std::string> out;
    // The log also holds other lines of the same logger, so the start failures are picked by their
    // prefix.
    for (const std::string& t : log.textsFrom("AudioCaptureRetryer"))
      if (t.rfind("Failed to start", 0) == 0) out.push_back(t);
    return out;
  }

  // The order of these members matters: timers is given the clock, and the retryer uses the source
  // and the recorder, so each is declared after what it needs and destroyed before it.
  io::FdSelectManager loop{true};
  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};
  plat::test::LogCapture log{"AudioCaptureRetryer", 1000};
  FakeSource source;
  Recorder rec;
  std::unique_ptr<AudioCaptureRetryer> retryer;
};

TEST_F(Retryer, ANewCaptureReportsItsFormatAndWaitsPausedForTheOwner) {
  make();
  ASSERT_EQ(source.starts.size(), 1u);
  ASSERT_EQ(rec.formats.size(), 1u);
  EXPECT_EQ(rec.formats[0], source.format);
  ASSERT_TRUE(source.live);
  EXPECT_TRUE(source.live->pauses.empty()) << "a capture starts paused: nothing to tell it";
  EXPECT_TRUE(retryer->paused());
  retryer->pause(false);
  retryer->pause(false);
  EXPECT_EQ(source.live->pauses, std::vector<bool>{false}) << "an unchanged state is not passed";
  // Goes in through the callback the retryer gave the source and must come out at the recorder
  // unchanged. The eight characters are one frame of two 32-bit samples.
  source.live->callback->captured("xxxxxxxx", 1, 7);
  ASSERT_EQ(rec.blocks.size(), 1u);
  EXPECT_EQ(rec.blocks[0], (std::pair<int, uint64_t>{1, 7}));
}

TEST_F(Retryer, AStartThatFailsGivesTheDefaultFormatAndBacksOffOnceResumed) {
  source.failWith = "Unknown audio device 'nosuch'";
  make();
  ASSERT_EQ(rec.formats.size(), 1u);
  EXPECT_EQ(rec.formats[0], AudioFormat::stereo48k()) << "48000 Hz, 2 channels, 16-bit";
  // Far beyond the longest wait of 64 s, so a restart scheduled while paused would show up here.
  at(200000);
  EXPECT_EQ(source.starts.size(), 1u) << "paused: no restart is scheduled";

  retryer->pause(false);
  const int64_t resumed = now();
  // 500 after the resume, then each wait twice the last, up to 64 s.
  const std::vector<int64_t> waits = {500, 1000, 2000, 4000, 8000, 16000, 32000, 64000, 64000};
  // A wait runs from the previous attempt, not from the resume: restarts fall 500, 1500, 3500 ms
  // after it, and so on.
  int64_t last = resumed;
  for (size_t i = 0; i < waits.size(); i++) {
    // One millisecond early nothing may have happened. The counts are one ahead of i because
    // make() has already tried once: before restart 1 there is one start, after it two.
    at(last + waits[i] - 1);
    EXPECT_EQ(source.starts.size(), i + 1) << "too early, restart " << i + 1;
    at(last + waits[i]);
    ASSERT_EQ(source.starts.size(), i + 2) << "restart " << i + 1 << " after " << waits[i];
    last = now();
  }
  EXPECT_EQ(startFailures(),
            std::vector<std::string>{"Failed to start capture: Unknown audio device 'nosuch'"})
      << "the same failure is logged once";

  source.failWith = "another failure";
  // One more restart is due at this moment and fails with the new text, which makes the second log
  // line.
  at(last + 64000);
  EXPECT_EQ(startFailures().size(), 2u) << "a new failure is logged";
  retryer->pause(true);
  const size_t before = source.starts.size();
  // The failed attempt above had a restart pending within 64 s; 200 s later it would have run if
  // the pause had left it in place.
  at(now() + 200000);
  EXPECT_EQ(source.starts.size(), before) << "pausing cancels the restart";
}

// A capture that fails, a source that changes and a device that will not
// resume: each loses the capture, and a new one comes 500 ms later unless
// paused, reporting its format and paused again until the owner resumes.
TEST_F(Retryer, ALostCaptureComesBackAfter500MsPausedUntilResumed) {
  struct Case {
    const char* what;
    bool paused;
    int lose;  // 0 failed, 1 source changed, 2 pause throws
  };
  const Case cases[] = {
      {"failed while running", false, 0},         {"failed while paused", true, 0},
      {"source changed while running", false, 1}, {"source changed while paused", true, 1},
      {"resume refused by the device", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSource src;
    src.clock = &clock;
    Recorder r;
    auto rt = std::make_unique<AudioCaptureRetryer>(&src, &r, 10, 200, "Remote capture");
    ASSERT_TRUE(src.live);
    // In the third kind of loss the resume itself is what fails, so it must not be done here.
    if (!c.paused && c.lose != 2) rt->pause(false);
    if (c.lose == 0) {
      src.live->callback->failed();
      EXPECT_TRUE(src.live) << "not destroyed inside its own call";
      // Moves the clock by nothing but runs the timers that are due: the failed capture is dropped
      // there, after its own call has returned.
      at(now());
    } else if (c.lose == 1) {
      src.notifyChanged();
      // This loss comes through the loop rather than a timer, so the loop has to be turned until
      // the capture is gone.
      ASSERT_TRUE(io::test::runUntil(loop, [&] { return !src.live; }))
          << "waited for the kick to drop the capture";
    } else {
      src.pauseThrows = true;
      rt->pause(false);
      // Cleared again so that the replacement capture accepts its resume at the end of the case.
      src.pauseThrows = false;
    }
    EXPECT_FALSE(src.live);
    EXPECT_FALSE(rt->capturing());
    if (c.paused) {
      // Long enough for any back-off step to pass; the 500 ms start counting at the resume that
      // follows.
      at(now() + 100000);
      EXPECT_EQ(src.starts.size(), 1u) << "nothing restarts while paused";
      rt->pause(false);
    }
    // The moment of the loss if the capture was running, or of the resume if it was paused: the
    // clock has not moved since either.
    const int64_t from = now();
    at(from + 499);
    EXPECT_EQ(src.starts.size(), 1u);
    at(from + 500);
    ASSERT_EQ(src.starts.size(), 2u);
    ASSERT_TRUE(src.live);
    EXPECT_EQ(r.formats.size(), 2u) << "the new capture's format is passed on";
    EXPECT_TRUE(rt->paused()) << "and it waits for the owner";
    EXPECT_TRUE(src.live->pauses.empty());
    rt->pause(false);
    EXPECT_EQ(src.live->pauses, std::vector<bool>{false});
  }
}

// ---- the capture thread's queue ----

TEST(AudioBlockQueue, PiecesAreCheckedQueuedInOrderAndTheOldestGoesPastTheLimit) {
  const AudioFormat f = floatStereo(48000);
  // Room for three blocks of 10 frames; pieces of at most 20 frames.
  AudioBlockQueue q(f, 3 * 20, 20 * 8);
  // 20 floats are 10 stereo frames, a third of the queue's limit of 60 samples.
  auto block = [](float v) { return std::vector<float>(20, v); };
  struct Case {
    const char* what;
    size_t bytes;
    bool silent;
    AudioBlockQueue::Push want;
  };
  // A frame is 8 bytes: 76 bytes end in the middle of one, and 168 bytes are over the limit of 160
  // for a piece.
  const Case cases[] = {
      {"not whole frames", 10 * 8 - 4, false, AudioBlockQueue::kRefused},
      {"larger than a piece may be", 21 * 8, false, AudioBlockQueue::kRefused},
      {"silence", 10 * 8, true, AudioBlockQueue::kSilent},
      {"sound", 10 * 8, false, AudioBlockQueue::kQueued},
  };
  // 42 floats are 168 bytes, the longest length in the table, so no push is given a length beyond
  // its buffer.
  std::vector<float> big(2 * 21, 0.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> b = c.silent ? std::vector<float>(42, 0.0f) : big;
    EXPECT_EQ(q.push(b.data(), c.bytes, 0), c.want);
  }
  EXPECT_EQ(q.push(nullptr, 10 * 8, 0), AudioBlockQueue::kSilent) << "a hole in the stream";
  Recorder rec;
  EXPECT_EQ(q.deliver(&rec), "");
  // Just the "sound" case left a block; the refused and silent pieces took no room.
  ASSERT_EQ(rec.blocks.size(), 1u);

  rec = Recorder();
  // Five blocks are 100 samples against a limit of 60. The fourth and fifth push out the blocks
  // stamped 10 and 20 and still report kQueued, leaving 30, 40 and 50.
  for (int i = 1; i <= 5; i++) {
    std::vector<float> b = block(0.1f * float(i));
    EXPECT_EQ(q.push(b.data(), b.size() * 4, uint64_t(i) * 10), AudioBlockQueue::kQueued);
  }
  EXPECT_EQ(q.queuedSamples(), 60u);
  EXPECT_EQ(q.deliver(&rec), "");
  ASSERT_EQ(rec.blocks.size(), 3u) << "the loop fell behind: the two oldest went";
  EXPECT_EQ(rec.blocks[0], (std::pair<int, uint64_t>{10, 30}));
  EXPECT_EQ(rec.blocks[2], (std::pair<int, uint64_t>{10, 50}));

  rec = Recorder();
  std::vector<float> b = block(0.3f);
  q.push(b.data(), b.size() * 4, 60);
  // The first error is kept and a later one is turned away until deliver() has handed it out.
  EXPECT_TRUE(q.setError("first"));
  EXPECT_FALSE(q.setError("second"));
  EXPECT_EQ(q.deliver(&rec), "first");
  EXPECT_TRUE(rec.blocks.empty()) << "blocks taken with an error are dropped";
  EXPECT_EQ(q.deliver(&rec), "") << "the error is taken once";
}

// ---- the service on the link ----

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The request that turns capture on: a byte 1, then both lengths in ms as big-endian 32-bit
// numbers, 9 bytes in all. Turning it off takes the single byte 0.
std::string captureOn(uint32_t bufferMs, uint32_t queueMs) {
  return std::string(1, '\1') + be32(bufferMs) + be32(queueMs);
}

struct Received {
  std::string name;
  std::string payload;
};

// Puts the service on one end of a socket pair while the test plays the server on the other,
// writing framed messages and parsing the replies from raw bytes.
class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    source.clock = &clock;
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The agent works on fds[0]; the test keeps fds[1] and closes it in TearDown().
    agent.ioAccept(new io::FdIo(fds[0], true));
    service = std::make_unique<AudioSourceServer>(&agent, &source);
  }
  void TearDown() override {
    // Ends the service before the link and the source it was given.
    service.reset();
    // A test that closes its end itself sets it to -1, so that it is not closed twice.
    if (fds[1] >= 0) ::close(fds[1]);
  }

  void write(const std::string& bytes) {
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    // The bytes are there already: no turn needs to wait.
    for (int i = 0; i < 3; i++) loop.runOnce(0);
  }
  void send(const std::string& name, const std::string& payload) {
    write(io::test::frameMessage(name, payload, 4096));
  }
  // The messages the agent wrote so far, parsed by hand.
  std::vector<Received> received() {
    io::test::runTurns(loop);
    std::string more;
    char buf[65536];
    for (;;) {
      ssize_t n = ::recv(fds[1], buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      more.append(buf, size_t(n));
    }
    // Bytes are kept across calls and parsed from the start again, so the result holds all
    // messages since wire_ was last cleared, not just the new ones.
    wire_ += more;
    std::vector<Received> out;
    std::string body;
    size_t pos = 0;
    while (pos + 2 <= wire_.size()) {
      // A frame starts with two bytes: the top bit marks the last frame of a message and the other
      // 15 give the length. 0x81 0x05 is a last frame of 261 bytes.
      size_t n = (uint8_t(wire_[pos]) & 0x7f) << 8 | uint8_t(wire_[pos + 1]);
      bool last = uint8_t(wire_[pos]) & 0x80;
      // A frame that is not all there yet waits in wire_ for the next call.
      if (pos + 2 + n > wire_.size()) break;
      body.append(wire_, pos + 2, n);
      pos += 2 + n;
      if (last) {
        // A whole message is a length byte, the name of that length, and the payload as the rest.
        // Frames without the last bit have been joined in body up to here.
        size_t len = uint8_t(body[0]);
        out.push_back({body.substr(1, len), body.substr(1 + len)});
        body.clear();
      }
    }
    return out;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const Received& r : received()) out.push_back(r.name);
    return out;
  }

  io::FdSelectManager loop{true};
  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};
  FakeSource source;
  int fds[2] = {-1, -1};
  io::MsgIpc agent{nullptr, "Server", false};
  std::unique_ptr<AudioSourceServer> service;
  std::string wire_;
};

TEST_F(Service, CaptureIsAskedForOnceResumedAndStopped) {
  send("audioCapturePause", std::string(1, '\0'));
  EXPECT_FALSE(service->retryer()) << "a pause without a capture is ignored";
  EXPECT_TRUE(source.starts.empty());

  send("audioCapture", captureOn(10, 200));
  ASSERT_TRUE(service->retryer());
  EXPECT_EQ(source.lastBufferMs, 10);
  EXPECT_EQ(source.lastQueueMs, 200);
  std::vector<Received> got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "audioCaptureFormat");
  // u32 rate, u8 channels, their positions, u8 bits, u8 coding
  EXPECT_EQ(got[0].payload, be32(44100) + std::string("\2\1\5\x20\2", 5));

  AudioCaptureRetryer* first = service->retryer();
  // Other lengths than the first time, so a capture that was made anew would also show in starts.
  send("audioCapture", captureOn(20, 400));
  EXPECT_EQ(service->retryer(), first) << "a second request changes nothing";
  EXPECT_EQ(source.starts.size(), 1u);

  // The byte is the paused state: 0 resumes, 1 pauses.
  send("audioCapturePause", std::string(1, '\0'));
  ASSERT_TRUE(source.live);
  EXPECT_EQ(source.live->pauses, std::vector<bool>{false});
  send("audioCapturePause", std::string(1, '\1'));
  EXPECT_EQ(source.live->pauses, (std::vector<bool>{false, true}));

  send("audioCapture", std::string(1, '\0'));
  EXPECT_FALSE(service->retryer());
  EXPECT_FALSE(source.live) << "capture stopped";
}

TEST_F(Service, SilenceSendsNothingAndSoundGoesOutWithItsTimestamp) {
  send("audioCapture", captureOn(10, 200));
  // Reads off the format message, which is then cleared so that it does not count among the
  // messages below.
  received();
  wire_.clear();
  ASSERT_TRUE(source.live);
  std::vector<float> block(2 * 480, 0.0f);
  source.live->callback->captured(block.data(), 480, 0);
  EXPECT_TRUE(names().empty()) << "a silent block";
  // One sample that is not zero makes the block sound, and it is sent whole, zeros included.
  block[7] = 0.25f;
  source.live->callback->captured(block.data(), 480, 480);
  std::vector<Received> got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "audioCaptured");
  // A 32-bit frame count, a 64-bit timestamp and 960 floats: 3852 bytes. The timestamp goes high
  // word first, hence be32(0) before be32(480).
  ASSERT_EQ(got[0].payload.size(), 4u + 8u + block.size() * 4);
  EXPECT_EQ(got[0].payload.substr(0, 12), be32(480) + be32(0) + be32(480));
  EXPECT_EQ(std::memcmp(got[0].payload.data() + 12, block.data(), block.size() * 4), 0);

  service->failed();
  EXPECT_EQ(names().back(), "audioCaptureFail");
}

TEST_F(Service, LengthsOutsideTheLimitsAreBroughtWithinThem) {
  send("audioCapture", captureOn(0xffffffffu, 0));
  EXPECT_EQ(source.lastBufferMs, int(AudioSourceServer::kMaxBufferMs));
  // A queue asked for as 0 ms comes out as long as the buffer.
  EXPECT_EQ(source.lastQueueMs, int(AudioSourceServer::kMaxBufferMs));
  // Capture has to stop first, because a second request while it runs is ignored.
  send("audioCapture", std::string(1, '\0'));
  send("audioCapture", captureOn(0, 0xffffffffu));
  EXPECT_EQ(source.lastBufferMs, 1);
  EXPECT_EQ(source.lastQueueMs, int(AudioSourceServer::kMaxQueueMs));
}

TEST_F(Service, TheServerGoingAwayStopsCapture) {
  send("audioCapture", captureOn(10, 200));
  ASSERT_TRUE(source.live);
  ::close(fds[1]);
  // Tells TearDown() that this end is closed already.
  fds[1] = -1;
  EXPECT_TRUE(io::test::runUntil(loop, [&] { return !source.live; }))
      << "waited for the closed link to stop the capture";
  EXPECT_FALSE(service->retryer());
}

// Each message arrives in two writes, split after every byte of its wire form.
TEST_F(Service, MessagesSplitAtEveryByteAreReadWhole) {
  const std::string start = io::test::frameMessage("audioCapture", captureOn(10, 200), 4096);
  const std::string resume =
      io::test::frameMessage("audioCapturePause", std::string(1, '\0'), 4096);
  const std::string stop = io::test::frameMessage("audioCapture", std::string(1, '\0'), 4096);
  for (const std::string* msg : {&start, &resume, &stop}) {
    for (size_t cut = 1; cut < msg->size(); cut++) {
      SCOPED_TRACE(testing::Message() << "message " << (msg - &start) << " cut at " << cut);
      // A resume or a stop needs a running capture to act on, so one is started whole before the
      // message is split.
      if (msg != &start) {
        write(start);
        ASSERT_TRUE(source.live);
      }
      // starts grows through all the rounds, so the check is against the count just before the
      // message.
      const size_t startsBefore = source.starts.size();
      write(msg->substr(0, cut));
      if (msg == &start) EXPECT_EQ(source.starts.size(), startsBefore) << "nothing before the end";
      write(msg->substr(cut));
      if (msg == &start) {
        EXPECT_EQ(source.starts.size(), startsBefore + 1);
        EXPECT_EQ(source.lastBufferMs, 10);
        EXPECT_EQ(source.lastQueueMs, 200);
      } else if (msg == &resume) {
        ASSERT_TRUE(source.live);
        // The capture is new in this round, so exactly one resume must have reached it.
        EXPECT_EQ(source.live->pauses, std::vector<bool>{false});
      } else {
        EXPECT_FALSE(source.live);
      }
      // Leaves no capture behind for the next cut; after a split stop it has nothing left to do.
      write(stop);
      EXPECT_FALSE(service->retryer());
    }
  }
}

}  // namespace
}  // namespace aud
