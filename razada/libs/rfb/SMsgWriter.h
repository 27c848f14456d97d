#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "plat/ConfigParameter.h"
#include "plat/SharedPtr.h"
#include "rdr/FramedOutStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/NullOutStream.h"
#include "rfb/Encoder.h"
#include "rfb/MsgWriter.h"
#include "rfb/Rect.h"

namespace rfb {

class ColourMap;
class Cursor;
class PixelBuffer;
class SConnection;
struct UpdateInfo;

// The server's messages for one connection. Keeps one encoder per encoding,
// orders CopyRect rectangles, adds the cursor and desktop-size
// pseudo-rectangles and counts what each encoding wrote.
class SMsgWriter : public MsgWriter, public EncoderCallback {
 public:
  SMsgWriter(SConnection* conn, rdr::OutStream* out);
  ~SMsgWriter() override;

  virtual void writeServerInit() = 0;
  virtual void writeSetColourMapEntries(int32_t first, int32_t count, const ColourMap& cm);
  virtual void writeBell();
  // UTF-8 clipboard text, converted for the wire.
  virtual void writeServerCutText(const char* text, int32_t length);
  virtual void writeSetDesktopName();
  // The cursor goes out with the next update (version 6: at once).
  virtual void setCursor(const plat::SharedPtr<Cursor>& cursor);
  // The framebuffer's size goes out at the end of the next update.
  void setDesktopSizePending() { desktopSizePending_ = true; }
  // Whether a cursor or a desktop size waits for an update.
  virtual bool needsUpdate() const { return cursorPending_ || desktopSizePending_; }

  // extraRects: rectangles the caller adds besides the update's own.
  virtual void writeFramebufferUpdateStart(const UpdateInfo& update, int32_t extraRects) = 0;
  virtual void writeFramebufferUpdateStart() = 0;
  virtual void writeFramebufferUpdateEnd() = 0;
  // target: the pixels in the client's format; source: the untranslated
  // buffer (the same buffer when the formats agree).
  virtual void writeRects(const UpdateInfo& update, const PixelBuffer& target,
                          const PixelBuffer& source);
  virtual void writeRect(const Rect& r, const PixelBuffer& target, const PixelBuffer& source);
  virtual void writeCopyRect(const Rect& r, Point delta);

  // EncoderCallback.
  rdr::OutStream* startRect(const Rect& r, int32_t encoding, int32_t count) override;
  void endRect(int32_t flag) override;
  int protocolMajor() const override;
  int32_t maxExtensionMsgLength(const char* name) override;

  // The encoder of an encoding, made on first use; null without one.
  Encoder* encoder(int32_t encoding);
  SConnection* connection() const { return sconn_; }

  // Statistics.
  uint64_t updatesWritten() const { return updates_; }
  uint64_t rawBytesEquivalent() const { return rawBytes_; }
  uint64_t rectsOf(int32_t encoding) const;
  uint64_t bytesOf(int32_t encoding) const;
  uint64_t pixelsOf(int32_t encoding) const;

  static constexpr int32_t kMaxMsgLength = 16384;

 protected:
  // The rectangle header of this version.
  virtual void writeRectHeader(const Rect& r, int32_t encoding) = 0;
  virtual void endRectMsg(bool flush) = 0;
  // Writes the pending cursor as a pseudo-rectangle and forgets it.
  void writeCursor();
  void writeCursorPixels(rdr::OutStream& os, const Cursor& cursor);
  void writeDesktopSize();
  void logStatistics();
  // Origin-relative coordinates of r on the wire.
  Rect toWire(const Rect& r) const;

  SConnection* sconn_;
  std::map<int32_t, std::unique_ptr<Encoder>> encoders_;
  plat::SharedPtr<Cursor> cursor_;
  bool cursorPending_ = false;
  bool desktopSizePending_ = false;
  uint64_t updates_ = 0;

 private:
  int32_t rectStart_ = 0;
  int32_t rectEncoding_ = 0;
  uint64_t rawBytes_ = 0;
  std::map<int32_t, uint64_t> bytes_;
  std::map<int32_t, uint64_t> rects_;
  std::map<int32_t, uint64_t> pixels_;
};

// Version 3: u8 types, no framing; an update's header carries its
// rectangle count, so an update started without one is collected first.
class SMsgWriterV3 : public SMsgWriter {
 public:
  SMsgWriterV3(SConnection* conn, rdr::OutStream* out);
  ~SMsgWriterV3() override;

  void writeExtensionEnable(const char* name, bool on) override {}
  rdr::OutStream& writeExtensionMsg(const char* name) override;
  int32_t maxExtensionMsgLength(const char* name) override { return 0; }
  void writeCloseReason(const ConnClose& reason) override {}
  void writeSync(uint32_t id, bool isReply) override {}
  rdr::OutStream& startMsg(int type) override;
  void endMsg(bool flush = true) override;
  void writeServerInit() override;
  void writeFramebufferUpdateStart(const UpdateInfo& update, int32_t extraRects) override;
  void writeFramebufferUpdateStart() override;
  void writeFramebufferUpdateEnd() override;
  std::vector<Rect> getRects(const Region& region) override { return tileRects(region); }

  void writeEmptyRect(const Rect& r);
  // Each rectangle cut row by row into tiles of at most MaxRectV3.
  std::vector<Rect> tileRects(const Region& region);
  void setOutStream(rdr::OutStream* out);
  Point maxRect() const { return maxRect_; }

  static plat::StringParameter& maxRectV3Param();

 protected:
  void writeRectHeader(const Rect& r, int32_t encoding) override;
  void endRectMsg(bool flush) override;

 private:
  std::unique_ptr<rdr::MemOutStream> memOut_;
  rdr::NullOutStream discard_;
  bool inDiscard_ = false;
  rdr::OutStream* realOut_;
  int32_t rectsInUpdate_ = 0;
  int32_t rectsInHeader_ = 0;
  Point maxRect_;
};

// Versions 4 and 5: every message one frame-format-4 message with a u16 type.
class SMsgWriterV4 : public SMsgWriter {
 public:
  SMsgWriterV4(SConnection* conn, rdr::OutStream* underlying);
  ~SMsgWriterV4() override;

  rdr::OutStream& startMsg(int type) override;
  void endMsg(bool flush = true) override;
  void writeServerInit() override;
  void writeFramebufferUpdateStart(const UpdateInfo& update, int32_t extraRects) override;
  void writeFramebufferUpdateStart() override;
  void writeFramebufferUpdateEnd() override;
  void setUnderlying(rdr::OutStream* underlying) { framed_.setUnderlying(underlying); }

 protected:
  void writeRectHeader(const Rect& r, int32_t encoding) override;
  void endRectMsg(bool flush) override { endMsg(flush); }

  rdr::OutStreamV4 framed_;
};

class SMsgWriterV5 : public SMsgWriterV4 {
 public:
  using SMsgWriterV4::SMsgWriterV4;
  ~SMsgWriterV5() override;
};

// Version 6: no pixel data in the stream (the picture travels as media);
// the cursor is message 26 of its own.
class SMsgWriterV6 : public SMsgWriterV5 {
 public:
  using SMsgWriterV5::SMsgWriterV5;
  ~SMsgWriterV6() override;

  void writeServerInit() override;
  void writeSetColourMapEntries(int32_t first, int32_t count, const ColourMap& cm) override;
  void setCursor(const plat::SharedPtr<Cursor>& cursor) override;
  void writeFramebufferUpdateStart(const UpdateInfo& update, int32_t extraRects) override;
  void writeFramebufferUpdateStart() override;
  void writeFramebufferUpdateEnd() override;
  void writeRect(const Rect& r, const PixelBuffer& target, const PixelBuffer& source) override;
  void writeCopyRect(const Rect& r, Point delta) override;
};

}  // namespace rfb
