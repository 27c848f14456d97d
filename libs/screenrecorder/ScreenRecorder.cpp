#include "screenrecorder/ScreenRecorder.h"

extern "C" {
#include <libavformat/version.h>
}
#include <vpx/vp8cx.h>
#include <vpx/vpx_codec.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "qvutil/Scaler.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelBuffer.h"
#include "screenrecorder/ScreenRecorderStrings.h"

namespace screenrecorder {

namespace {

plat::LogSrc vlog("ScreenRecorder");

// The descriptions are catalogue texts, so the catalogue comes first.
RegisterStrings gRegister;

using plat::LocDesc;

plat::IntParameter gKfi("_SessionRecordKfi", LocDesc("screenrecorder_param_kfi"), 30, true, nullptr,
                        1, INT32_MAX);
plat::IntParameter gEncoderFrameRate("_SessionRecordEncoderFrameRate",
                                     LocDesc("screenrecorder_param_encoder_frame_rate"), 30, true,
                                     nullptr, 1, INT32_MAX);
plat::IntParameter gTargetBitRate("_SessionRecordEncodingTargetBitRate",
                                  LocDesc("screenrecorder_param_target_bitrate"), 200, true,
                                  nullptr, 1, INT32_MAX);
const char* const kCodecs[] = {"vp9", "vp8", nullptr};
plat::EnumParameter gCodec("_SessionRecordCodec", LocDesc("screenrecorder_param_codec"), "vp9",
                           kCodecs, true);
const char* const kAligns[] = {"1", "2", "4", "8", "16", "32", "64", nullptr};
plat::EnumParameter gImageAlign("_SessionRecordImageAlign",
                                LocDesc("screenrecorder_param_image_align"), "4", kAligns, true);
plat::BoolParameter gLossless("_SessionRecordLossless", LocDesc("screenrecorder_param_lossless"),
                              false, true);
plat::IntParameter gImageQuality("_SessionRecordImageQuality",
                                 LocDesc("screenrecorder_param_quality"), 50, true, nullptr, 0, 63);
plat::IntParameter gEncodeSpeed("SessionRecordEncodeSpeed",
                                LocDesc("screenrecorder_param_encode_speed"), 5, false, nullptr, 0,
                                9);
const char* const kDeadlines[] = {"Good quality", "Best quality", "Real time", nullptr};
plat::EnumParameter gDeadline("_SessionRecordEncodingDeadline",
                              LocDesc("screenrecorder_param_deadline"), "Real time", kDeadlines,
                              true);
plat::IntParameter gEncodingFrameRate("SessionRecordEncodingFrameRate",
                                      LocDesc("screenrecorder_param_encoding_frame_rate"), 20,
                                      false, nullptr, 0, 30);
plat::IntParameter gScaledWidth("_SessionRecordScaledWidth",
                                LocDesc("screenrecorder_param_scaled_width"), 0, true, nullptr, 0,
                                1920);

// By the position of the value in kDeadlines.
unsigned long deadline() {
  switch (gDeadline.getInt()) {
    case 0:
      return VPX_DL_GOOD_QUALITY;
    case 1:
      return VPX_DL_BEST_QUALITY;
    default:
      return VPX_DL_REALTIME;
  }
}

// The largest side of a recorded frame: 8K's width fits, well inside
// libvpx's own limit (16383 for VP8), and it bounds what a desktop's size
// makes the recorder and the encoder allocate.
constexpr int64_t kMaxRecordedSide = 8192;

double ticksToMs(int64_t ticks) { return double(ticks) / double(plat::kTicksPerMs); }
double ticksToS(int64_t ticks) { return double(ticks) / double(plat::kTicksPerSecond); }

}  // namespace

ScreenRecorder::ScreenRecorder()
    : codecDesc_(std::strcmp(gCodec.getValueStr().c_str(), "vp8") == 0 ? CodecDescription::vp8()
                                                                       : CodecDescription::vp9()),
      outputFile_(codecDesc_) {
  vlog.info("Using libvpx version %s, libavformat %s", vpx_codec_version_str(), LIBAVFORMAT_IDENT);
  vlog.info("Using the %s encoder", gCodec.getValueStr().c_str());
  const vpx_codec_err_t err = vpx_codec_enc_config_default(codecDesc_.iface, &cfg_, 0);
  if (err != VPX_CODEC_OK) {
    vlog.error("Failed to get default codec config (%d)", int(err));
    throw plat::Exception("Failed to get default codec config");
  }
  cfg_.g_timebase.num = 1;
  cfg_.g_timebase.den = gEncoderFrameRate;
  cfg_.g_profile = 0;
  cfg_.rc_target_bitrate = unsigned(int(gTargetBitRate));
  cfg_.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
}

ScreenRecorder::~ScreenRecorder() {
  frameRateTimer_.cancel();
  letterbox_.reset();
  try {
    outputFile_.close();
  } catch (plat::Exception& e) {
    vlog.error("%s", e.msg());
  }
  if (codec_) vpx_codec_destroy(codec_.get());
  if (image_) vpx_img_free(image_);
}

int64_t ScreenRecorder::now() const {
  // The thread's timer manager may run on a clock of its own (tests).
  plat::TimerManager* timers = plat::TimerManager::currentOrNull();
  return timers ? timers->monotonicNow() : plat::monotonicNow();
}

void ScreenRecorder::startRecording(const char* path) {
  vlog.info("Start recording to file: '%s'", path);
  PLAT_ASSERT_THROWF(filePath_.c_str()[0] == 0, "webm file %s in use", filePath_.c_str());
  filePath_ = plat::String(path);
  skip_ = false;
  lastSourceSize_ = plat::Point();
  framesSkipped_ = 0;
  emptyFrameLogged_ = false;
  conversionTime_ = encodingTime_ = writingTime_ = 0;
  packetsWritten_ = 0;
}

bool ScreenRecorder::initEncoder(int32_t width, int32_t height) {
  int64_t w = width, h = height;
  if (gScaledWidth != 0) {
    w = gScaledWidth;
    h = int64_t(height) * gScaledWidth / width;
  }
  // A desktop of any shape: shrunk in proportion to the largest side we
  // record (the frames are then letterboxed into it), and never so thin
  // that a side aligns to nothing, which the encoder refuses.
  if (w > kMaxRecordedSide || h > kMaxRecordedSide) {
    if (w >= h) {
      h = h * kMaxRecordedSide / w;
      w = kMaxRecordedSide;
    } else {
      w = w * kMaxRecordedSide / h;
      h = kMaxRecordedSide;
    }
  }
  // One of the converter's 2x2 blocks at least.
  recordedSize_ = converter_.alignSize(
      plat::Point(int32_t(std::max<int64_t>(w, 2)), int32_t(std::max<int64_t>(h, 2))));
  cfg_.g_w = unsigned(recordedSize_.x);
  cfg_.g_h = unsigned(recordedSize_.y);
  vlog.debug("Record frames with size: %d x %d", recordedSize_.x, recordedSize_.y);

  PLAT_ASSERT_THROW(filePath_.c_str()[0] != 0);
  PLAT_ASSERT_THROWF(!outputFile_.isOpen(), "webm file %s already open", filePath_.c_str());
  outputFile_.open(filePath_.c_str(), cfg_);

  const int align = std::atoi(gImageAlign.getValueStr().c_str());
  vlog.debug("Using align=%d", align);
  const bool lossless = codecDesc_.fourcc == CodecDescription::kVp9Fourcc && gLossless;
  vlog.debug("init: %s, %s, cq_level=%d, cpu_used=%d", codecDesc_.name,
             lossless ? "lossless" : "lossy", int(gImageQuality), int(gEncodeSpeed));

  if (codec_) vpx_codec_destroy(codec_.get());
  codec_ = std::make_unique<vpx_codec_ctx_t>();
  if (vpx_codec_enc_init(codec_.get(), codecDesc_.iface, &cfg_, 0) != VPX_CODEC_OK) {
    vlog.error("Failed to initialize codec encoder");
    codec_.reset();
    return false;
  }
  vpx_codec_err_t err;
  if (lossless && (err = vpx_codec_control(codec_.get(), VP9E_SET_LOSSLESS, 1)) != VPX_CODEC_OK) {
    vlog.error("Error %d setting lossless", int(err));
    return false;
  }
  // VP9's frames say how their samples stand for colours, as the file does:
  // the converter's BT.601 matrix over the full range. VP8 has no such field.
  if (codecDesc_.fourcc == CodecDescription::kVp9Fourcc &&
      ((err = vpx_codec_control(codec_.get(), VP9E_SET_COLOR_SPACE, int(VPX_CS_BT_601))) !=
           VPX_CODEC_OK ||
       (err = vpx_codec_control(codec_.get(), VP9E_SET_COLOR_RANGE, int(VPX_CR_FULL_RANGE))) !=
           VPX_CODEC_OK)) {
    vlog.error("Error %d setting the colour space", int(err));
    return false;
  }
  if ((err = vpx_codec_control(codec_.get(), VP8E_SET_CQ_LEVEL, int(gImageQuality))) !=
      VPX_CODEC_OK) {
    vlog.error("Error %d setting CQ level %d", int(err), int(gImageQuality));
    return false;
  }
  if ((err = vpx_codec_control(codec_.get(), VP8E_SET_CPUUSED, int(gEncodeSpeed))) !=
      VPX_CODEC_OK) {
    vlog.error("Failed %d setting Cpu Used to %d", int(err), int(gEncodeSpeed));
    return false;
  }

  if (image_) vpx_img_free(image_);
  image_ = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, cfg_.g_w, cfg_.g_h, unsigned(align));
  if (!image_) {
    vlog.error("Failed to allocate the frame image");
    return false;
  }
  startTime_ = now();
  if (gEncodingFrameRate >= 1) frameRateTimer_.start(1000 / gEncodingFrameRate);
  return true;
}

bool ScreenRecorder::recordFrame(const rfb::PixelBuffer& source, bool force) {
  const plat::Point sourceSize = converter_.alignSize(plat::Point(source.width(), source.height()));
  // Nothing to scale from, and no size to record at.
  if (sourceSize.x == 0 || sourceSize.y == 0) {
    if (!emptyFrameLogged_) {
      vlog.info("Skipping frames of size %d x %d", source.width(), source.height());
      emptyFrameLogged_ = true;
    }
    framesSkipped_++;
    return true;
  }
  if (framesRecorded_ == 0 && !outputFile_.isOpen()) {
    if (!initEncoder(source.width(), source.height())) return false;
  }
  if (!codec_ || !image_) return false;
  if (skip_ && !force) {
    framesSkipped_++;
    return true;
  }

  const rfb::PixelBuffer* frame = &source;
  if (sourceSize != recordedSize_) {
    fitFrame(source, sourceSize);
    frame = letterbox_.get();
  }
  lastSourceSize_ = sourceSize;

  const int64_t t0 = plat::monotonicNow();
  converter_.setSize(recordedSize_);
  rfb::ColorConverter::Planes planes;
  planes.y = image_->planes[VPX_PLANE_Y];
  planes.yStride = image_->stride[VPX_PLANE_Y];
  planes.cb = image_->planes[VPX_PLANE_U];
  planes.cbStride = image_->stride[VPX_PLANE_U];
  planes.cr = image_->planes[VPX_PLANE_V];
  planes.crStride = image_->stride[VPX_PLANE_V];
  converter_.convert(*frame, planes);
  conversionTime_ += plat::monotonicNow() - t0;

  encodeAndWrite();
  if (gEncodingFrameRate != 0) skip_ = true;
  return true;
}

// Scales the frame into the middle of a black frame of the recorded size,
// keeping its proportions.
void ScreenRecorder::fitFrame(const rfb::PixelBuffer& source, plat::Point sourceSize) {
  const int64_t ws = sourceSize.x, hs = sourceSize.y;
  const int64_t wr = recordedSize_.x, hr = recordedSize_.y;
  if (sourceSize != lastSourceSize_ || !letterbox_ || !letterbox_->getPf().equal(source.getPf())) {
    vlog.debug("New frame size %d x %d", sourceSize.x, sourceSize.y);
    letterbox_ = std::make_unique<rfb::ManagedPixelBuffer>(
        source.getPf(), rfb::Rect(0, 0, recordedSize_.x, recordedSize_.y), source.getColourMap());
    letterbox_->fillRect(letterbox_->getRect(), 0);
    int64_t w = (hr * ws + hs / 2) / hs, h = hr;
    if (w >= wr) {
      w = wr;
      h = (wr * hs + ws / 2) / ws;
    }
    const int32_t left = int32_t((wr - w) / 2), top = int32_t((hr - h) / 2);
    letterboxRect_ = rfb::Rect(left, top, left + int32_t(w), top + int32_t(h));
    if (!scaler_) scaler_ = std::make_unique<qvutil::Scaler>();
  }
  // The source buffer may be another object each time.
  scaler_->setSource(&source, true);
  scaler_->setDstSize(letterboxRect_.size());
  scaler_->chooseKernel();
  int32_t stride = 0;
  uint8_t* dst = letterbox_->getPixelsRW(letterboxRect_, &stride);
  scaler_->getImage(dst, rfb::Rect(plat::Point(), letterboxRect_.size()), stride);
}

void ScreenRecorder::encodeAndWrite() {
  const bool keyFrame = framesRecorded_ % gKfi == 0;
  try {
    encodeFrame(image_, framesRecorded_, keyFrame);
    framesRecorded_++;
  } catch (plat::Exception& e) {
    vlog.error("Error recording frame: %s", e.msg());
  } catch (...) {
    vlog.error("Error recording frame");
  }
}

bool ScreenRecorder::encodeFrame(const vpx_image_t* image, int index, bool keyFrame) {
  PLAT_ASSERT_THROW(codec_);
  const int64_t pts =
      int64_t(int(gEncoderFrameRate)) * (now() - startTime_) / plat::kTicksPerSecond;
  const int64_t t0 = plat::monotonicNow();
  const vpx_codec_err_t err =
      vpx_codec_encode(codec_.get(), image, pts, 1, keyFrame ? VPX_EFLAG_FORCE_KF : 0, deadline());
  if (err != VPX_CODEC_OK) throw plat::ExceptionFmt("Failed to encode frame (%d)", int(err));
  const int64_t t1 = plat::monotonicNow();
  vlog.verbose("frame %d encoded in %4.2fms, pts=%lld", index, ticksToMs(t1 - t0), (long long)pts);
  encodingTime_ += t1 - t0;

  bool gotPacket = false;
  vpx_codec_iter_t iter = nullptr;
  try {
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(codec_.get(), &iter)) {
      gotPacket = true;
      packetsWritten_++;
      if (pkt->kind == VPX_CODEC_CX_FRAME_PKT) outputFile_.writePacket(*pkt);
    }
  } catch (...) {
    writingTime_ += plat::monotonicNow() - t1;
    throw;
  }
  writingTime_ += plat::monotonicNow() - t1;
  return gotPacket;
}

void ScreenRecorder::stopRecording() {
  vlog.debug("stopRecording");
  // A file that cannot be finished is reported, but the recorder is still
  // ready for the next one.
  std::exception_ptr failure;
  try {
    finishFile();
  } catch (...) {
    failure = std::current_exception();
  }
  frameRateTimer_.cancel();
  if (image_) vpx_img_free(image_);
  image_ = nullptr;
  framesRecorded_ = 0;
  filePath_ = plat::String();
  if (failure) std::rethrow_exception(failure);
}

void ScreenRecorder::finishFile() {
  if (framesRecorded_ > 0) {
    const int64_t flushStart = now();
    const int64_t flushStartTicks = plat::monotonicNow();
    // The encoder's delayed frames.
    try {
      while (encodeFrame(nullptr, -1, false)) {
      }
    } catch (plat::Exception& e) {
      vlog.error("Error recording frame: %s", e.msg());
    }
    outputFile_.close();
    vlog.debug("Recorded to file %s", filePath_.c_str());
    vlog.debug("Recording time: %4.2fs", ticksToS(flushStart - startTime_));
    vlog.debug("Frames recorded: %d", framesRecorded_);
    vlog.debug("Frames skipped: %d", framesSkipped_);
    vlog.debug("YUV conversion time: %4.2fs", ticksToS(conversionTime_));
    vlog.debug("Encoding time: %4.2fs", ticksToS(encodingTime_));
    vlog.debug("Packets written: %d", packetsWritten_);
    vlog.debug("Writing time: %4.2fs", ticksToS(writingTime_));
    vlog.debug("Flushing time: %4.2fs", ticksToS(plat::monotonicNow() - flushStartTicks));
  } else if (outputFile_.isOpen()) {
    outputFile_.close();
  }
}

bool ScreenRecorder::timerExpired(plat::Timer*) {
  skip_ = false;
  return true;
}

}  // namespace screenrecorder
