/*
 * Supplies what server connection tests need around an SConnection: simple security types, a
 * callback that logs events as text, and a fixture that feeds it client bytes. The fixture creates
 * the connection, hands it input and lets it process messages until it stops. Tests then compare
 * the logged events as exact strings, so a change of format here changes what they must expect.
 */
#include "ServerFixture.h"

#include "loc/Localize.h"
#include "plat/String.h"
#include "qvauth/AuthExceptions.h"
#include "rfb/PixelFormat.h"
#include "rfb/SProtoV3.h"
#include "rfb/SProtoV4.h"

namespace rfbtest {

namespace {

// Top left corner, then bottom right: a rectangle of 64 by 48 at the origin reads "0,0-64,48".
std::string rectText(const rfb::Rect& r) {
  return plat::ShortStr("%d,%d-%d,%d", r.tl.x, r.tl.y, r.br.x, r.br.y).c_str();
}

}  // namespace

// Finishes without reading or sending anything itself. The exchange is marked done before the
// failure is thrown, so the connection meets a failed login after the exchange; only a success
// sets a session.
bool NoExchangeSSecType::processMsg() {
  securityExchangeDone();
  if (failAfterDone_) throw qvauth::AuthFailure("wrong password");
  setSession(std::make_unique<TestSession>(grant_));
  return true;
}

void ServerSecTypes::getSecTypes(const plat::StringSet&, std::vector<uint32_t>& types,
                                 std::vector<plat::String>& verifierNames) {
  types = offer;
  // The names run parallel to the types, one empty name for each.
  verifierNames.assign(offer.size(), plat::String(""));
}

std::unique_ptr<rfb::SSecType> ServerSecTypes::create(uint32_t number, rfb::SProtoV4Down& proto) {
  // Type 1 gets the library's own class unless a failure is wanted. Every other number gets the
  // type without an exchange, whatever the number would normally demand.
  if (number == 1 && !failAfterDone)
    return std::make_unique<rfb::SSecTypeNone>(proto, std::make_unique<TestSession>(grant));
  return std::make_unique<NoExchangeSSecType>(number, proto, grant, failAfterDone);
}

void RecordingSCallback::versionSelected(rfb::Connection* conn) {
  events.push_back(
      plat::ShortStr("version %d.%d", conn->version().major, conn->version().minor).c_str());
}

void RecordingSCallback::closing(rfb::Connection*, const rfb::ConnClose& reason) {
  events.push_back(std::string("closing [") + reason.type() + "] " + reason.msg());
}

// The id is padded to eight hex digits: a reply with id 0x1a is logged as "sync 0000001A 1".
void RecordingSCallback::syncReceived(rfb::Connection*, uint32_t id, bool isReply) {
  events.push_back(plat::ShortStr("sync %08X %d", id, isReply ? 1 : 0).c_str());
}

void RecordingSCallback::serverCutText(rfb::Connection*, int32_t length, const char* text) {
  // Built from the given length, so the text needs no terminator and may contain zero bytes.
  events.push_back("cuttext " + std::string(text, size_t(length)));
}

bool RecordingSCallback::queryConnection(rfb::SConnection*) {
  events.push_back("query");
  return queryAnswer;
}

void RecordingSCallback::clientInit(rfb::SConnection*, bool shared) {
  events.push_back(shared ? "clientInit shared" : "clientInit exclusive");
}

void RecordingSCallback::setPixelFormat(rfb::SConnection*, const rfb::PixelFormat& pf) {
  events.push_back(plat::ShortStr("pf %d/%d", pf.bpp, pf.depth).c_str());
}

// An incremental request for the whole 64 by 48 screen reads "fbur 0,0-64,48 inc".
void RecordingSCallback::framebufferUpdateRequest(rfb::SConnection*, const rfb::Rect& r,
                                                  bool incremental, bool extraFlag) {
  events.push_back("fbur " + rectText(r) + (incremental ? " inc" : " full") +
                   (extraFlag ? " extra" : ""));
}

void RecordingSCallback::keyEvent(rfb::SConnection*, uint32_t key, bool down) {
  events.push_back(plat::ShortStr("key %X %s", key, down ? "down" : "up").c_str());
}

void RecordingSCallback::pointerEvent(rfb::SConnection*, rfb::Point position, uint32_t buttonMask,
                                      bool) {
  events.push_back(plat::ShortStr("pointer %d,%d %u", position.x, position.y, buttonMask).c_str());
}

// Logs only how many encodings came, not which, and answers the value preset by the test.
int32_t RecordingSCallback::preferredEncoding(rfb::SConnection* conn, int32_t count,
                                              const int32_t*) {
  events.push_back("encodings " + std::to_string(count));
  return serverPreferred;
}

void RecordingSCallback::localCursorSupportChanged(rfb::SConnection* conn) {
  events.push_back(std::string("localCursor ") + (conn->useLocalCursor ? "1" : "0"));
}

// Matches a whole event, not a part of one.
bool RecordingSCallback::has(const std::string& event) const {
  for (const std::string& e : events)
    if (e == event) return true;
  return false;
}

std::string RecordingSCallback::joined() const {
  std::string all;
  for (const std::string& e : events) all += (all.empty() ? "" : " | ") + e;
  return all;
}

// The factories are registered by address, so they are static to outlive the connections that use
// them. Further calls register the same two objects again.
void registerServerProtos() {
  static rfb::SProtoV3Factory v3;
  static rfb::SProtoV4Factory v4;
  rfb::SConnection::registerProtoFactory(3, &v3);
  rfb::SConnection::registerProtoFactory(4, &v4);
}

// Builds all a client sends up to ClientInit, with security type 1 and the shared flag set. For
// "RFB 003.008\n" that is the line, the byte 1 for the type and the byte 1 for shared; from
// version 4 on, the init is a framed message.
std::vector<uint8_t> clientHandshake(const char* clientVersion) {
  Bytes b;
  b.raw(clientVersion);
  std::string v(clientVersion);
  // Version lines have fixed width and leading zeros, so comparing them as text orders them by
  // version. Below 3.7 the server dictates the type and the client sends no choice.
  bool v33 = v == "RFB 003.003\n" || v < "RFB 003.007\n";
  if (!v33) b.u8(1);
  if (v >= "RFB 004.000\n") {
    Bytes init;
    init.u16(16).u8(1);
    b.raw(init.framed().data());
  } else {
    b.u8(1);
  }
  return b.data();
}

ServerFixture::ServerFixture() {
  useEnglishTexts();
  registerServerProtos();
}

// The connection holds pointers to the callback and the stream, so it goes before them.
ServerFixture::~ServerFixture() { conn.reset(); }

rfb::SConnection& ServerFixture::start() {
  conn = std::make_unique<rfb::SConnection>(&cb);
  conn->accept(&io);
  conn->setFramebuffer(rfb::Rect(0, 0, 64, 48));
  conn->setServerPixelFormat(rfb::PixelFormat::rgb888());
  conn->setDesktopNameField("desk");
  conn->start();
  return *conn;
}

void ServerFixture::pump() {
  // The limit ends the loop even if the connection keeps reporting progress, so a test fails
  // instead of hanging.
  for (int i = 0; i < 10000 && conn->processMsg(); i++) {
  }
}

void ServerFixture::feed(const std::vector<uint8_t>& bytes) {
  io.feed(bytes);
  pump();
}

// Keeps a connection the test has already started. The whole handshake is fed at once, without
// waiting for the server's answers in between.
void ServerFixture::connect(const char* clientVersion) {
  if (!conn) start();
  feed(clientHandshake(clientVersion));
  output();
}

}  // namespace rfbtest
