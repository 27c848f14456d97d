#pragma once

#include <memory>

#include "aud/AudioCapture.h"
#include "io/MsgIpc.h"

namespace aud {

class AudioCaptureRetryer;

// The agent's audio service on its link to the server: "audioCapture" and
// "audioCapturePause" drive a retrying capture of the source; its format
// and sample blocks go back as "audioCaptureFormat" and "audioCaptured".
// Capture runs only while the server asked for it and the link lives.
class AudioSourceServer : public AudioCaptureCallback, private io::MsgIpc::Reader {
 public:
  // What the server may ask for one block and for the queue behind it.
  static constexpr uint32_t kMaxBufferMs = 1000;
  static constexpr uint32_t kMaxQueueMs = 10000;

  // Neither is owned; both outlive this object.
  AudioSourceServer(io::MsgIpc* channel, AudioSource* source);
  ~AudioSourceServer() override;

  void format(const AudioFormat& format) override;
  void captured(const void* samples, int frames, uint64_t timestamp) override;
  void failed() override;

  AudioCaptureRetryer* retryer() const { return retryer_.get(); }

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void connectionChanged(io::MsgIpc* channel) override;
  template <typename Fn>
  void send(const char* name, Fn body);

  io::MsgIpc* ipc_;
  AudioFormat last_;
  AudioSource* source_;
  std::unique_ptr<AudioCaptureRetryer> retryer_;
};

}  // namespace aud
