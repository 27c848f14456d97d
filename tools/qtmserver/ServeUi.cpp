/*
 * Runs the status-menu program as a child process and exchanges named messages with it over a
 * socket pair. Incoming messages reach read(), which decodes them and calls the owner's callbacks;
 * the outgoing methods encode a payload and pass it to send(). The child's exit is collected
 * either by sweep(), without waiting, or by the destructor.
 */
#include "ServeUi.h"

#include <signal.h>

#include "StatusMenuPeer.h"
#include "io/Io.h"
#include "os/LaunchProcess.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/ChatExtension.h"
#include "score/ConnInfo.h"
#include "score/Mode.h"
#include "score/ShortString.h"

namespace qtmserverdouble {

namespace {

constexpr const char* kRole = "serve";

std::string bytes(const rdr::MemOutStream& out) {
  return std::string(reinterpret_cast<const char*>(out.data()), size_t(out.length()));
}

}  // namespace

ServerUi::ServerUi(Double& d, const std::string& program) : d_(&d) {
  os::LaunchProcess::Params params;
  params.addArg(program.c_str());
  params.addArg("user");
  // The child is told its descriptor number as an argument, "3", which must match the entry in
  // childFds.
  params.addArg(std::to_string(kChildFd).c_str());
  params.childFds = {kChildFd};
  process_ = std::make_unique<os::LaunchProcess>(params);
  io::IoHandle io = process_->launchWithSocketPair(params.childFds);
  StatusMenuPeer::Options options;
  options.role = "serveUi";
  options.io = io.release();
  options.announceName = false;
  peer_ = std::make_unique<StatusMenuPeer>(d, options);
  // The callback holds this, so the object must stay at one address; the deleted copy operations
  // keep it there.
  peer_->onMessage(
      [this](const std::string& name, const std::string& payload) { read(name, payload); });
}

ServerUi::~ServerUi() {
  // Comes before the wait, which would otherwise run to its limit with the channel still open.
  peer_->drop();
  if (reaped_) return;
  // The program ends with its channel; its pipe's name stays bound until it
  // has, so a server started again at once could not start its menu.
  int status = -1;
  // Stays false if wait throws, so a failed wait leads to SIGTERM just as a timeout does.
  bool ended = false;
  try {
    ended = process_->wait(&status, 10000);
  } catch (plat::Exception&) {
  }
  if (!ended) {
    ::kill(process_->pid(), SIGTERM);
    process_->setDetachLevel(1);
  }
}

bool ServerUi::connected() const { return peer_->connected(); }

// A message with an unknown name, or whose callback is unset, is ignored. Fields are decoded
// before the callback runs, so a payload that fails to decode is recorded and never half acted on.
void ServerUi::read(const std::string& name, const std::string& payload) {
  rdr::MemInStream in(payload.data(), int32_t(payload.size()));
  try {
    if (name == "uiStarted") {
      peer_->info().publishAll();
      peer_->events().publishAll();
      if (onStarted) onStarted();
    } else if (name == "ChatRunning" && !payload.empty()) {
      chatRunning_ = payload[0] != 0;
    } else if (name == "ChatMsg" && onLocalMessage) {
      const std::string user = score::readShortString(in);
      // Read only to move the stream on to the text; viewerText() writes the endpoint in this
      // position.
      score::readShortString(in);
      const std::string text = in.readString(int32_t(rfbext::ChatBody::kMaxText)).c_str();
      onLocalMessage(user, text);
    } else if (name == "disconnClient" && onDisconnect) {
      const std::string peer = score::readShortString(in);
      const std::string local = score::readShortString(in);
      onDisconnect(peer, local);
    } else if (name == "quit" && onQuit) {
      onQuit();
    }
  } catch (plat::Exception& e) {
    d_->record({kRole, "error", name + ": " + e.msg()});
  }
}

void ServerUi::viewerText(const std::string& user, const std::string& endpoint,
                          const std::string& text) {
  // The flag follows the program's own "ChatRunning" reports, not this send.
  if (!chatRunning_) send("ChatStart", "");
  rdr::MemOutStream out;
  score::writeShortString(out, user);
  score::writeShortString(out, endpoint);
  out.writeString(text.c_str(), int32_t(text.size()));
  send("ChatMsg", bytes(out));
}

void ServerUi::viewerJoined(bool joined, const std::string& user, const std::string& endpoint) {
  rdr::MemOutStream out;
  out.writeU8(joined ? 1 : 0);
  score::writeShortString(out, user);
  score::writeShortString(out, endpoint);
  send("ChatConn", bytes(out));
}

void ServerUi::connection(const score::ConnInfo& info, bool added) {
  rdr::MemOutStream out;
  info.write(out);
  // The flag follows the record here, whereas "ChatConn" puts it first.
  out.writeU8(added ? 1 : 0);
  send("addRemConn", bytes(out));
}

void ServerUi::serverState(bool viewersConnected) {
  rdr::MemOutStream out;
  out.writeU8(score::kModeUser);
  out.writeU8(viewersConnected ? 1 : 0);
  send("updateUi", bytes(out));
}

void ServerUi::sweep() {
  int status = -1;
  // The zero timeout makes this a poll, and testing reaped_ first prevents a second wait after the
  // exit was collected.
  if (reaped_ || peer_->connected() || !process_->wait(&status, 0)) return;
  reaped_ = true;
  d_->record({kRole, "serverUi", "exit", std::to_string(status)});
}

void ServerUi::send(const char* name, const std::string& payload) {
  // Messages are dropped while disconnected, not queued.
  if (!peer_->connected()) return;
  rdr::OutStream& os = peer_->channel().writeMsg(name);
  os.writeBytes(payload.data(), int32_t(payload.size()));
  peer_->channel().endMsg(true);
}

}  // namespace qtmserverdouble
