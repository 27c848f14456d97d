/*
 * Turns the connection's notifications into lines of text, appended to events as they arrive, so a
 * test can compare both what happened and in which order. Queries such as getSecTypes are answered
 * from plain fields and leave no line. The latest cursor and cut text are also kept whole beside
 * the list, and the next one overwrites them. Tests search the list with has, or compare the
 * complete sequence with joined.
 */
#include "RecordingCallback.h"

#include <algorithm>

#include "plat/DString.h"

namespace rfbtest {

namespace {

// Writes both corners, the bottom-right one exclusive: a rectangle 2 wide and 1 high at 1,2 reads
// 1,2-3,3. Negative corners keep their signs, as in -3,-5-13,11.
std::string rectText(const rfb::Rect& r) {
  return plat::ShortStr("%d,%d-%d,%d", r.tl.x, r.tl.y, r.br.x, r.br.y).c_str();
}

}  // namespace

RecordingCallback::RecordingCallback() = default;
RecordingCallback::~RecordingCallback() = default;

void RecordingCallback::versionSelected(rfb::Connection* conn) {
  events.push_back(
      plat::ShortStr("version %d.%d", conn->version().major, conn->version().minor).c_str());
}

void RecordingCallback::authenticated(rfb::Connection*) { events.push_back("authenticated"); }

void RecordingCallback::closing(rfb::Connection*, const rfb::ConnClose& reason) {
  events.push_back(std::string("closing [") + reason.type() + "] " + reason.msg() + " " +
                   std::to_string(reason.reason()));
}

void RecordingCallback::syncReceived(rfb::Connection*, uint32_t id, bool isReply) {
  events.push_back(plat::ShortStr("sync %08X %d", id, isReply ? 1 : 0).c_str());
}

void RecordingCallback::serverCutText(rfb::Connection*, int32_t length, const char* text) {
  // Copies exactly length bytes, so text needs no closing NUL and may hold NULs inside. length
  // must not be negative, as the cast would turn it into a huge size.
  lastCutText.assign(text, static_cast<size_t>(length));
  events.push_back("cuttext " + std::to_string(length));
}

void RecordingCallback::initialised(rfb::CConnection*) { events.push_back("initialised"); }

void RecordingCallback::setDesktopSize(rfb::CConnection*, rfb::Point size) {
  events.push_back(plat::ShortStr("size %dx%d", size.x, size.y).c_str());
}

void RecordingCallback::setDesktopName(rfb::CConnection*, const char* name) {
  events.push_back(std::string("name ") + name);
}

void RecordingCallback::bell(rfb::CConnection*) { events.push_back("bell"); }

void RecordingCallback::beginRect(rfb::CConnection*, const rfb::Rect& r, int32_t encoding) {
  events.push_back("begin " + rectText(r) + " " + std::to_string(encoding));
}

void RecordingCallback::endRect(rfb::CConnection*, const rfb::Rect& r, int32_t encoding) {
  events.push_back("end " + rectText(r) + " " + std::to_string(encoding));
}

void RecordingCallback::copyRect(rfb::CConnection*, const rfb::Rect& r, rfb::Point delta) {
  events.push_back("copy " + rectText(r) + plat::ShortStr(" %d,%d", delta.x, delta.y).c_str());
}

void RecordingCallback::framebufferUpdateStart(rfb::CConnection*) {
  events.push_back("update start");
}

void RecordingCallback::framebufferUpdateEnd(rfb::CConnection*) { events.push_back("update end"); }

void RecordingCallback::setColourMapEntries(rfb::CConnection*, int32_t first, int32_t count) {
  events.push_back(plat::ShortStr("colours %d %d", first, count).c_str());
}

void RecordingCallback::setCursor(rfb::CConnection*, const plat::SharedPtr<rfb::Cursor>& cursor) {
  // Shares ownership, so the cursor stays readable after the callback returns. A null cursor
  // clears the one kept before.
  lastCursor = cursor;
  events.push_back(cursor ? "cursor " + rectText(cursor->getRect()) : std::string("cursor none"));
}

void RecordingCallback::getSecTypes(rfb::CConnection*, qvutil::SecNums& types, bool& order) {
  types = secTypes;
  order = clientOrder;
}

void RecordingCallback::logonDesktopChanged(rfb::CConnection* conn) {
  events.push_back(std::string("logon ") + (conn->logonDesktop() ? "1" : "0"));
}

void RecordingCallback::audioChanged(rfb::CConnection* conn, rtp::Track* track) {
  events.push_back("audioChanged");
}

void RecordingCallback::setServerPixelFormat(rfb::CConnection* conn, const rfb::PixelFormat& pf) {
  // Starts as an empty string, so the line is still well formed if print writes nothing.
  char text[128] = "";
  pf.print(text);
  events.push_back(std::string("serverPf ") + text);
}

bool RecordingCallback::has(const std::string& event) const {
  // Compares whole lines: "cursor" does not find "cursor none".
  return std::find(events.begin(), events.end(), event) != events.end();
}

std::string RecordingCallback::joined() const {
  std::string out;
  // The separator goes before a line once out holds text, so nothing trails: two events give
  // "bell; update end", and no events give an empty string.
  for (const std::string& e : events) out += (out.empty() ? "" : "; ") + e;
  return out;
}

}  // namespace rfbtest
