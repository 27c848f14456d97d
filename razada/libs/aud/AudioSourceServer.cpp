/*
 * Turns control messages from the link into the life of one retryer and sends what it captures
 * back over the same link. readMsg() creates, pauses and drops the retryer, whose callbacks
 * format(), captured() and failed() go out through send(). format() has to come before the blocks
 * it describes, because captured() measures them by last_.
 */
#include "aud/AudioSourceServer.h"

#include <algorithm>
#include <cstring>

#include "aud/AudioCaptureRetryer.h"
#include "aud/AudioSamples.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace aud {

namespace {

plat::LogSrc vlog("AudioSourceServer");

}  // namespace

AudioSourceServer::AudioSourceServer(io::MsgIpc* channel, AudioSource* source)
    : ipc_(channel), last_(AudioFormat::stereo48k()), source_(source) {
  setChannel(channel);
  channel->addReader("audioCapture", this);
  channel->addReader("audioCapturePause", this);
}

AudioSourceServer::~AudioSourceServer() {
  // The retryer calls back into this object, so it goes first.
  retryer_.reset();
  if (channel_) channel_->removeReader(this);
}

bool AudioSourceServer::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  if (std::strcmp(name, "audioCapture") == 0) {
    bool on = in.readU8() != 0;
    if (!on) {
      retryer_.reset();
      return true;
    }
    // A second request leaves the running capture alone.
    if (retryer_) return true;
    uint32_t bufferMs = in.readU32();
    uint32_t queueMs = in.readU32();
    // The lengths size the capture's blocks and queue.
    bufferMs = std::clamp<uint32_t>(bufferMs, 1, kMaxBufferMs);
    // The lower bound is the block length already clamped, so the queue is never shorter than one
    // block: a request for 5000 and 0 becomes 1000 and 1000.
    queueMs = std::clamp<uint32_t>(queueMs, bufferMs, kMaxQueueMs);
    retryer_ = std::make_unique<AudioCaptureRetryer>(source_, this, static_cast<int>(bufferMs),
                                                     static_cast<int>(queueMs), "Remote capture");
  } else if (std::strcmp(name, "audioCapturePause") == 0) {
    // Without a capture the message is ignored, and a later capture does not start paused because
    // of it.
    if (retryer_) {
      bool paused = in.readU8() != 0;
      retryer_->pause(paused);
    }
  }
  return true;
}

void AudioSourceServer::connectionChanged(io::MsgIpc* channel) {
  // The server went away: nobody is listening any more.
  if (!channel->isConnected()) retryer_.reset();
}

template <typename Fn>
void AudioSourceServer::send(const char* name, Fn body) {
  // A failed write is logged and goes no further, so it does not unwind into the capture that made
  // the call.
  try {
    rdr::OutStream& os = ipc_->writeMsg(name);
    body(os);
    ipc_->endMsg();
  } catch (const plat::Exception& e) {
    vlog.info("%s", e.msg());
  }
}

void AudioSourceServer::format(const AudioFormat& format) {
  last_ = format;
  send("audioCaptureFormat", [&](rdr::OutStream& os) { format.write(os); });
}

void AudioSourceServer::captured(const void* samples, int frames, uint64_t timestamp) {
  if (frames <= 0 || isSilent(last_, samples, frames)) return;
  send("audioCaptured", [&](rdr::OutStream& os) {
    os.writeU32(static_cast<uint32_t>(frames));
    os.writeU64(timestamp);
    os.writeBytes(samples, frames * last_.bytesPerFrame());
  });
}

void AudioSourceServer::failed() {
  send("audioCaptureFail", [](rdr::OutStream&) {});
}

}  // namespace aud
