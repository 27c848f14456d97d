/*
 * Builds the client's messages. A method opens one with startMsg or writeExtensionMsg, writes its
 * fields to the returned stream and closes it with endMsg, so the shared bodies work under each
 * version's framing. Version 3 writes straight to the connection's stream and discards extension
 * messages; version 4 wraps each message in a frame, and version 6 builds on that with its own
 * pointer layout. Messages must not be nested, because start and end share one stream and, in
 * version 3, one flag.
 */
#include "rfb/CMsgWriter.h"

#include <algorithm>

#include "plat/Assert.h"
#include "rdr/Exceptions.h"
#include "rfb/CConnection.h"
#include "rfb/CMsgWriterV6.h"
#include "rfb/MsgTypes.h"
#include "rfb/PixelFormat.h"

namespace rfb {

InputHandler::~InputHandler() = default;

CMsgWriter::CMsgWriter(CConnection* conn, rdr::OutStream* out)
    : MsgWriter(conn, out), cconn_(conn) {}

CMsgWriter::~CMsgWriter() = default;

void CMsgWriter::writeSetPixelFormat(const PixelFormat& pf) {
  rdr::OutStream& os = startMsg(msgTypeSetPixelFormat);
  // Three padding bytes stand between the type and the pixel format.
  os.writeU8(0);
  os.writeU8(0);
  os.writeU8(0);
  pf.write(os);
  endMsg(true);
}

void CMsgWriter::writeSetEncodings(int32_t count, const int32_t* encodings) {
  rdr::OutStream& os = startMsg(msgTypeSetEncodings);
  os.writeU8(0);
  os.writeU16(static_cast<uint16_t>(count));
  for (int32_t i = 0; i < count; i++) os.writeS32(encodings[i]);
  // Sent from version 6.0 on only. On the unframed version 3 stream an extra byte would be taken
  // for the type of the next message.
  if (cconn_->version().atLeast(6, 0)) os.writeU8(cconn_->useLocalCursor ? 1 : 0);
  endMsg(true);
}

void CMsgWriter::keyEvent(uint32_t keysym, bool down) {
  rdr::OutStream& os = startMsg(msgTypeKeyEvent);
  os.writeU8(down ? 1 : 0);
  os.writeU8(0);
  os.writeU8(0);
  os.writeU32(keysym);
  endMsg(true);
}

void CMsgWriter::pointerEvent(Point position, uint32_t buttonMask, bool relative) {
  // Relative positions are signed movements, so they are not clamped to the framebuffer. In
  // version 3 the extension stream discards them.
  if (relative) {
    rdr::OutStream& os = writeExtensionMsg("RelPtr");
    os.writeU8(static_cast<uint8_t>(buttonMask));
    os.writeS16(static_cast<int16_t>(position.x));
    os.writeS16(static_cast<int16_t>(position.y));
    endMsg(true);
    return;
  }
  const Rect& fb = cconn_->framebuffer();
  // Clamps to the last pixel inside: on an 800x600 framebuffer at 0,0 the position 900,-5 becomes
  // 799,0. The outer max wins, so an empty framebuffer gives 0 rather than -1, which would go out
  // as 65535.
  int32_t x = std::max(fb.tl.x, std::min(position.x, fb.br.x - 1));
  int32_t y = std::max(fb.tl.y, std::min(position.y, fb.br.y - 1));
  rdr::OutStream& os = startMsg(msgTypePointerEvent);
  os.writeU8(static_cast<uint8_t>(buttonMask));
  os.writeU16(static_cast<uint16_t>(x));
  os.writeU16(static_cast<uint16_t>(y));
  endMsg(true);
}

void CMsgWriter::clientCutText(int32_t length, const char* text) {
  if (cconn_->textClipboardDisabled()) return;
  int32_t wireLength = 0;
  // Conversion can change the length, so the length field and the bytes below both use wireLength,
  // not the caller's length.
  plat::String wire = cconn_->toWireCutText(length, text, &wireLength);
  rdr::OutStream& os = startMsg(msgTypeClientCutText);
  os.writeU8(0);
  os.writeU8(0);
  os.writeU8(0);
  os.writeU32(static_cast<uint32_t>(wireLength));
  os.writeBytes(wire.c_str(), wireLength);
  endMsg(true);
}

// Version 3.

CMsgWriterV3::CMsgWriterV3(CConnection* conn, rdr::OutStream* out) : CMsgWriter(conn, out) {}

CMsgWriterV3::~CMsgWriterV3() = default;

rdr::OutStream& CMsgWriterV3::writeExtensionMsg(const char* name) {
  if (!nullOut_) nullOut_ = std::make_unique<rdr::NullOutStream>();
  // Tells the next endMsg that this message never touched the real stream, so there is nothing to
  // flush.
  inNullMsg_ = true;
  return *nullOut_;
}

rdr::OutStream& CMsgWriterV3::startMsg(int type) {
  out_->writeU8(static_cast<uint8_t>(type));
  return *out_;
}

void CMsgWriterV3::endMsg(bool flush) {
  // The end of an extension message that went nowhere.
  if (inNullMsg_) {
    // Cleared here so that the next real message is flushed again.
    inNullMsg_ = false;
    return;
  }
  if (flush) out_->flush();
}

void CMsgWriterV3::writeClientInit(bool shared) {
  // ClientInit carries no type byte in version 3, so it bypasses startMsg.
  out_->writeU8(shared ? 1 : 0);
  out_->flush();
}

void CMsgWriterV3::writeFramebufferUpdateRequest(const Rect& r, bool incremental, bool secondFlag) {
  // Must come before startMsg, or a lone type byte would already be on the wire.
  if (secondFlag) return;
  rdr::OutStream& os = startMsg(msgTypeFramebufferUpdateRequest);
  os.writeU8(incremental ? 1 : 0);
  os.writeU16(static_cast<uint16_t>(r.tl.x));
  os.writeU16(static_cast<uint16_t>(r.tl.y));
  os.writeU16(static_cast<uint16_t>(r.width()));
  os.writeU16(static_cast<uint16_t>(r.height()));
  endMsg(true);
}

// Version 4.

CMsgWriterV4::CMsgWriterV4(CConnection* conn, rdr::OutStream* underlying)
    : CMsgWriter(conn, nullptr), framed_(underlying) {
  // The base is constructed before framed_ exists, so it gets null first and the stream is set
  // here.
  out_ = &framed_;
}

CMsgWriterV4::~CMsgWriterV4() = default;

rdr::OutStream& CMsgWriterV4::startMsg(int type) {
  // The frame is opened before the type, which makes the type the first two bytes of the framed
  // content.
  framed_.startMsg();
  framed_.writeU16(static_cast<uint16_t>(type));
  return framed_;
}

void CMsgWriterV4::endMsg(bool flush) { framed_.endMsg(flush); }

void CMsgWriterV4::writeClientInit(bool shared) {
  rdr::OutStream& os = startMsg(msgTypeClientInit);
  os.writeU8(shared ? 1 : 0);
  endMsg(true);
}

void CMsgWriterV4::writeFramebufferUpdateRequest(const Rect& r, bool incremental, bool secondFlag) {
  rdr::OutStream& os = startMsg(msgTypeFramebufferUpdateRequest);
  // The rectangle comes first and the flags last, the reverse of the version 3 layout.
  os.writeU16(static_cast<uint16_t>(r.tl.x));
  os.writeU16(static_cast<uint16_t>(r.tl.y));
  os.writeU16(static_cast<uint16_t>(r.width()));
  os.writeU16(static_cast<uint16_t>(r.height()));
  os.writeU8(incremental ? 1 : 0);
  os.writeU8(secondFlag ? 1 : 0);
  endMsg(true);
}

namespace {

void writeSdpText(rdr::OutStream& os, const std::string& sdp) {
  os.writeU32(static_cast<uint32_t>(sdp.size()));
  os.writeBytes(sdp.data(), static_cast<int32_t>(sdp.size()));
}

}  // namespace

void CMsgWriterV4::writeClientInitWithSdp(bool shared, const std::string& sdp) {
  // Checked before startMsg, so the exception leaves no frame half written. A text of exactly
  // 10240 bytes still passes.
  if (sdp.size() > static_cast<size_t>(kMaxSdpLength)) throw rdr::StringTooLongException();
  rdr::OutStream& os = startMsg(msgTypeClientInit);
  os.writeU8(shared ? 1 : 0);
  writeSdpText(os, sdp);
  endMsg(true);
}

void CMsgWriterV4::writeSdp(bool offer, const std::string& sdp, bool provisional) {
  if (sdp.size() > static_cast<size_t>(kMaxSdpLength)) throw rdr::StringTooLongException();
  rdr::OutStream& os = startMsg(msgTypeSdp);
  os.writeU8(offer ? 1 : 0);
  // Only an answer carries the provisional byte: the text's length field follows one byte in an
  // offer and two in an answer.
  if (!offer) os.writeU8(provisional ? 1 : 0);
  writeSdpText(os, sdp);
  endMsg(true);
}

// Version 6.

CMsgWriterV6::~CMsgWriterV6() = default;

// A version 6 connection sends writeClientInitWithSdp instead; reaching this is a caller's error.
void CMsgWriterV6::writeClientInit(bool) { PLAT_ASSERTF(false, "unsupported"); }

void CMsgWriterV6::writeSetPixelFormat(const PixelFormat&) { PLAT_ASSERTF(false, "unsupported"); }

void CMsgWriterV6::writeFramebufferUpdateRequest(const Rect&, bool, bool) {
  PLAT_ASSERTF(false, "unsupported");
}

void CMsgWriterV6::pointerEvent(Point position, uint32_t buttonMask, bool relative) {
  // Only absolute positions are clamped. Relative ones keep their sign, which the signed 32-bit
  // fields below preserve.
  if (!relative) {
    const Rect& fb = cconn_->framebuffer();
    position.x = std::max(fb.tl.x, std::min(position.x, fb.br.x - 1));
    position.y = std::max(fb.tl.y, std::min(position.y, fb.br.y - 1));
  }
  rdr::OutStream& os = startMsg(msgTypePointerEvent);
  os.writeS32(position.x);
  os.writeS32(position.y);
  os.writeU32(buttonMask);
  os.writeU8(relative ? 1 : 0);
  endMsg(true);
}

}  // namespace rfb
