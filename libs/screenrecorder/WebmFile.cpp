#include "screenrecorder/WebmFile.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}
#include <dlfcn.h>
#include <fcntl.h>
#include <vpx/vp8cx.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "screenrecorder/WebmTrackUid.h"

namespace screenrecorder {

namespace {

plat::LogSrc vlog("WebmFile");

constexpr int kIoBufferSize = 64 * 1024;

// libavformat is loaded by the first recording, not with the program: it
// brings some sixty codec libraries, whose loading every process would pay
// at its start, and most sessions record nothing.
// clang-format off
#define QTM_AV_FUNCTIONS(X) \
  X(av_log_set_callback) \
  X(av_log_format_line2) \
  X(av_strerror) \
  X(av_malloc) \
  X(av_free) \
  X(av_freep) \
  X(av_dict_set) \
  X(av_rescale_q) \
  X(av_packet_alloc) \
  X(av_packet_free) \
  X(avio_alloc_context) \
  X(avio_context_free) \
  X(avio_flush) \
  X(avformat_alloc_output_context2) \
  X(avformat_new_stream) \
  X(avformat_write_header) \
  X(av_write_frame) \
  X(av_write_trailer) \
  X(avformat_free_context)
// clang-format on

struct Av {
#define QTM_AV_POINTER(name) decltype(&::name) name = nullptr;
  QTM_AV_FUNCTIONS(QTM_AV_POINTER)
#undef QTM_AV_POINTER
};

#define QTM_AV_STR2(x) #x
#define QTM_AV_STR(x) QTM_AV_STR2(x)

// The libraries of the major versions the code was built against; a symbol
// missing from them fails the recording, never the process.
const Av& av() {
  static const Av* loaded = []() -> const Av* {
    // libavformat names libavcodec and libavutil itself: its handle finds
    // their functions too.
    const char* names[] = {"libavutil.so." QTM_AV_STR(LIBAVUTIL_VERSION_MAJOR),
                           "libavcodec.so." QTM_AV_STR(LIBAVCODEC_VERSION_MAJOR),
                           "libavformat.so." QTM_AV_STR(LIBAVFORMAT_VERSION_MAJOR)};
    void* handle = nullptr;
    for (const char* name : names) {
      handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        vlog.error("Cannot load %s: %s", name, ::dlerror());
        return nullptr;
      }
    }
    auto* av = new Av;
#define QTM_AV_LOOKUP(name)                                               \
  av->name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  if (!av->name) {                                                        \
    vlog.error("libavformat has no %s", #name);                           \
    delete av;                                                            \
    return nullptr;                                                       \
  }
    QTM_AV_FUNCTIONS(QTM_AV_LOOKUP)
#undef QTM_AV_LOOKUP
    return av;
  }();
  if (!loaded) throw plat::Exception("The WebM muxer (libavformat) cannot be loaded");
  return *loaded;
}

// libavformat's own messages go to our log rather than to stderr.
void avLog(void* avcl, int level, const char* fmt, va_list vl) {
  if (level > AV_LOG_WARNING) return;
  char line[512];
  int prefix = 1;
  av().av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &prefix);
  if (level <= AV_LOG_ERROR)
    vlog.error("libavformat: %s", line);
  else
    vlog.info("libavformat: %s", line);
}

void routeAvLog() {
  static std::once_flag once;
  std::call_once(once, [] { av().av_log_set_callback(avLog); });
}

plat::Exception avError(const char* what, int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = "";
  av().av_strerror(err, text, sizeof text);
  return plat::ExceptionFmt("%s: %s", what, text);
}

}  // namespace

CodecDescription CodecDescription::vp8() { return {"vp8", kVp8Fourcc, vpx_codec_vp8_cx()}; }
CodecDescription CodecDescription::vp9() { return {"vp9", kVp9Fourcc, vpx_codec_vp9_cx()}; }

WebmFile::WebmFile(const CodecDescription& codec) : codec_(codec) {}

WebmFile::~WebmFile() {
  try {
    close();
  } catch (plat::Exception& e) {
    vlog.error("%s", e.msg());
  }
}

int WebmFile::writeCb(void* opaque, uint8_t* buf, int size) {
  auto* self = static_cast<WebmFile*>(opaque);
  FILE* f = self->outputFile_.get();
  if (size > 0 && std::fwrite(buf, 1, size_t(size), f) != size_t(size))
    return AVERROR(errno ? errno : EIO);
  return size;
}

int64_t WebmFile::seekCb(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<WebmFile*>(opaque);
  FILE* f = self->outputFile_.get();
  if (whence & AVSEEK_SIZE) {
    const off_t here = ::ftello(f);
    if (here < 0 || ::fseeko(f, 0, SEEK_END) != 0) return AVERROR(errno);
    const off_t size = ::ftello(f);
    if (::fseeko(f, here, SEEK_SET) != 0) return AVERROR(errno);
    return size;
  }
  whence &= ~AVSEEK_FORCE;
  if (::fseeko(f, off_t(offset), whence) != 0) return AVERROR(errno);
  return ::ftello(f);
}

void WebmFile::open(const char* path, const vpx_codec_enc_cfg_t& cfg) {
  vlog.debug("open(%s)", path);
  PLAT_ASSERT_THROWF(!webmCtx_.stream, "Open webm file not allowed - file already open");
  routeAvLog();
  cfg_ = cfg;

  // A recording shows someone's desktop: never an existing file, never a
  // link, and for the owner only.
  // Read too: the finished file gets its track UID in place.
  FILE* f = plat::fileFdOpen(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, "w+b", 0600);
  if (!f) {
    const int err = errno;
    throw plat::SystemExceptionFmt("Error opening \"%s\"", err, path);
  }
  outputFile_.reset(f, true);
  path_ = plat::String(path);
  webmCtx_.lastTimestampNs = -1;

  AVFormatContext* ctx = nullptr;
  int ret = av().avformat_alloc_output_context2(&ctx, nullptr, "webm", nullptr);
  if (ret < 0 || !ctx) {
    dropFile();
    throw avError("Cannot set up the WebM muxer", ret);
  }
  webmCtx_.stream = ctx;
  try {
    auto* buffer = static_cast<uint8_t*>(av().av_malloc(kIoBufferSize));
    if (!buffer) throw plat::Exception("Out of memory");
    webmCtx_.writer =
        av().avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, writeCb, seekCb);
    if (!webmCtx_.writer) {
      av().av_free(buffer);
      throw plat::Exception("Out of memory");
    }
    // Seekable output lets the muxer write the cues and the sizes at the end.
    webmCtx_.writer->seekable = AVIO_SEEKABLE_NORMAL;
    ctx->pb = webmCtx_.writer;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    av().av_dict_set(&ctx->metadata, "encoding_tool", "vpxenc", 0);

    AVStream* st = av().avformat_new_stream(ctx, nullptr);
    if (!st) throw plat::Exception("Out of memory");
    st->time_base = AVRational{1, 1000};
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id =
        codec_.fourcc == CodecDescription::kVp8Fourcc ? AV_CODEC_ID_VP8 : AV_CODEC_ID_VP9;
    par->width = int(cfg_.g_w);
    par->height = int(cfg_.g_h);
    // Square pixels: no display size is written.
    par->sample_aspect_ratio = AVRational{aspectNum_, aspectDen_};
    // The frames are rfb::ColorConverter's: BT.601's matrix over the full
    // range 0-255, of a desktop's sRGB pixels. Unmarked, players take them
    // for limited range and stretch them: dark greys go black, light ones
    // white.
    par->color_range = AVCOL_RANGE_JPEG;
    par->color_space = AVCOL_SPC_BT470BG;
    par->color_primaries = AVCOL_PRI_BT709;
    par->color_trc = AVCOL_TRC_IEC61966_2_1;

    ret = av().avformat_write_header(ctx, nullptr);
    if (ret < 0) throw avError("Cannot write the WebM header", ret);
  } catch (...) {
    release();
    dropFile();
    throw;
  }
}

void WebmFile::writePacket(const vpx_codec_cx_pkt_t& pkt) {
  AVFormatContext* ctx = webmCtx_.stream;
  PLAT_ASSERT_THROW(ctx);
  int64_t ts = pkt.data.frame.pts * 1000000000 * cfg_.g_timebase.num / cfg_.g_timebase.den;
  // The track counts milliseconds: a frame in the same millisecond as the
  // previous one, or before it, goes one millisecond after it.
  if (webmCtx_.lastTimestampNs >= 0 && ts / 1000000 <= webmCtx_.lastTimestampNs / 1000000)
    ts = webmCtx_.lastTimestampNs + 1000000;
  webmCtx_.lastTimestampNs = ts;

  AVPacket* p = av().av_packet_alloc();
  if (!p) throw plat::Exception("Out of memory");
  p->data = static_cast<uint8_t*>(pkt.data.frame.buf);
  p->size = int(pkt.data.frame.sz);
  p->stream_index = 0;
  p->pts = p->dts = av().av_rescale_q(ts, AVRational{1, 1000000000}, ctx->streams[0]->time_base);
  if (pkt.data.frame.flags & VPX_FRAME_IS_KEY) p->flags |= AV_PKT_FLAG_KEY;
  const int ret = av().av_write_frame(ctx, p);
  av().av_packet_free(&p);
  if (ret < 0) throw avError("Cannot write a frame", ret);
}

void WebmFile::release() {
  if (webmCtx_.writer) {
    av().av_freep(&webmCtx_.writer->buffer);
    av().avio_context_free(&webmCtx_.writer);
  }
  if (webmCtx_.stream) {
    webmCtx_.stream->pb = nullptr;
    av().avformat_free_context(webmCtx_.stream);
    webmCtx_.stream = nullptr;
  }
}

// Closes the file after a failure, which is the error to report.
void WebmFile::dropFile() {
  try {
    outputFile_.reset();
  } catch (plat::Exception&) {
  }
}

void WebmFile::close() {
  vlog.debug("close");
  if (!webmCtx_.stream) return;
  int ret = av().av_write_trailer(webmCtx_.stream);
  if (ret >= 0) {
    av().avio_flush(webmCtx_.writer);
    ret = webmCtx_.writer->error;
  }
  release();
  if (ret < 0) {
    dropFile();
    throw avError("Cannot finish the WebM file", ret);
  }
  // The muxer has no setting for the track UID: it picks a random one.
  try {
    if (!setTrackUid(outputFile_.get(), kTrackUid))
      vlog.error("The track UID of %s is left as the muxer wrote it", path_.c_str());
  } catch (const plat::Exception& e) {
    dropFile();
    throw plat::ExceptionFmt("Cannot finish the WebM file: %s", e.msg());
  }
  outputFile_.reset();
}

}  // namespace screenrecorder
