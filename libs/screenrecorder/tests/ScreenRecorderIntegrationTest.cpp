#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vpx/vp8cx.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Timer.h"
#include "rfb/ColorConverter.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelFormat.h"
#include "screenrecorder/ScreenRecorder.h"
#include "screenrecorder/WebmFile.h"

// Recordings of synthetic desktops, read back by mkvinfo, ffprobe and ffmpeg.
namespace {

using plattest::ScratchDir;

// Recorder settings for one test, back to their defaults afterwards.
class Settings {
 public:
  Settings(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      EXPECT_TRUE(plat::Configuration::global()->set(name, value, plat::kPriorityPreference))
          << name << "=" << value;
      names_.push_back(name);
    }
  }
  ~Settings() {
    for (const char* name : names_)
      plat::Configuration::global()->get(name)->unset(plat::kPriorityPreference);
  }

 private:
  std::vector<const char*> names_;
};

// A program's standard output; the test fails when it does not succeed.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " failed";
  return out;
}

// ffprobe's entries of one kind ("frame" or "packet"), each as its fields.
using Entry = std::map<std::string, std::string>;
std::vector<Entry> probe(const std::string& path, const char* kind, const char* fields) {
  std::vector<Entry> out;
  std::istringstream lines(run(std::string("ffprobe -v error -select_streams v:0 -show_") + kind +
                               "s -show_entries " + kind + "=" + fields +
                               " -of compact=p=0:nk=0 '" + path + "'"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    Entry e;
    std::istringstream parts(line);
    for (std::string kv; std::getline(parts, kv, '|');) {
      const size_t eq = kv.find('=');
      if (eq != std::string::npos) e[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    out.push_back(e);
  }
  return out;
}

std::vector<Entry> frames(const std::string& path) {
  return probe(path, "frame", "key_frame,pts,width,height");
}

// The decoded frames as planar 4:2:0 bytes, one for each in the file.
std::string decodeI420(const std::string& path) {
  return run("ffmpeg -v error -i '" + path +
             "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -");
}

// A desktop of the given size; `scene` picks the picture and `n` its step.
enum class Scene { Static, Scrolling, Moving, Light };
void paint(rfb::ManagedPixelBuffer& pb, Scene scene, int n) {
  int32_t stride = 0;
  auto* px = reinterpret_cast<uint32_t*>(pb.getPixelsRW(pb.getRect(), &stride));
  for (int32_t y = 0; y < pb.height(); y++) {
    for (int32_t x = 0; x < pb.width(); x++) {
      const int32_t sy = scene == Scene::Scrolling ? y + 8 * n : y;
      uint32_t v = sy % 40 < 20 ? 0x3050A0 : ((x / 9 + sy / 7) % 5 == 0 ? 0x202020 : 0xE8E8E0);
      if (scene == Scene::Moving && x >= 40 * n && x < 40 * n + 120 && y >= 30 && y < 150)
        v = 0xD04020;
      if (scene == Scene::Light) v = 0xF0F0F0 - uint32_t(((x * 3) ^ y) & 0x0F0F0F);
      px[y * stride + x] = v;
    }
  }
}

std::unique_ptr<rfb::ManagedPixelBuffer> desktop(int w, int h, Scene scene = Scene::Static,
                                                 int n = 0) {
  auto pb =
      std::make_unique<rfb::ManagedPixelBuffer>(rfb::PixelFormat::rgb888(), rfb::Rect(0, 0, w, h));
  paint(*pb, scene, n);
  return pb;
}

// A thread's timers on a clock of the test's.
struct Clocked {
  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};
  void advanceMs(int64_t ms) {
    clock.advanceMs(ms);
    timers.processTimers();
  }
};

// What mkvinfo reads of a recording: the codec, millisecond timestamps, the
// writing application, the cues, the size and the fixed track UID, named by
// the track and by the target of its tags.
void expectMkvInfo(const std::string& path, const char* codec, int width, int height) {
  // Verbose: without it mkvinfo stops at the first cluster, before the cues.
  const std::string info = run("mkvinfo -v '" + path + "'");
  EXPECT_NE(info.find(std::string("Codec ID: ") + codec + "\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Timestamp scale: 1000000\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Writing application: vpxenc\n"), std::string::npos) << info;
  EXPECT_NE(info.find("+ Cues"), std::string::npos) << info;
  EXPECT_NE(info.find("Pixel width: " + std::to_string(width) + "\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Pixel height: " + std::to_string(height) + "\n"), std::string::npos) << info;
  size_t uids = 0;
  for (size_t at = info.find("Track UID: "); at != std::string::npos;
       at = info.find("Track UID: ", at + 1)) {
    EXPECT_EQ(info.compare(at, 22, "Track UID: 3735928559\n"), 0) << info.substr(at, 40);
    uids++;
  }
  EXPECT_EQ(uids, 2u) << info;
}

void expectIncreasing(const std::vector<Entry>& entries) {
  for (size_t i = 1; i < entries.size(); i++)
    EXPECT_LT(std::stoll(entries[i - 1].at("pts")), std::stoll(entries[i].at("pts"))) << i;
}

// At the default settings (key frames every 5 frames here), a scrolling
// desktop is taken at 20 frames a second and written as VP9 that the tools
// read as the settings say.
TEST(ScreenRecorder, DefaultSettingsScrollingDesktop) {
  Settings settings{{"_SessionRecordKfi", "5"}};
  ScratchDir dir;
  Clocked t;
  const std::string path = dir / "scroll.webm";
  screenrecorder::ScreenRecorder rec;
  rec.startRecording(path.c_str());
  std::unique_ptr<rfb::ManagedPixelBuffer> pb;
  for (int n = 0; n < 60; n++) {
    // Only every fifth frame is taken: the others need no new picture.
    if (n % 5 == 0) pb = desktop(1367, 769, Scene::Scrolling, n / 5);
    ASSERT_TRUE(rec.recordFrame(*pb, false));
    t.advanceMs(10);
  }
  // One frame each 50 ms, the first at once.
  EXPECT_EQ(rec.framesRecorded(), 12);
  EXPECT_EQ(rec.framesSkipped(), 48);
  EXPECT_EQ(rec.recordedSize(), plat::Point(1366, 768));
  rec.stopRecording();
  EXPECT_STREQ(rec.filePath(), "");

  expectMkvInfo(path, "V_VP9", 1366, 768);

  const std::vector<Entry> f = frames(path);
  ASSERT_EQ(f.size(), 12u);
  for (size_t i = 0; i < f.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f[i].at("width"), "1366");
    EXPECT_EQ(f[i].at("height"), "768");
    EXPECT_EQ(f[i].at("key_frame"), i % 5 == 0 ? "1" : "0");
  }
  expectIncreasing(f);
  // 50 ms apart at the encoder's 30 frames a second: whole frame periods.
  EXPECT_EQ(f[0].at("pts"), "0");
  EXPECT_EQ(f[1].at("pts"), "33");
  EXPECT_EQ(f[2].at("pts"), "100");
}

// Without a frame-rate limit every frame is taken and no timer runs; with a
// key-frame interval of 1 every frame is a key frame. VP8 here.
TEST(ScreenRecorder, EveryFrameAndEveryKeyFrameInVp8) {
  Settings settings{{"_SessionRecordCodec", "vp8"},
                    {"SessionRecordEncodingFrameRate", "0"},
                    {"_SessionRecordKfi", "1"}};
  ScratchDir dir;
  Clocked t;
  const std::string path = dir / "moving.webm";
  screenrecorder::ScreenRecorder rec;
  rec.startRecording(path.c_str());
  for (int n = 0; n < 10; n++) {
    auto pb = desktop(640, 480, Scene::Moving, n);
    ASSERT_TRUE(rec.recordFrame(*pb, false));
    EXPECT_EQ(t.timers.nextWaitMs(), -1);
    t.advanceMs(40);
  }
  EXPECT_EQ(rec.framesRecorded(), 10);
  EXPECT_EQ(rec.framesSkipped(), 0);
  rec.stopRecording();

  expectMkvInfo(path, "V_VP8", 640, 480);
  const std::vector<Entry> f = frames(path);
  ASSERT_EQ(f.size(), 10u);
  for (const Entry& e : f) EXPECT_EQ(e.at("key_frame"), "1");
  expectIncreasing(f);
}

// A frame passed with force is taken inside the frame-rate limit.
TEST(ScreenRecorder, ForcedFramesPassTheLimit) {
  ScratchDir dir;
  Clocked t;
  screenrecorder::ScreenRecorder rec;
  rec.startRecording((dir / "static.webm").c_str());
  auto pb = desktop(320, 200);
  ASSERT_TRUE(rec.recordFrame(*pb, false));
  t.advanceMs(10);
  ASSERT_TRUE(rec.recordFrame(*pb, false));
  ASSERT_TRUE(rec.recordFrame(*pb, true));
  t.advanceMs(40);
  ASSERT_TRUE(rec.recordFrame(*pb, false));
  EXPECT_EQ(rec.framesRecorded(), 3);
  EXPECT_EQ(rec.framesSkipped(), 1);
  rec.stopRecording();
  EXPECT_EQ(frames(dir / "static.webm").size(), 3u);
  expectMkvInfo(dir / "static.webm", "V_VP9", 320, 200);
}

// The recorded size comes from the first frame: even, and scaled to a set
// width with the height in proportion; at least 2 and at most 8192 each
// way, shrunk in proportion when a side is longer.
TEST(ScreenRecorder, RecordedSizes) {
  struct Case {
    int w, h;
    const char* scaledWidth;
    plat::Point expected;
  };
  const Case cases[] = {
      {1366, 768, "0", {1366, 768}},
      {1367, 769, "0", {1366, 768}},      // even
      {1920, 1080, "1280", {1280, 720}},  // scaled
      {1001, 333, "999", {998, 332}},
      {1920, 2, "1280", {1280, 2}},  // a height of 1 at that width
      {3, 3, "1", {2, 2}},           // a width of 1
      {2, 60, "1920", {272, 8192}},  // 1920x57600 shrunk
      {9000, 100, "0", {8192, 90}},  // wider than the largest side
      {100, 9000, "0", {90, 8192}},  // higher
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + c.scaledWidth);
    Settings settings{{"_SessionRecordScaledWidth", c.scaledWidth}};
    ScratchDir dir;
    Clocked t;
    screenrecorder::ScreenRecorder rec;
    rec.startRecording((dir / "size.webm").c_str());
    auto pb = desktop(c.w, c.h);
    ASSERT_TRUE(rec.recordFrame(*pb, false));
    EXPECT_EQ(rec.recordedSize(), c.expected);
    rec.stopRecording();
    const std::vector<Entry> f = frames(dir / "size.webm");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].at("width"), std::to_string(c.expected.x));
    EXPECT_EQ(f[0].at("height"), std::to_string(c.expected.y));
  }
}

// Lossless VP9 decodes to exactly the converted source; a smaller desktop
// later in the file is scaled into the middle with black bars of 285 pixels.
TEST(ScreenRecorder, LosslessFramesAndLetterboxBars) {
  Settings settings{{"_SessionRecordLossless", "1"}, {"SessionRecordEncodingFrameRate", "0"}};
  ScratchDir dir;
  Clocked t;
  const std::string path = dir / "bars.webm";
  auto big = desktop(1920, 1080, Scene::Moving, 3);
  auto small = desktop(1280, 1024, Scene::Light);
  {
    screenrecorder::ScreenRecorder rec;
    rec.startRecording(path.c_str());
    ASSERT_TRUE(rec.recordFrame(*big, false));
    t.advanceMs(50);
    ASSERT_TRUE(rec.recordFrame(*small, false));
    EXPECT_EQ(rec.letterboxRect(), rfb::Rect(285, 0, 1635, 1080));
    rec.stopRecording();
  }
  const std::string yuv = decodeI420(path);
  const size_t ySize = 1920 * 1080, cSize = ySize / 4, frameSize = ySize + 2 * cSize;
  ASSERT_EQ(yuv.size(), 2 * frameSize);

  std::string expected(frameSize, '\0');
  rfb::ColorConverter converter(0);
  converter.setSize(plat::Point(1920, 1080));
  rfb::ColorConverter::Planes planes;
  planes.y = reinterpret_cast<uint8_t*>(expected.data());
  planes.yStride = 1920;
  planes.cb = planes.y + ySize;
  planes.cbStride = 960;
  planes.cr = planes.cb + cSize;
  planes.crStride = 960;
  converter.convert(*big, planes);
  EXPECT_TRUE(yuv.compare(0, frameSize, expected) == 0) << "the lossless frame differs";

  const auto* y = reinterpret_cast<const uint8_t*>(yuv.data() + frameSize);
  const auto* u = y + ySize;
  int barPixelsNotBlack = 0, edgePixelsBlack = 0;
  for (int row = 0; row < 1080; row++) {
    for (int x = 0; x < 285; x++) {
      barPixelsNotBlack += y[row * 1920 + x] != 0;
      barPixelsNotBlack += y[row * 1920 + 1635 + x] != 0;
    }
    edgePixelsBlack += y[row * 1920 + 285] == 0;
    edgePixelsBlack += y[row * 1920 + 1634] == 0;
  }
  EXPECT_EQ(barPixelsNotBlack, 0);
  EXPECT_EQ(edgePixelsBlack, 0);
  EXPECT_EQ(u[540 * 960 + 10], 128);
}

// The file says what the converter writes: BT.601's matrix over the full
// range, of sRGB pixels; VP9's frames say the matrix and the range too.
// ffmpeg, left to read them as they say, gives back the desktop's greys
// rather than stretched towards black and white.
TEST(ScreenRecorder, RecordingsSayTheirColoursAreFullRange) {
  const uint32_t greys[] = {0x101010, 0x404040, 0xC0C0C0, 0xF0F0F0};
  constexpr int kBand = 64, kHeight = 64, kWidth = 4 * kBand;
  auto pb = desktop(kWidth, kHeight);
  int32_t stride = 0;
  auto* px = reinterpret_cast<uint32_t*>(pb->getPixelsRW(pb->getRect(), &stride));
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) px[y * stride + x] = greys[x / kBand];
  for (const char* codec : {"vp9", "vp8"}) {
    SCOPED_TRACE(codec);
    Settings settings{{"_SessionRecordCodec", codec}};
    ScratchDir dir;
    Clocked t;
    const std::string path = dir / "greys.webm";
    {
      screenrecorder::ScreenRecorder rec;
      rec.startRecording(path.c_str());
      ASSERT_TRUE(rec.recordFrame(*pb, false));
      rec.stopRecording();
    }
    std::vector<Entry> stream =
        probe(path, "stream", "color_range,color_space,color_transfer,color_primaries");
    ASSERT_EQ(stream.size(), 1u);
    for (const auto& [field, value] : Entry{{"color_range", "pc"},
                                            {"color_space", "bt470bg"},
                                            {"color_transfer", "iec61966-2-1"},
                                            {"color_primaries", "bt709"}})
      EXPECT_EQ(stream[0][field], value) << field;
    // VP8's frames have no such field.
    if (std::strcmp(codec, "vp9") != 0) continue;
    const std::vector<Entry> f = probe(path, "frame", "color_range,color_space");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0], (Entry{{"color_range", "pc"}, {"color_space", "bt470bg"}}));
    const std::string rgb = run("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(rgb.size(), size_t(kWidth) * kHeight * 3);
    for (int band = 0; band < 4; band++) {
      const size_t at = (size_t(kHeight / 2) * kWidth + size_t(band * kBand + kBand / 2)) * 3;
      for (int c = 0; c < 3; c++)
        EXPECT_NEAR(uint8_t(rgb[at + size_t(c)]), greys[band] & 255, 3) << "band " << band;
    }
  }
}

// Frames of no width or height cannot be sized or scaled: they are passed
// over, logged once, and the recording goes on with the next real frame.
TEST(ScreenRecorder, EmptyFramesAreSkipped) {
  ScratchDir dir;
  Clocked t;
  plat::test::LogCapture logs("ScreenRecorder");
  const std::string path = dir / "empty.webm";
  screenrecorder::ScreenRecorder rec;
  rec.startRecording(path.c_str());
  auto none = desktop(0, 0);
  auto line = desktop(1, 600);
  auto flat = desktop(800, 0);
  EXPECT_TRUE(rec.recordFrame(*none, false));
  EXPECT_TRUE(rec.recordFrame(*line, true));
  EXPECT_TRUE(rec.recordFrame(*flat, false));
  EXPECT_EQ(::access(path.c_str(), F_OK), -1) << "a file for no frame";
  auto pb = desktop(800, 600);
  EXPECT_TRUE(rec.recordFrame(*pb, false));
  t.advanceMs(50);
  EXPECT_TRUE(rec.recordFrame(*flat, false));
  EXPECT_EQ(rec.framesRecorded(), 1);
  int logged = 0;
  for (const std::string& text : logs.textsFrom("ScreenRecorder"))
    logged += text.rfind("Skipping frames of size", 0) == 0;
  EXPECT_EQ(logged, 1);
  rec.stopRecording();
  EXPECT_EQ(frames(path).size(), 1u);
}

// A file stopped before its first frame was never made, and its end logs
// no statistics; the recorder takes the next file.
TEST(ScreenRecorder, StoppingWithoutFrames) {
  ScratchDir dir;
  Clocked t;
  plat::test::LogCapture logs("ScreenRecorder");
  screenrecorder::ScreenRecorder rec;
  rec.startRecording((dir / "none.webm").c_str());
  rec.stopRecording();
  EXPECT_EQ(::access((dir / "none.webm").c_str(), F_OK), -1);
  for (const std::string& text : logs.textsFrom("ScreenRecorder"))
    EXPECT_EQ(text.find("Frames recorded"), std::string::npos) << text;
  rec.startRecording((dir / "next.webm").c_str());
  auto pb = desktop(200, 100);
  ASSERT_TRUE(rec.recordFrame(*pb, false));
  rec.stopRecording();
  EXPECT_EQ(frames(dir / "next.webm").size(), 1u);
  // A second file from one recorder starts its own size.
  rec.startRecording((dir / "third.webm").c_str());
  auto other = desktop(300, 150);
  ASSERT_TRUE(rec.recordFrame(*other, false));
  EXPECT_EQ(rec.recordedSize(), plat::Point(300, 150));
  rec.stopRecording();
}

// Frames less than a millisecond apart are written a millisecond apart.
TEST(ScreenRecorder, FramesInOneMillisecondAreSpreadOut) {
  Settings settings{{"_SessionRecordEncoderFrameRate", "2000"},
                    {"SessionRecordEncodingFrameRate", "0"}};
  ScratchDir dir;
  Clocked t;
  const std::string path = dir / "fast.webm";
  screenrecorder::ScreenRecorder rec;
  rec.startRecording(path.c_str());
  for (int n = 0; n < 6; n++) {
    auto pb = desktop(160, 120, Scene::Moving, n);
    ASSERT_TRUE(rec.recordFrame(*pb, false));
    t.clock.advanceTicks(5000);  // half a millisecond
  }
  rec.stopRecording();
  const std::vector<Entry> p = probe(path, "packet", "pts");
  ASSERT_EQ(p.size(), 6u);
  for (size_t i = 0; i < p.size(); i++) EXPECT_EQ(p[i].at("pts"), std::to_string(i));
}

// A packet whose time lies before the previous one's is written 1 ms
// after it.
TEST(WebmFileTimestamps, EarlierPacketsFollowThePrevious) {
  ScratchDir dir;
  vpx_codec_enc_cfg_t cfg{};
  vpx_codec_enc_config_default(vpx_codec_vp9_cx(), &cfg, 0);
  cfg.g_w = 64;
  cfg.g_h = 48;
  cfg.g_timebase = {1, 30};
  cfg.g_lag_in_frames = 0;
  vpx_codec_ctx_t codec;
  ASSERT_EQ(vpx_codec_enc_init(&codec, vpx_codec_vp9_cx(), &cfg, 0), VPX_CODEC_OK);
  vpx_image_t* img = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, 64, 48, 1);
  std::memset(img->img_data, 100, 64 * 48 * 3 / 2);
  screenrecorder::WebmFile file(screenrecorder::CodecDescription::vp9());
  const std::string path = dir / "ts.webm";
  file.open(path.c_str(), cfg);
  const int64_t times[] = {10, 5, 5, 12};
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(vpx_codec_encode(&codec, img, i, 1, 0, VPX_DL_REALTIME), VPX_CODEC_OK);
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec, &iter)) {
      if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      vpx_codec_cx_pkt_t copy = *pkt;
      copy.data.frame.pts = times[i];
      file.writePacket(copy);
    }
  }
  file.close();
  vpx_img_free(img);
  vpx_codec_destroy(&codec);
  const std::vector<Entry> p = probe(path, "packet", "pts");
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].at("pts"), "333");
  EXPECT_EQ(p[1].at("pts"), "334");
  EXPECT_EQ(p[2].at("pts"), "335");
  EXPECT_EQ(p[3].at("pts"), "400");
}

}  // namespace
