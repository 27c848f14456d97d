/*
 * Plays the server side of an RFB connection from a script, so that a client can be tested against
 * exact message sequences. ScriptedRfbServer sets up the socket and runs the script on its own
 * thread, handing it a Peer whose blocking calls send server messages and read the client's. Peer
 * stacks its streams: raw socket, optional security layer, and version 4 framing once
 * startFraming() is called, with in_ and out_ pointing at the layer in use. A script first goes
 * through version, security and init in order, since the version read decides the later formats.
 * Its exceptions become the text that error() returns, and the mutex guards that result between
 * the script's thread and the test's.
 */
#include "ScriptedRfbServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "crypto/Des.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/OutStream.h"
#include "rfb/ElevateExtensions.h"
#include "rfb/MsgTypes.h"

namespace rfbtest {

namespace {

// What a test server accepts of a client text before calling it broken.
constexpr uint32_t kMaxClientText = 1 << 20;

// Reads a length byte and then that many bytes, 0 to 255. A length of 0 gives an empty string
// without a further read.
std::string readStr8(rdr::InStream& in) {
  uint8_t n = in.readU8();
  std::string s(n, '\0');
  if (n) in.copyBytes(s.data(), n);
  return s;
}

// The length has one byte, so longer text is cut: 300 characters go out as a length of 255 and the
// first 255 bytes.
void writeStr8(rdr::OutStream& out, const std::string& s) {
  size_t n = s.size() > 255 ? 255 : s.size();
  out.writeU8(static_cast<uint8_t>(n));
  out.writeBytes(s.data(), static_cast<int32_t>(n));
}

std::vector<uint8_t> bytesOf(const rdr::MemOutStream& out) {
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

// Writes left, top, width and height as 16 bits each, the order RFB uses. The casts keep just the
// low 16 bits of a larger or negative value.
void writeRectHeader(rdr::OutStream& out, const rfb::Rect& r) {
  out.writeU16(static_cast<uint16_t>(r.tl.x));
  out.writeU16(static_cast<uint16_t>(r.tl.y));
  out.writeU16(static_cast<uint16_t>(r.width()));
  out.writeU16(static_cast<uint16_t>(r.height()));
}

}  // namespace

// One line of text for failure messages and for scripts to compare. Rectangles are shown by their
// corners, not their size: an incremental request for 10 by 20 pixels at 5,6 adds " 5,6-15,26 inc
// 1 second 0".
std::string ClientRecord::describe() const {
  plat::DString s;
  s.appendf("type %d", type);
  switch (type) {
    case rfb::msgTypeSetEncodings:
      for (int32_t e : encodings) s.appendf(" %d", e);
      break;
    case rfb::msgTypeFramebufferUpdateRequest:
      s.appendf(" %d,%d-%d,%d inc %d second %d", rect.tl.x, rect.tl.y, rect.br.x, rect.br.y,
                incremental ? 1 : 0, secondFlag ? 1 : 0);
      break;
    case rfb::msgTypeKeyEvent:
      s.appendf(" key %X down %d", key, down ? 1 : 0);
      break;
    case rfb::msgTypePointerEvent:
      s.appendf(" at %d,%d buttons %u", position.x, position.y, buttons);
      break;
    case rfb::msgTypeSync:
      s.appendf(" id %08X reply %d", syncId, isReply ? 1 : 0);
      break;
    default:
      if (!text.empty()) s.appendf(" \"%s\"", text.c_str());
      break;
  }
  return s.c_str();
}

// Peer.

ScriptedRfbServer::Peer::Peer(int fd, int32_t timeoutMs)
    : fd_(fd),
      rawIn_(std::make_unique<rdr::FdInStream>(fd)),
      rawOut_(std::make_unique<rdr::FdOutStream>(fd)) {
  rawIn_->setTimeout(timeoutMs);
  // Reads block, so nothing is ever read again: the buffer need not keep
  // what was read, which a long message (1 MiB of clipboard text) outgrows.
  rawIn_->setRewindable(false);
  // The framing streams exist from the start, but in_ and out_ pass them by until startFraming()
  // switches over.
  framedIn_.setUnderlying(rawIn_.get());
  framedOut_ = std::make_unique<rdr::OutStreamV4>(rawOut_.get());
  in_ = baseIn_ = rawIn_.get();
  out_ = baseOut_ = rawOut_.get();
}

// Puts a security layer between the socket and the framing; a null stream means the raw one for
// that direction. The caller keeps ownership of both streams, which must outlive their use here.
void ScriptedRfbServer::Peer::setSecurityStreams(rdr::InStream* in, rdr::OutStream* out) {
  baseIn_ = in ? in : rawIn_.get();
  baseOut_ = out ? out : rawOut_.get();
  framedIn_.setUnderlying(baseIn_);
  // The old framing stream is destroyed here, so out_ must be set again below, and a stream
  // returned by an earlier startMsg() must no longer be used.
  framedOut_ = std::make_unique<rdr::OutStreamV4>(baseOut_);
  in_ = framing_ ? static_cast<rdr::InStream*>(&framedIn_) : baseIn_;
  out_ = framing_ ? static_cast<rdr::OutStream*>(framedOut_.get()) : baseOut_;
}

ScriptedRfbServer::Peer::~Peer() = default;

// Writes the bytes as they are, below the framing even in version 4, so a script can send
// handshake data or a message it has built by hand.
void ScriptedRfbServer::Peer::send(const std::vector<uint8_t>& bytes) {
  baseOut_->writeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  baseOut_->flush();
}

// Blocks until n bytes have come. It reads through in_, so after startFraming() it takes its bytes
// from the framed stream.
std::vector<uint8_t> ScriptedRfbServer::Peer::receive(int32_t n) {
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  if (n) in_->copyBytes(bytes.data(), n);
  return bytes;
}

// Three digits for each number give the fixed 12 bytes of an RFB version line: 3 and 8 become "RFB
// 003.008" and a newline.
void ScriptedRfbServer::Peer::sendVersion(int major, int minor) {
  char line[16];
  std::snprintf(line, sizeof line, "RFB %03d.%03d\n", major, minor);
  sendVersionLine(line);
}

void ScriptedRfbServer::Peer::sendVersionLine(const std::string& line) {
  send(std::vector<uint8_t>(line.begin(), line.end()));
}

std::string ScriptedRfbServer::Peer::readVersionLine() {
  std::vector<uint8_t> line = receive(12);
  std::string text(line.begin(), line.end());
  int major = 0, minor = 0;
  // The version is taken over from the client's line, because the formats used from here on depend
  // on it. A line that does not parse leaves the version as it was, and the script still gets the
  // text.
  if (std::sscanf(text.c_str(), "RFB %3d.%3d", &major, &minor) == 2) setVersion(major, minor);
  return text;
}

// In version 3.3 the server decides alone: the first type goes out as 32 bits and is returned with
// no answer read. In the others a count and one byte for each type go out, and the client's choice
// is read and returned.
uint32_t ScriptedRfbServer::Peer::offerTypes(const std::vector<uint32_t>& types) {
  if (major_ == 3 && minor_ == 3) {
    baseOut_->writeU32(types.empty() ? 0 : types[0]);
    baseOut_->flush();
    return types.empty() ? 0 : types[0];
  }
  baseOut_->writeU8(static_cast<uint8_t>(types.size()));
  for (uint32_t t : types) baseOut_->writeU8(static_cast<uint8_t>(t));
  baseOut_->flush();
  return baseIn_->readU8();
}

// A type or count of zero, followed by the reason, tells the client that it is turned away. The
// zero has 32 bits in version 3.3 and 8 bits otherwise, matching offerTypes().
void ScriptedRfbServer::Peer::refuse(const std::string& reason) {
  if (major_ == 3 && minor_ == 3)
    baseOut_->writeU32(0);
  else
    baseOut_->writeU8(0);
  baseOut_->writeString(reason.c_str(), static_cast<int32_t>(reason.size()));
  baseOut_->flush();
}

// Sends the 16 byte challenge and tells whether the client's answer is right. The verdict is just
// returned; the script has to send it with securityResult().
bool ScriptedRfbServer::Peer::passwordChallenge(const std::string& password,
                                                const uint8_t challenge[16]) {
  baseOut_->writeBytes(challenge, 16);
  baseOut_->flush();
  uint8_t response[16];
  baseIn_->copyBytes(response, 16);
  // The expected answer, worked out here independently of the client class.
  uint8_t key[8] = {};
  // A DES key has 8 bytes: a longer password is cut and a shorter one is filled up with zeros, so
  // "abc" leaves five zero bytes.
  std::memcpy(key, password.data(), password.size() < 8 ? password.size() : 8);
  crypto::DesSchedule schedule;
  schedule.setEncryptKey(key);
  uint8_t expected[16];
  // The two halves of the challenge are encrypted separately with the same key, 8 bytes each.
  crypto::DesSchedule::cryptBlock(schedule, challenge, expected);
  crypto::DesSchedule::cryptBlock(schedule, challenge + 8, expected + 8);
  return std::memcmp(expected, response, 16) == 0;
}

void ScriptedRfbServer::Peer::securityResult(uint32_t result, const std::string& reason) {
  baseOut_->writeU32(result);
  // A reason follows a failure from version 3.8 on. An older client does not expect one and would
  // take its bytes for something else.
  if (result != 0 && (major_ > 3 || minor_ >= 8))
    baseOut_->writeString(reason.c_str(), static_cast<int32_t>(reason.size()));
  baseOut_->flush();
}

// Does nothing below version 4, so a script can call it whatever version was agreed. From here on
// in_ and out_ go through the framing.
void ScriptedRfbServer::Peer::startFraming() {
  if (major_ < 4) return;
  framing_ = true;
  in_ = &framedIn_;
  out_ = framedOut_.get();
}

// Opens a message and returns the stream for its body. The type has 16 bits in a frame and 8
// without one. Each call needs an endMsg() after the body, which closes the frame or, without
// framing, sends what is buffered.
rdr::OutStream& ScriptedRfbServer::Peer::startMsg(int type) {
  if (framing_) {
    framedOut_->startMsg();
    framedOut_->writeU16(static_cast<uint16_t>(type));
  } else {
    baseOut_->writeU8(static_cast<uint8_t>(type));
  }
  return *out_;
}

void ScriptedRfbServer::Peer::endMsg() {
  if (framing_)
    framedOut_->endMsg(true);
  else
    baseOut_->flush();
}

// Returns the client's shared flag. In version 4 it arrives as a framed message, and a message of
// another type there throws; before that it is a bare byte with no type.
bool ScriptedRfbServer::Peer::readClientInit() {
  ClientRecord r;
  if (framing_) {
    r = readClientMessage();
    if (r.type != rfb::msgTypeClientInit)
      throw plat::ExceptionFmt("expected ClientInit, got %s", r.describe().c_str());
    return r.on;
  }
  return baseIn_->readU8() != 0;
}

void ScriptedRfbServer::Peer::serverInit(int width, int height, const rfb::PixelFormat& pf,
                                         const std::string& name) {
  if (framing_) {
    rdr::OutStream& os = startMsg(rfb::msgTypeServerInit);
    os.writeU16(static_cast<uint16_t>(width));
    os.writeU16(static_cast<uint16_t>(height));
    pf.write(os);
    // The framed form has a one byte length, so a name is cut at 255 bytes here but not in the
    // older form below.
    writeStr8(os, name);
    endMsg();
    return;
  }
  baseOut_->writeU16(static_cast<uint16_t>(width));
  baseOut_->writeU16(static_cast<uint16_t>(height));
  pf.write(*baseOut_);
  baseOut_->writeString(name.c_str(), static_cast<int32_t>(name.size()));
  baseOut_->flush();
}

void ScriptedRfbServer::Peer::bell() {
  startMsg(rfb::msgTypeBell);
  endMsg();
}

void ScriptedRfbServer::Peer::serverCutText(const std::string& text) {
  rdr::OutStream& os = startMsg(rfb::msgTypeServerCutText);
  // Three bytes of padding stand between the type and the text length in RFB.
  os.writeU8(0);
  os.writeU8(0);
  os.writeU8(0);
  os.writeString(text.c_str(), static_cast<int32_t>(text.size()));
  endMsg();
}

void ScriptedRfbServer::Peer::enableExtension(const std::string& name, bool on) {
  rdr::OutStream& os = startMsg(rfb::msgTypeExtensionEnable);
  writeStr8(os, name);
  os.writeU8(on ? 1 : 0);
  endMsg();
}

// The body goes out without a length of its own, so in version 4 the end of the frame marks its
// end.
void ScriptedRfbServer::Peer::extensionMsg(const std::string& name,
                                           const std::vector<uint8_t>& body) {
  rdr::OutStream& os = startMsg(rfb::msgTypeExtensionMsg);
  writeStr8(os, name);
  os.writeBytes(body.data(), static_cast<int32_t>(body.size()));
  endMsg();
}

void ScriptedRfbServer::Peer::offerExtensions(const std::vector<std::string>& names) {
  for (const std::string& name : names) enableExtension(name, true);
}

void ScriptedRfbServer::Peer::elevateResult(bool ok, const std::string& reason) {
  // The body is put together in memory first, since extensionMsg() takes it whole.
  rdr::MemOutStream body;
  body.writeU8(rfbext::CElevateExtension::kResult);
  body.writeU8(ok ? 1 : 0);
  writeStr8(body, reason);
  extensionMsg(rfbext::CElevateExtension::kName, bytesOf(body));
}

void ScriptedRfbServer::Peer::elevatedState(bool elevated) {
  extensionMsg(rfbext::CElevatedExtension::kName,
               {rfbext::CElevatedExtension::kState, uint8_t(elevated ? 1 : 0)});
}

void ScriptedRfbServer::Peer::rebootNeedsElevation(bool needs) {
  extensionMsg(rfbext::CRebootExtension::kName,
               {rfbext::CRebootExtension::kNeedsElevation, uint8_t(needs ? 1 : 0)});
}

void ScriptedRfbServer::Peer::rebootFailed(const std::string& reason) {
  rdr::MemOutStream body;
  body.writeU8(rfbext::CRebootExtension::kFailed);
  writeStr8(body, reason);
  extensionMsg(rfbext::CRebootExtension::kName, bytesOf(body));
}

// Unpacks a record that readClientMessage() returned, and throws if it is another message or
// another kind of Elevate message. User and password are read just when the flag says they follow;
// otherwise both stay empty.
ElevateRequest parseElevateRequest(const ClientRecord& record) {
  if (record.type != rfb::msgTypeExtensionMsg || record.text != rfbext::CElevateExtension::kName)
    throw plat::ExceptionFmt("expected an Elevate request, got %s", record.describe().c_str());
  rdr::MemInStream in(record.data.data(), static_cast<int32_t>(record.data.size()));
  if (in.readU8() != rfbext::CElevateExtension::kRequest)
    throw plat::Exception("Elevate message of another kind");
  ElevateRequest r;
  r.withCredentials = in.readU8() != 0;
  if (r.withCredentials) {
    r.user = in.readString(4096).c_str();
    r.password = in.readString(4096).c_str();
  }
  return r;
}

void ScriptedRfbServer::Peer::sync(uint32_t id, bool isReply) {
  rdr::OutStream& os = startMsg(rfb::msgTypeSync);
  os.writeU32(id);
  os.writeU8(isReply ? 1 : 0);
  endMsg();
}

// The two low bits of the code travel as separate bytes: code 2 goes out as 0 and 1, code 3 as 1
// and 1. Higher bits are dropped. readClientMessage() puts the same two bytes together again.
void ScriptedRfbServer::Peer::closeReason(const std::string& text, uint32_t code,
                                          const std::string& type) {
  rdr::OutStream& os = startMsg(rfb::msgTypeCloseReason);
  writeStr8(os, text);
  os.writeU8(code & 1);
  os.writeU8((code & 2) ? 1 : 0);
  writeStr8(os, type);
  endMsg();
}

// Announces a new size as an update with a single rectangle that has no pixel data. Framed, the
// update is three messages: start, rectangle and end. Otherwise it is one message with a count of
// 1.
void ScriptedRfbServer::Peer::desktopSize(int width, int height) {
  rfb::Rect r(0, 0, width, height);
  if (framing_) {
    startMsg(rfb::msgTypeFramebufferUpdateStart);
    endMsg();
    // A framed rectangle carries its encoding in the low 15 bits of the message type. DesktopSize
    // is -223 in RFB, which the mask turns into 0x7F21; the older form below sends the full signed
    // 32 bits.
    rdr::OutStream& os = startMsg(rfb::msgTypeRectFlag | (rfb::pseudoEncodingDesktopSize & 0x7FFF));
    writeRectHeader(os, r);
    endMsg();
    startMsg(rfb::msgTypeFramebufferUpdateEnd);
    endMsg();
    return;
  }
  rdr::OutStream& os = startMsg(rfb::msgTypeFramebufferUpdate);
  os.writeU8(0);
  os.writeU16(1);
  writeRectHeader(os, r);
  os.writeS32(rfb::pseudoEncodingDesktopSize);
  endMsg();
}

// Wraps the pixels as raw rectangles. They must already be in the format the client expects, as
// nothing is converted.
void ScriptedRfbServer::Peer::rawUpdate(const std::vector<RawRect>& rects) {
  std::vector<EncodedRect> encoded;
  for (const RawRect& rr : rects) encoded.push_back({rr.r, rfb::encodingRaw, rr.pixels});
  update(encoded);
}

// Sends the data of each rectangle untouched and does not check it against the encoding or the
// size, so a script can also send data that does not fit. With no rectangles, the framed form is a
// start and an end, and the other form has a count of 0.
void ScriptedRfbServer::Peer::update(const std::vector<EncodedRect>& rects) {
  if (framing_) {
    startMsg(rfb::msgTypeFramebufferUpdateStart);
    endMsg();
    for (const EncodedRect& er : rects) {
      rdr::OutStream& os = startMsg(rfb::msgTypeRectFlag | (er.encoding & 0x7FFF));
      writeRectHeader(os, er.r);
      os.writeBytes(er.data.data(), static_cast<int32_t>(er.data.size()));
      endMsg();
    }
    startMsg(rfb::msgTypeFramebufferUpdateEnd);
    endMsg();
    return;
  }
  rdr::OutStream& os = startMsg(rfb::msgTypeFramebufferUpdate);
  os.writeU8(0);
  // Without framing the client learns the number of rectangles in advance, while the framed form
  // marks the end with a message.
  os.writeU16(static_cast<uint16_t>(rects.size()));
  for (const EncodedRect& er : rects) {
    writeRectHeader(os, er.r);
    os.writeS32(er.encoding);
    os.writeBytes(er.data.data(), static_cast<int32_t>(er.data.size()));
  }
  endMsg();
}

// Sends colours for consecutive entries beginning at first. Each one takes three 16 bit values, so
// two colours add 12 bytes after the count.
void ScriptedRfbServer::Peer::colourMapEntries(
    int first, const std::vector<std::array<uint16_t, 3>>& colours) {
  rdr::OutStream& os = startMsg(rfb::msgTypeSetColourMapEntries);
  os.writeU8(0);
  os.writeU16(static_cast<uint16_t>(first));
  os.writeU16(static_cast<uint16_t>(colours.size()));
  for (const auto& c : colours)
    for (uint16_t v : c) os.writeU16(v);
  endMsg();
}

// The rectangle is the destination. The data is just the top left corner of the source, as the
// size is the same.
void ScriptedRfbServer::Peer::copyRectUpdate(const rfb::Rect& r, rfb::Point source) {
  auto body = [&](rdr::OutStream& os) { writeRectHeader(os, r); };
  if (framing_) {
    startMsg(rfb::msgTypeFramebufferUpdateStart);
    endMsg();
    rdr::OutStream& os = startMsg(rfb::msgTypeRectFlag | rfb::encodingCopyRect);
    body(os);
    os.writeU16(static_cast<uint16_t>(source.x));
    os.writeU16(static_cast<uint16_t>(source.y));
    endMsg();
    startMsg(rfb::msgTypeFramebufferUpdateEnd);
    endMsg();
    return;
  }
  rdr::OutStream& os = startMsg(rfb::msgTypeFramebufferUpdate);
  os.writeU8(0);
  os.writeU16(1);
  body(os);
  os.writeS32(rfb::encodingCopyRect);
  os.writeU16(static_cast<uint16_t>(source.x));
  os.writeU16(static_cast<uint16_t>(source.y));
  endMsg();
}

// Reads one client message into a record, blocking until it is there. The type decides which
// fields are filled, and the rest keep their defaults. Sync requests may be answered on the way,
// and with autoAnswerSyncs they are not returned at all, so the loop goes on to the next message.
ClientRecord ScriptedRfbServer::Peer::readClientMessage() {
  for (;;) {
    ClientRecord r;
    rdr::InStream& in = *in_;
    if (framing_) {
      framedIn_.startMsg(true);
      r.type = in.readU16();
    } else {
      r.type = in.readU8();
    }
    // Keeps the unread part of a frame in data. Without framing there is no known end to read up
    // to, so nothing is taken.
    auto rest = [&]() {
      if (!framing_) return;
      while (!framedIn_.atEnd()) r.data.push_back(in.readU8());
    };
    switch (r.type) {
      case rfb::msgTypeSetPixelFormat:
        in.skip(3);
        r.pf.read(in);
        break;
      case rfb::msgTypeSetEncodings: {
        in.skip(1);
        int n = in.readU16();
        for (int i = 0; i < n; i++) r.encodings.push_back(in.readS32());
        rest();
        break;
      }
      case rfb::msgTypeFramebufferUpdateRequest: {
        int x, y, w, h;
        // The incremental flag comes before the rectangle in version 3 and after it in a frame,
        // where a second flag follows. The size is turned into corners: 30 by 40 at 10,20 gives
        // 10,20 to 40,60.
        if (!framing_) r.incremental = in.readU8() != 0;
        x = in.readU16();
        y = in.readU16();
        w = in.readU16();
        h = in.readU16();
        r.rect = rfb::Rect(x, y, x + w, y + h);
        if (framing_) {
          r.incremental = in.readU8() != 0;
          r.secondFlag = in.readU8() != 0;
        }
        break;
      }
      case rfb::msgTypeKeyEvent:
        r.down = in.readU8() != 0;
        in.skip(2);
        r.key = in.readU32();
        break;
      case rfb::msgTypePointerEvent:
        r.buttons = in.readU8();
        r.position.x = in.readU16();
        r.position.y = in.readU16();
        break;
      case rfb::msgTypeClientCutText: {
        in.skip(3);
        uint32_t n = in.readU32();
        // Checked before the text is given its memory, so a wrong length cannot ask for gigabytes.
        // Exactly 1048576 bytes still pass.
        if (n > kMaxClientText) throw plat::Exception("client cut text too long");
        r.text.resize(n);
        if (n) in.copyBytes(r.text.data(), static_cast<int32_t>(n));
        break;
      }
      case rfb::msgTypeClientInit:
        // Before version 4 the flag is a bare byte that readClientInit() reads, so this type
        // number has no place among the messages.
        if (!framing_) throw plat::Exception("ClientInit type in version 3");
        r.on = in.readU8() != 0;
        break;
      case rfb::msgTypeExtensionEnable:
        r.text = readStr8(in);
        r.on = in.readU8() != 0;
        break;
      case rfb::msgTypeExtensionMsg:
        r.text = readStr8(in);
        rest();
        break;
      case rfb::msgTypeCloseReason: {
        r.text = readStr8(in);
        // The two flag bytes become bits 0 and 1 of the code, which is kept in syncId: 0 and 1
        // give 2.
        uint32_t code = in.readU8() ? 1 : 0;
        code |= in.readU8() ? 2 : 0;
        r.syncId = code;
        r.typeName = readStr8(in);
        break;
      }
      case rfb::msgTypeSync:
        r.syncId = in.readU32();
        r.isReply = in.readU8() != 0;
        break;
      default:
        // An unknown message without a frame has no known length, so the next one could not be
        // found. In a frame it is returned with its bytes in data.
        if (!framing_) throw plat::ExceptionFmt("unknown client message type %d", r.type);
        rest();
        break;
    }
    if (framing_) {
      // Drops what the case above did not read, so that the next startMsg() begins at a frame
      // boundary.
      framedIn_.skipMsg();
      framedIn_.endMsg();
    }
    if (r.type == rfb::msgTypeSync && !r.isReply) {
      if (autoAnswerSyncs) {
        sync(r.syncId, true);
        continue;
      }
      // Answered, and still handed back: a script that waits for input
      // between its own steps must get its turn while the viewer, quiet,
      // sends nothing else.
      if (answerKeepAlive && r.syncId == rfb::syncIdKeepAlive) sync(r.syncId, true);
    }
    return r;
  }
}

// Tells whether a read would find input, waiting up to waitMs. The buffers of all three layers
// come first, because bytes already taken from the socket no longer show up in poll. A closed
// connection also counts as ready, as the next read returns at once.
bool ScriptedRfbServer::Peer::inputReady(int32_t waitMs) {
  if (in_->nUnread() > 0 || baseIn_->nUnread() > 0 || rawIn_->nUnread() > 0) return true;
  struct pollfd p = {fd_, POLLIN, 0};
  return ::poll(&p, 1, waitMs) > 0;
}

// Ends the connection in both directions after sending what is buffered. A failed flush is
// ignored, as the client may be gone already. The descriptor stays open, because ScriptedRfbServer
// closes it.
void ScriptedRfbServer::Peer::drop() {
  try {
    baseOut_->flush();
  } catch (const plat::Exception&) {
  }
  ::shutdown(fd_, SHUT_RDWR);
}

// Server.

ScriptedRfbServer::ScriptedRfbServer(Transport transport, int32_t timeoutMs)
    : transport_(transport), timeoutMs_(timeoutMs) {
  // A socket pair has both ends ready at once, the client's waiting for takeClientFd().
  if (transport == Transport::SocketPair) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
      throw plat::SystemException("socketpair", errno);
    serverFd_ = fds[0];
    clientFd_ = fds[1];
    return;
  }
  // Connecting is left to the script's thread, which tries until the other side listens.
  if (transport == Transport::ConnectOut) return;
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 1) != 0)
    throw plat::SystemException("listen", errno);
  // Port 0 was asked for, so the port the kernel chose has to be read back.
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

ScriptedRfbServer::~ScriptedRfbServer() {
  // Wakes a script still blocked on its socket.
  if (serverFd_ >= 0) ::shutdown(serverFd_, SHUT_RDWR);
  // Does the same for a thread that waits for a client. Closing comes after the join, so that no
  // descriptor number can be reused while the thread still works with it.
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (serverFd_ >= 0) ::close(serverFd_);
  if (clientFd_ >= 0) ::close(clientFd_);
  if (listenFd_ >= 0) ::close(listenFd_);
}

// Hands the client's end to the caller, who then has to close it. A second call returns -1, as do
// the transports that create no client end.
int ScriptedRfbServer::takeClientFd() {
  int fd = clientFd_;
  clientFd_ = -1;
  return fd;
}

// Starts the script on a new thread. A thread from an earlier run must have been joined by wait()
// before, since assigning over a joinable std::thread ends the program.
void ScriptedRfbServer::run(Script script) {
  {
    // A loopback server runs its next script for the next client, on the
    // same port.
    std::lock_guard<std::mutex> lock(mutex_);
    if (transport_ == Transport::Loopback && serverFd_ >= 0) {
      ::close(serverFd_);
      serverFd_ = -1;
    }
    // Cleared before the thread starts, so that wait() cannot take the result of the last script
    // for this one's.
    finished_ = false;
    error_.clear();
  }
  thread_ = std::thread([this, script = std::move(script)] { thread(script); });
}

// The body of the script's thread: get a connection, run the script, store the result. The
// exceptions are caught here because one that left a std::thread would end the program.
void ScriptedRfbServer::thread(Script script) {
  std::string error;
  try {
    if (transport_ == Transport::Loopback) {
      pollfd p{listenFd_, POLLIN, 0};
      if (::poll(&p, 1, timeoutMs_) <= 0) throw plat::Exception("no client connected");
      int fd = ::accept(listenFd_, nullptr, nullptr);
      if (fd < 0) throw plat::SystemException("accept", errno);
      // Held just to store the descriptor. If it were held during the script, wait() and error()
      // would block until the script ended.
      std::lock_guard<std::mutex> lock(mutex_);
      serverFd_ = fd;
    }
    if (transport_ == Transport::ConnectOut) {
      const int fd = connectOut();
      std::lock_guard<std::mutex> lock(mutex_);
      serverFd_ = fd;
    }
    // The peer lives inside the try block, so it is gone before finished_ is set.
    Peer peer(serverFd_, timeoutMs_);
    script(peer);
  } catch (const plat::Exception& e) {
    error = std::string(e.type()) + ": " + e.msg();
  } catch (const std::exception& e) {
    error = e.what();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Both are set under one lock, so whoever sees finished_ also sees the error that belongs to it.
  error_ = error;
  finished_ = true;
}

// Connects to target_ on loopback and tries again every 50 ms while the connection is refused, as
// the client may not listen yet. Another error, or a refusal after the deadline, throws.
int ScriptedRfbServer::connectOut() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(target_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  for (;;) {
    // Each try gets a new socket, as the state of one after a failed connect is not specified.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw plat::SystemException("socket", errno);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    // Saved before close(), which may change errno.
    const int err = errno;
    ::close(fd);
    if (err != ECONNREFUSED || std::chrono::steady_clock::now() > deadline)
      throw plat::SystemException("connect", err);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Looks every 5 ms whether the script has ended, and returns true if it ended without an error. On
// a timeout it returns false and leaves the thread running, to be joined by a later call or by the
// destructor.
bool ScriptedRfbServer::wait(int32_t timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (finished_) break;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (thread_.joinable()) thread_.join();
  return error().empty();
}

// Returns a copy made under the lock, as the script's thread may be writing the text.
std::string ScriptedRfbServer::error() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

}  // namespace rfbtest
