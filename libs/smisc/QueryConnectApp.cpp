#include "smisc/QueryConnectApp.h"

#include <cstring>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "qvauth/Permissions.h"
#include "rdr/FramedOutStream.h"
#include "rdr/InStream.h"
#include "score/ShortString.h"

namespace smisc {

namespace {
plat::LogSrc vlog("QueryConnectApp");
}  // namespace

QueryConnectApp::QueryConnectApp(io::Io* server, bool dummy, std::function<void(int)> stopLoop)
    : stopLoop_(std::move(stopLoop)),
      server_(this, "server", false, true),
      dialog_(this),
      dummy_(dummy) {
  setChannel(&server_);
  server_.addReader("start", this);
  server_.addReader("cancel", this);
  server_.ioAccept(server);
  if (dummy_) {
    QueryRequest request;
    request.userName = "A N Other";
    request.timeoutSeconds = 3600;
    request.message = "This is a message";
    request.timeoutPermissions = "d";
    request.offerViewOnly = true;
    dialog_.show(request);
    shown_ = true;
  }
}

QueryConnectApp::~QueryConnectApp() {
  server_.setCallback(nullptr);
  server_.reset(false);
}

bool QueryConnectApp::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  if (!std::strcmp(name, "cancel")) {
    if (!shown_) return true;
    // The cancelled request's number is used up.
    resultNumber_++;
    shown_ = false;
    dialog_.cancel();
    vlog.info("The server withdrew its request");
    return true;
  }
  // Read whole first: an unfinished message comes again from its start.
  QueryRequest request;
  request.userName = score::readShortString(in);
  request.userKind = score::readShortString(in);
  request.timeoutSeconds = in.readU16();
  const uint32_t length = in.readU32();
  if (length > kMaxMessage) {
    // Skipped whole (its payload is dropped by the channel); the
    // connection goes on.
    vlog.error("start: String exceeds maximum length");
    return true;
  }
  request.message.resize(length);
  if (length) in.copyBytes(request.message.data(), int32_t(length));
  const std::string permissions = score::readShortString(in);
  request.offerViewOnly = in.readU8() != 0;
  try {
    // Checked here; the text itself is what a time-out answers.
    qvauth::Permissions checked(permissions.c_str());
    request.timeoutPermissions = permissions;
  } catch (plat::Exception& e) {
    vlog.error("start: %s", e.msg());
    return true;
  }
  dialog_.show(request);
  shown_ = true;
  return true;
}

void QueryConnectApp::queryResult(const std::string& granted, bool byUser) {
  shown_ = false;
  vlog.info("Request %u answered \"%s\" (%s)", resultNumber_, granted.c_str(),
            byUser ? "by the user" : "by time-out");
  try {
    rdr::OutStream& out = server_.writeMsg("result");
    out.writeU32(resultNumber_++);
    score::writeShortString(out, granted);
    out.writeU8(byUser ? 1 : 0);
    server_.endMsg(true);
  } catch (plat::Exception& e) {
    vlog.error("result not sent: %s", e.msg());
    server_.reset(true);
  }
  if (dummy_ && stopLoop_) stopLoop_(0);
}

void QueryConnectApp::queryClosed() {
  if (stopLoop_) stopLoop_(0);
}

void QueryConnectApp::msgIpcShutdown(io::MsgIpc*) {
  vlog.debug("The server's channel has closed");
  if (stopLoop_) stopLoop_(0);
}

}  // namespace smisc
