#pragma once

// A video sink that owns its pixels and colour map and records what the
// decoder and the receiver tell it, for the codec and receiver tests.
#include <cstdint>
#include <string>
#include <vector>

#include "rfb/ColourMap.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelFormat.h"
#include "rfb/RenderingHandler.h"
#include "rtp/VideoSink.h"

namespace rfb::test {

class RecordingVideoSink : public rtp::VideoSink {
 public:
  explicit RecordingVideoSink(const PixelFormat& pf = PixelFormat::rgb888(),
                              plat::Point size = plat::Point(0, 0));

  void setSize(const plat::Point& size) override;
  plat::Point size() override { return plat::Point(pb.width(), pb.height()); }
  void setPixelFormat(const PixelFormat& pf) override;
  const PixelFormat& pixelFormat() override { return pf_; }
  ColourMapRW* colourMap() override { return withColourMap ? &cm : nullptr; }
  void colourMapChanged(int32_t first, int32_t count) override;
  void frameStarted() override { framesStarted++; }
  void frameComplete() override { framesComplete++; }
  void rectDone(const Rect& r, int32_t encoding) override;
  void copyRectDone(const Rect& r, const plat::Point& offset) override;
  void dataReceived(bool frameEnd, uint64_t totalBytes) override;
  RenderingHandler* getRenderingHandler(const Rect& area) override;
  void streamStopped() override { stopped++; }

  // The frame's bytes, row by row.
  std::vector<uint8_t> pixels() const;

  ManagedColourMap cm{256};
  ManagedPixelBuffer pb;
  RenderingHandler handler{&pb};
  bool withColourMap = true;
  std::vector<std::string> calls;  // size, format, colour map and rectangle events
  int framesStarted = 0;
  int framesComplete = 0;
  int stopped = 0;
  uint64_t lastTotal = 0;
  int frameEnds = 0;

 private:
  PixelFormat pf_;
};

}  // namespace rfb::test
