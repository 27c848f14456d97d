#pragma once

#include <vpx/vpx_encoder.h>
#include <vpx/vpx_image.h>

#include <cstdint>
#include <memory>

#include "plat/Point.h"
#include "plat/String.h"
#include "plat/Timer.h"
#include "rfb/ColorConverter.h"
#include "rfb/Rect.h"
#include "screenrecorder/WebmFile.h"

namespace rfb {
class ManagedPixelBuffer;
class PixelBuffer;
}  // namespace rfb
namespace qvutil {
class Scaler;
}

namespace screenrecorder {

// Turns desktop images into a VP8 or VP9 stream in a WebM file. The size of
// a file's frames is fixed by its first frame; later frames of another size
// are scaled into it with black bars. Runs on the session's thread; the
// frame-rate limit needs the thread's timer manager.
class ScreenRecorder : private plat::Timer::Callback {
 public:
  ScreenRecorder();
  ~ScreenRecorder() override;
  ScreenRecorder(const ScreenRecorder&) = delete;
  ScreenRecorder& operator=(const ScreenRecorder&) = delete;

  // The file is created with the first frame.
  void startRecording(const char* path);
  // False when the encoder could not be set up; a frame that is skipped or
  // fails to encode still answers true. `force` takes the frame even inside
  // the frame-rate limit.
  bool recordFrame(const rfb::PixelBuffer& source, bool force);
  // Drains the encoder and finishes the file.
  void stopRecording();

  const char* filePath() const { return filePath_.c_str(); }
  plat::Point recordedSize() const { return recordedSize_; }
  int framesRecorded() const { return framesRecorded_; }
  int framesSkipped() const { return framesSkipped_; }
  // Where the current frame size is placed in the recorded frame.
  const rfb::Rect& letterboxRect() const { return letterboxRect_; }

 private:
  bool timerExpired(plat::Timer* timer) override;
  bool initEncoder(int32_t width, int32_t height);
  void encodeAndWrite();
  bool encodeFrame(const vpx_image_t* image, int index, bool keyFrame);
  void finishFile();
  void fitFrame(const rfb::PixelBuffer& source, plat::Point sourceSize);
  int64_t now() const;

  vpx_image_t* image_ = nullptr;
  std::unique_ptr<vpx_codec_ctx_t> codec_;
  vpx_codec_enc_cfg_t cfg_{};
  CodecDescription codecDesc_;
  int framesRecorded_ = 0;
  WebmFile outputFile_;
  int64_t startTime_ = 0;
  rfb::ColorConverter converter_{0};
  plat::String filePath_;
  plat::Timer frameRateTimer_{this};
  bool skip_ = false;
  std::unique_ptr<rfb::ManagedPixelBuffer> letterbox_;
  std::unique_ptr<qvutil::Scaler> scaler_;
  rfb::Rect letterboxRect_;
  plat::Point recordedSize_;
  plat::Point lastSourceSize_;
  int framesSkipped_ = 0;
  bool emptyFrameLogged_ = false;
  int64_t conversionTime_ = 0;
  int64_t encodingTime_ = 0;
  int64_t writingTime_ = 0;
  int packetsWritten_ = 0;
};

}  // namespace screenrecorder
