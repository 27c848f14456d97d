#pragma once

#include <vpx/vpx_encoder.h>

#include <cstdint>

#include "plat/FilePtr.h"
#include "plat/String.h"

struct AVFormatContext;
struct AVIOContext;

namespace screenrecorder {

// The codec of a recording.
struct CodecDescription {
  static constexpr uint32_t kVp8Fourcc = 0x30385056;  // "VP80"
  static constexpr uint32_t kVp9Fourcc = 0x30395056;  // "VP90"

  const char* name;
  uint32_t fourcc;
  vpx_codec_iface_t* iface;

  static CodecDescription vp8();
  static CodecDescription vp9();
};

// One WebM file with one VP8 or VP9 track, written through libavformat's
// Matroska muxer over a file this object creates: timestamps in
// milliseconds, cues at the end, the writing application "vpxenc" and the
// track UID kTrackUid.
class WebmFile {
 public:
  static constexpr uint64_t kTrackUid = 0xDEADBEEF;

  explicit WebmFile(const CodecDescription& codec);
  virtual ~WebmFile();
  WebmFile(const WebmFile&) = delete;
  WebmFile& operator=(const WebmFile&) = delete;

  // Creates the file afresh for its owner alone (an existing name, a link
  // included, is an error: a recording never replaces a file) and writes
  // the header for the configuration's size and time base.
  void open(const char* path, const vpx_codec_enc_cfg_t& cfg);
  bool isOpen() const { return webmCtx_.stream != nullptr; }
  // One compressed frame; its time is moved 1 ms past the previous one's
  // when it would not come after it.
  void writePacket(const vpx_codec_cx_pkt_t& pkt);
  // Writes the cues and sizes and closes the file.
  void close();

  const CodecDescription& codec() const { return codec_; }

 private:
  struct WebmContext {
    bool fixedOutput = true;
    AVFormatContext* stream = nullptr;
    int64_t lastTimestampNs = -1;
    AVIOContext* writer = nullptr;
  };

  static int writeCb(void* opaque, uint8_t* buf, int size);
  static int64_t seekCb(void* opaque, int64_t offset, int whence);
  void release();
  void dropFile();

  WebmContext webmCtx_;
  plat::FilePtr outputFile_;
  plat::String path_;
  vpx_codec_enc_cfg_t cfg_{};
  int aspectNum_ = 1;
  int aspectDen_ = 1;
  CodecDescription codec_;
};

}  // namespace screenrecorder
