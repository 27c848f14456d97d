/*
 * Does the connection work shared by the protocol objects built on it: accept takes the streams,
 * change hooks tell the subclass, and writers come from virtual getters that may return null.
 * Extensions move through phase 0 (not started), 1 (starting) and 2 (enabled on the wire), and a
 * late registration is handled according to the phase it meets. One timer sends keep-alive syncs
 * and another waits for the answer. Failures end in close, which throws here, and inProcessMsg_
 * decides whether an error is closed on the spot or left to the caller.
 */
#include "rfb/Connection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "io/PortDgram.h"
#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "plat/Utf8.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/Extension.h"
#include "rfb/MsgTypes.h"
#include "rfb/MsgWriter.h"
#include "rfb/Proto.h"
#include "rfb/RfbStrings.h"

namespace rfb {

namespace {

RegisterStrings gRegister;

plat::LogSrc vlog("RfbConnection");

plat::BoolParameter gUtf8WireAlways(
    "Utf8WireAlways",
    "Use UTF-8 encoding for strings on the wire even for protocol versions prior to 4.1", true);
plat::BoolParameter gUtf8CutTextAlways(
    "Utf8CutTextAlways",
    "Use UTF-8 encoding for clipboard text on the wire even for protocol versions prior to 4.1",
    false);

// Clamps instead of overflowing: 2147483 s gives 2147483000 ms, which still fits, while 2147484 s
// would pass 2147483647. The unsigned cast sends negative seconds to the same maximum.
int32_t secondsToMs(int32_t seconds) {
  if (static_cast<uint32_t>(seconds) >= 2147484u) return 0x7FFFFFFF;
  return seconds * 1000;
}

// Text read from the wire: Latin-1 converted, or UTF-8 repaired when invalid.
plat::String fromWire(const char* bytes, size_t length, bool utf8, size_t* outLength) {
  if (!utf8) return plat::latin1ToUtf8(bytes, length, outLength);
  const char* end = bytes + length;
  // An empty string may come without a buffer, which memchr must not be given.
  if (plat::isValidUtf8(bytes, end) && (length == 0 || std::memchr(bytes, 0, length) == nullptr)) {
    *outLength = length;
    return plat::String(bytes, static_cast<int>(length));
  }
  // Reached for malformed UTF-8 and also for valid text with a zero byte inside, which would look
  // cut short to code that reads the result as a C string.
  plat::String fixed = plat::toValidUtf8(bytes, end);
  *outLength = fixed.length();
  return fixed;
}

}  // namespace

plat::BoolParameter& Connection::utf8WireAlwaysParam() { return gUtf8WireAlways; }
plat::BoolParameter& Connection::utf8CutTextAlwaysParam() { return gUtf8CutTextAlways; }

ConnCallback::~ConnCallback() = default;

// A ConnClose passes through as it is; any other exception keeps its message and type and becomes
// a kError close.
ConnClose ConnCallback::translateError(const plat::Exception& e) {
  if (const auto* reason = dynamic_cast<const ConnClose*>(&e)) return *reason;
  return ConnClose(e.msg(), e.type(), ConnClose::kError, nullptr);
}

Connection::Connection(ConnCallback* callback)
    : callback_(callback), keepAliveTimer_(this), responseTimer_(this) {}

// Both timers were given this object as their callback, so they are stopped before its members go
// away.
Connection::~Connection() {
  keepAliveTimer_.cancel();
  responseTimer_.cancel();
}

// in_ is set and announced before out_, so an inStreamChanged override that runs here must not
// count on the new output stream. The media notification comes last, when both streams are in
// place; no channel is opened here.
void Connection::accept(io::Io* io) {
  io_ = io;
  in_ = io->inStream();
  inStreamChanged();
  out_ = io->outStream();
  outStreamChanged();
  io->setTimeout(20000);
  if (io->dgramSwitch()) mediaChannelChanged();
}

void Connection::openMediaChannel() {
  if (mediaChannel_ || !io_) return;
  plat::SharedPtr<io::DgramSwitch> sw = io_->dgramSwitch();
  if (!sw) return;
  mediaChannel_ = plat::SharedPtr<io::Dgram>(new io::PortDgram(sw, kMediaPort, kMediaPort));
  mediaChannelChanged();
}

void Connection::setMediaChannel(plat::SharedPtr<io::Dgram> channel, bool protectedChannel) {
  mediaChannel_ = std::move(channel);
  // Tests mediaChannel_ and not the parameter, which the move has emptied. Without a channel the
  // flag stays false whatever the caller passed.
  mediaProtected_ = protectedChannel && mediaChannel_;
  mediaChannelChanged();
}

// The reason is stored before the throw, so closeReason() still answers after the exception has
// been caught.
void Connection::close(const ConnClose& reason) {
  closeReason_ = reason;
  throw ConnClose(reason);
}

void Connection::suspendMsgs(bool) { PLAT_ASSERTF(0, "suspendMsgs not implemented"); }

const plat::StringSet& Connection::getIoProperties() const {
  return io_ ? io_->flags() : plat::emptyStringSet();
}

void Connection::forgetIoProperties(const char* prefix) {
  if (io_) io_->clearFlagsWithPrefix(prefix);
}

bool Connection::ioHasProperty(const char* name) const { return io_ && io_->hasFlag(name); }

// Returns silently while inProcessMsg_ is set, so a catch block that may run there has to rethrow
// for itself. Otherwise the base close leaves by exception and code after the call does not run.
void Connection::closeWithError(const plat::Exception& e) {
  if (inProcessMsg_) return;
  if (callback_) {
    close(callback_->translateError(e));
  } else {
    ConnClose reason(e.msg(), e.type(), ConnClose::kError, nullptr);
    close(reason);
  }
}

void Connection::peerClosed(const ConnClose& reason) {
  if (callback_) {
    // The callback hears the peer's own reason first, since close throws in this class and nothing
    // after it would run.
    callback_->closing(this, reason);
    close(callback_->translateError(reason));
  } else {
    close(reason);
  }
}

// Extensions.

void Connection::sendEnable(Extension* ext, bool on) {
  // Without a writer or a name nothing is sent and the extension's enabled callback is not called;
  // with both, it is called after the message was written.
  MsgWriter* writer = getExtensionWriter();
  const char* name = ext->name();
  if (writer && name) {
    vlog.debug("Enabling extension '%s' %d", name, on ? 1 : 0);
    writer->writeExtensionEnable(name, on);
    ext->enabled(*this, on);
  }
}

void Connection::enableExtension(Extension* ext, bool on) {
  auto it = std::find_if(extensions_.begin(), extensions_.end(),
                         [ext](const ExtEntry& e) { return e.ext == ext; });
  bool registered = it != extensions_.end();
  // Registering twice or dropping an unknown extension ends here, so erase below gets a real
  // position.
  if (on == registered) return;
  if (on)
    extensions_.push_back({ext, false});
  else
    extensions_.erase(it);
  // In phase 0 the entry just waits for startExtensions. The list has already changed at this
  // point, so a failing send leaves the new registration state in place.
  if (extensionPhase_ == 1) {
    ext->start(*this, on);
  } else if (extensionPhase_ == 2) {
    // Telling a peer that has gone fails the write: the connection ends
    // with it, and the caller (a module leaving its session, say) goes on.
    // Inside message processing the caller closes with it.
    try {
      sendEnable(ext, on);
    } catch (const plat::Exception& e) {
      if (inProcessMsg_) throw;
      closeWithError(e);
    }
  }
  // An extension that joins late has missed earlier peerExtensionEnabled calls, so the names
  // remembered from them are replayed to it.
  if (on) {
    for (const std::string& name : peerExtensions_) ext->peerEnabled(*this, name.c_str(), true);
  }
}

void Connection::startExtensions() {
  // With no extension to report through extensionReady, the phase has to be finished here.
  if (extensions_.empty()) {
    extensionPhase_ = 2;
    extensionsReady();
    return;
  }
  // Set before the loop: an extension may call extensionReady from inside start, and that call is
  // ignored outside phase 1.
  extensionPhase_ = 1;
  // An extension may register or drop others while starting.
  std::vector<Extension*> exts;
  for (const ExtEntry& e : extensions_) exts.push_back(e.ext);
  for (Extension* ext : exts) ext->start(*this, true);
}

void Connection::extensionReady(Extension* ext) {
  if (extensionPhase_ != 1) return;
  auto it = std::find_if(extensions_.begin(), extensions_.end(),
                         [ext](const ExtEntry& e) { return e.ext == ext; });
  // Unknown and repeated reports are dropped. With two extensions, the first report returns from
  // the loop below and the second completes the phase.
  if (it == extensions_.end() || it->ready) return;
  it->ready = true;
  for (const ExtEntry& e : extensions_)
    if (!e.ready) return;
  // Moved to 2 before anything is sent, so an extension registered by one of the calls below is
  // announced by enableExtension itself; the copied list does not hold it.
  extensionPhase_ = 2;
  try {
    std::vector<Extension*> exts;
    for (const ExtEntry& e : extensions_) exts.push_back(e.ext);
    for (Extension* e : exts) {
      // The phase is read again for each extension, in case one of these calls sets it back; in
      // phase 1 the rest get start instead of an enable message.
      if (extensionPhase_ == 2)
        sendEnable(e, true);
      else if (extensionPhase_ == 1)
        e->start(*this, true);
    }
    extensionsReady();
  } catch (plat::Exception& e) {
    // Inside message processing the caller closes with it; closeWithError
    // would drop it there.
    if (inProcessMsg_) throw;
    closeWithError(e);
  }
}

void Connection::notifyInitialised() {
  for (const ExtEntry& e : extensions_) e.ext->initialised(*this);
}

void Connection::notifyWriteReady() {
  // Goes by index and asks for size and writer on each turn, as writeReady may change the list or
  // leave no writer to use. The round stops at the first null writer.
  for (size_t i = 0; i < extensions_.size() && getExtensionWriter(); i++)
    extensions_[i].ext->writeReady(*this);
}

// Ends because enableExtension removes the entry before it tells the peer.
void Connection::disableAllExtensions() {
  while (!extensions_.empty()) enableExtension(extensions_.back().ext, false);
}

Extension* Connection::findExtension(const char* name) const {
  for (const ExtEntry& e : extensions_)
    if (std::strcmp(e.ext->name(), name) == 0) return e.ext;
  return nullptr;
}

std::vector<Extension*> Connection::enabledExtensions() const {
  std::vector<Extension*> out;
  for (const ExtEntry& e : extensions_) out.push_back(e.ext);
  return out;
}

bool Connection::peerHasExtension(const char* name) const {
  return peerExtensions_.count(name) != 0;
}

void Connection::peerExtensionEnabled(const char* name, bool on) {
  vlog.debug("Peer extension '%s' enabled %d", name, on ? 1 : 0);
  if (on)
    peerExtensions_.insert(name);
  else
    peerExtensions_.erase(name);
  for (const ExtEntry& e : extensions_) e.ext->peerEnabled(*this, name, on);
}

bool Connection::dispatchExtensionMsg(const char* name, rdr::InStream& in) {
  if (Extension* ext = findExtension(name)) return ext->processMsg(in, *this);
  vlog.debug("Ignoring extension message '%s'", name);
  return true;
}

// Sync and keep-alive.

void Connection::syncReceived(uint32_t id, bool isReply) {
  if (callback_) callback_->syncReceived(this, id, isReply);
  // A request is answered with its own id and goes no further; the timer and the extensions see
  // replies only.
  if (!isReply) {
    if (MsgWriter* writer = getWriter()) writer->writeSync(id, true);
    return;
  }
  // Replies with other ids leave the keep-alive wait running.
  if (id == syncIdKeepAlive) responseTimer_.cancel();
  for (const ExtEntry& e : extensions_) e.ext->syncReceived(*this, id);
}

void Connection::serverCutText(int32_t length, const char* text) {
  if (callback_) callback_->serverCutText(this, length, text);
}

void Connection::restartResponseTimer() {
  if (responseTimer_.isRunning()) responseTimer_.start(secondsToMs(keepAliveResponseTimeout_));
}

void Connection::setKeepAliveInterval(int32_t seconds) {
  keepAliveInterval_ = seconds;
  configureKeepAlive();
}

void Connection::configureKeepAlive() {
  int32_t interval = keepAliveInterval_;
  // Such an io caps the interval at 60 seconds and overrides a disabled one: 0 gives 60, 300 gives
  // 60 and 30 stays 30.
  if (ioHasProperty("requiresKeepAlive")) interval = interval == 0 ? 60 : std::min(interval, 60);
  if (interval == 0) {
    keepAliveTimer_.cancel();
  } else if (version_.major >= 4) {
    // setVersion does not call this method, so it has to run again once the version is known;
    // before that the timer stays off.
    vlog.debug("Peer supports sync, KeepAlive enabled");
    keepAliveTimer_.start(secondsToMs(interval));
  } else {
    if (version_.major != 0) vlog.debug("Peer does not support sync, KeepAlive disabled");
    keepAliveTimer_.cancel();
  }
}

bool Connection::timerExpired(plat::Timer* timer) {
  if (timer == &keepAliveTimer_) {
    Proto* proto = getProto();
    // Until the protocol object reports isNormal(), no sync is written and no wait for an answer
    // begins.
    if (!proto || !proto->isNormal()) return true;
    try {
      vlog.debug("Sending keep-alive sync");
      if (MsgWriter* writer = getWriter()) writer->writeSync(syncIdKeepAlive, false);
      // A wait already running is not restarted: with a time-out longer than
      // the interval, each sync would push the deadline on for ever.
      if (keepAliveResponseTimeout_ != 0 && !responseTimer_.isRunning())
        responseTimer_.start(secondsToMs(keepAliveResponseTimeout_));
    } catch (plat::Exception& e) {
      closeWithError(e);
      return false;
    }
    return true;
  }
  if (timer == &responseTimer_) {
    const char* text = LOC_TEXT("rfb_connection_no_keep_alive_response");
    ConnClose reason(text, "NoKeepAliveResponse", ConnClose::kError);
    try {
      // The base close stores the reason before it throws, so closeReason() keeps it although the
      // exception is swallowed below.
      close(reason);
    } catch (plat::Exception&) {
      // The base close throws; a timer has no caller to hand it to.
    }
    return false;
  }
  return false;
}

// Wire strings.

bool Connection::utf8Wire() const { return version_.atLeast(4, 1) || gUtf8WireAlways; }
// The defaults of the two parameters differ: a 3.8 peer gets general strings in UTF-8 but
// clipboard text in Latin-1.
bool Connection::utf8CutText() const { return version_.atLeast(4, 1) || gUtf8CutTextAlways; }

plat::String Connection::readString(rdr::InStream& in) {
  // One length byte gives at most 255, so buf is large enough. It gets no terminating zero;
  // fromWire works by length.
  uint8_t len = in.readU8();
  char buf[256];
  in.copyBytes(buf, len);
  size_t outLength;
  return fromWire(buf, len, utf8Wire(), &outLength);
}

plat::String Connection::readString32(rdr::InStream& in, int32_t maxLength) {
  uint32_t len = in.readU32();
  // Checked before the buffer is allocated, so the length on the wire cannot ask for more than
  // maxLength bytes.
  if (len > static_cast<uint32_t>(maxLength)) throw rdr::StringTooLongException();
  std::vector<char> buf(len);
  if (len) in.copyBytes(buf.data(), static_cast<int32_t>(len));
  size_t outLength;
  return fromWire(buf.data(), len, utf8Wire(), &outLength);
}

void Connection::writeString(rdr::OutStream& out, const char* text) {
  if (!text) text = "";
  if (utf8Wire()) {
    // A long text (a typed credential, say) is cut before a character, never
    // inside one.
    size_t len = std::strlen(text);
    // The length goes out as one byte, hence the limit of 255. With 254 ASCII bytes and then a
    // two-byte character, the byte at 255 is a continuation byte, so cut steps back to 254 and the
    // character is dropped whole.
    if (len > 255) {
      const char* cut = text + 255;
      while (cut > text && (static_cast<uint8_t>(*cut) & 0xC0) == 0x80) cut--;
      len = static_cast<size_t>(cut - text);
    }
    out.writeU8(static_cast<uint8_t>(len));
    out.writeBytes(text, static_cast<int32_t>(len));
    return;
  }
  size_t n;
  plat::String latin = plat::utf8ToLatin1(text, static_cast<int>(std::strlen(text)), &n);
  // Latin-1 has one byte per character, so a cut at 255 cannot split one.
  if (n > 255) n = 255;
  out.writeU8(static_cast<uint8_t>(n));
  out.writeBytes(latin.c_str(), static_cast<int32_t>(n));
  // The text may be a typed user name or password.
  plat::wipeAndFreeStr(latin);
}

void Connection::writeString32(rdr::OutStream& out, const char* text) {
  if (!text) text = "";
  if (utf8Wire()) {
    out.writeString(text);
    return;
  }
  size_t n;
  plat::String latin = plat::utf8ToLatin1(text, static_cast<int>(std::strlen(text)), &n);
  out.writeU32(static_cast<uint32_t>(n));
  out.writeBytes(latin.c_str(), static_cast<int32_t>(n));
  // The text may be a typed credential.
  plat::wipeAndFreeStr(latin);
}

// The resulting length can differ from the given one, since Latin-1 characters above 0x7F take
// more bytes in UTF-8 and a repair may change the size.
plat::String Connection::fromWireCutText(int32_t length, const char* bytes, int32_t* outLength) {
  size_t n;
  plat::String text = fromWire(bytes, static_cast<size_t>(length), utf8CutText(), &n);
  *outLength = static_cast<int32_t>(n);
  return text;
}

plat::String Connection::toWireCutText(int32_t length, const char* text, int32_t* outLength) {
  if (utf8CutText()) {
    *outLength = length;
    return plat::String(text, length);
  }
  size_t n;
  plat::String latin = plat::utf8ToLatin1(text, length, &n);
  *outLength = static_cast<int32_t>(n);
  return latin;
}

void Connection::setPixelFormat(const PixelFormat& pf) {
  // A bad format throws before the assignment, so pixelFormat_ keeps its earlier value.
  if (!pf.isValid()) {
    char text[128] = "";
    pf.print(text);
    throw PLAT_PROTOCOL_ERROR("bad pixel format: %s", text);
  }
  pixelFormat_ = pf;
}

// Digits only, from start up to exactly end.
static bool parseNumber(const char* line, int start, int end, int32_t* out) {
  // An empty range is not a number. parseVersionLine passes three digits, at most 999, so v cannot
  // overflow there.
  if (start >= end) return false;
  int32_t v = 0;
  for (int i = start; i < end; i++) {
    if (line[i] < '0' || line[i] > '9') return false;
    v = v * 10 + (line[i] - '0');
  }
  *out = v;
  return true;
}

// "RFB 004.001" gives major 4 and minor 1. The caller must supply at least 11 readable bytes, and
// when just the minor part is bad, out->major has already been written.
bool Connection::parseVersionLine(const char* line, Version* out) {
  return std::strncmp(line, "RFB ", 4) == 0 && line[7] == '.' &&
         parseNumber(line, 4, 7, &out->major) && parseNumber(line, 8, 11, &out->minor);
}

plat::String Connection::closeText(const ConnClose& reason) {
  // The extra 4 covers the two brackets, the space and the ending zero.
  char text[plat::Exception::kMsgSize + plat::Exception::kTypeSize + 4];
  if (reason.type()[0])
    std::snprintf(text, sizeof text, "[%s] %s", reason.type(), reason.msg());
  else
    std::snprintf(text, sizeof text, "%s", reason.msg());
  return plat::String(text);
}

// State record.

void Connection::writeU128(rdr::OutStream& out, const Rect& r) {
  out.writeS32(r.tl.x);
  out.writeS32(r.tl.y);
  out.writeS32(r.br.x);
  out.writeS32(r.br.y);
}

Rect Connection::readU128(rdr::InStream& in) {
  Rect r;
  r.tl.x = in.readS32();
  r.tl.y = in.readS32();
  r.br.x = in.readS32();
  r.br.y = in.readS32();
  return r;
}

// The record carries no field names, so readState must take the same fields in the same order and
// widths. Registered extensions, timers and the media channel are not part of it.
void Connection::writeState(rdr::OutStream& out) const {
  out.writeU8(useCopyRect ? 1 : 0);
  out.writeU8(useLocalCursor ? 1 : 0);
  out.writeU8(useDesktopSize ? 1 : 0);
  for (const Version* v : {&version_, &peerVersion_, &sentVersion_}) {
    out.writeU8(static_cast<uint8_t>(v->major));
    out.writeU8(static_cast<uint8_t>(v->minor));
  }
  writeU128(out, framebuffer_);
  out.writeString8(desktopName_.c_str());
  out.writeString8(peerUserAgent_.c_str());
  PLAT_ASSERT(peerEncodings_.size() < 65536);
  out.writeU16(static_cast<uint16_t>(peerEncodings_.size()));
  // The low 16 bits go out and readState reads them as signed: -239 travels as 0xFF11 and comes
  // back as -239. Values from -32768 to 32767 survive the trip.
  for (int32_t e : peerEncodings_) out.writeU16(static_cast<uint16_t>(e));
  PLAT_ASSERT(peerExtensions_.size() < 65536);
  out.writeU16(static_cast<uint16_t>(peerExtensions_.size()));
  for (const std::string& name : peerExtensions_) out.writeString8(name.c_str());
  pixelFormat_.write(out);
  out.writeU8(static_cast<uint8_t>(extensionPhase_));
}

void Connection::readState(rdr::InStream& in) {
  useCopyRect = in.readU8() != 0;
  useLocalCursor = in.readU8() != 0;
  useDesktopSize = in.readU8() != 0;
  for (Version* v : {&version_, &peerVersion_, &sentVersion_}) {
    v->major = in.readU8();
    v->minor = in.readU8();
  }
  framebuffer_ = readU128(in);
  desktopName_ = in.readString8(true);
  peerUserAgent_ = in.readString8(true);
  uint16_t nEncodings = in.readU16();
  // Both lists are emptied before filling, so the record replaces earlier contents instead of
  // adding to them.
  peerEncodings_.clear();
  for (int i = 0; i < nEncodings; i++) peerEncodings_.push_back(in.readS16());
  uint16_t nExtensions = in.readU16();
  peerExtensions_.clear();
  for (int i = 0; i < nExtensions; i++) peerExtensions_.insert(in.readString8(true).c_str());
  PixelFormat pf;
  pf.read(in);
  pixelFormat_ = pf;
  // Restores the number alone, with no start or enable call. After a record in phase 2, an
  // extension registered later is announced at once by enableExtension.
  extensionPhase_ = in.readU8();
}

}  // namespace rfb
