/*
 * Joins the server's channel with the desktop application's and decides which of them drives the
 * status icon. statusFromUi and statusFromServer switch between the two sources, and bridged()
 * follows from whether uiStatus_ exists. An application arrives through connectToGuiApp or
 * ioAccept; both check the peer and go on to attachUi, and msgIpcShutdown switches back when the
 * application leaves. Values from either source reach the same three setters, which call the shell
 * only when a value has changed.
 */
#include "suiBridge/ServerUiBridge.h"

#include <unistd.h>

#include "os/AppInfo.h"
#include "os/NamedPipe.h"
#include "os/SocketUtil.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/FramedOutStream.h"
#include "score/Mode.h"
#include "score/ShortString.h"
#include "score/StatusDb.h"
#include "score/StatusEvent.h"

namespace suiBridge {

namespace {

plat::LogSrc vlog("ServerUiBridge");

// The string is built on first use, so it does not depend on the order of static set-up across the
// program.
std::string& testPipeDir() {
  static std::string dir;
  return dir;
}

// The pipe of a program: this one's (null) or the application's.
plat::String pipePath(const char* app) {
  if (testPipeDir().empty()) return os::namedPipePath(ServerUiBridge::kPipeName, nullptr, app, 0);
  os::makePrivateDir(testPipeDir().c_str());
  // With the test folder "/tmp/t", a non-null app gives "/tmp/t/app.ServerUiBridge" whatever its
  // text is; null puts this program's own name in place of "app".
  return plat::String(plat::DString("%s/%s.%s", testPipeDir().c_str(),
                                    app ? "app" : os::getAppName(), ServerUiBridge::kPipeName)
                          .c_str());
}

}  // namespace

void ServerUiBridge::setPipeDirForTest(const char* dir) { testPipeDir() = dir ? dir : ""; }

ServerUiBridge::ServerUiBridge(io::Io* server, Callback* shell, std::function<void()> serverClosed)
    : serverClosed_(std::move(serverClosed)),
      server_(this, "server", false, true),
      ui_(this, "uiProcess", false, true),
      shell_(shell),
      trayMenu_(&server_),
      chat_(&server_),
      disconnectAction_(&server_),
      toUi_(&server_, &ui_),
      toServer_(&ui_, &server_),
      serverName_(&server_, this) {
  server_.ioAccept(server);
  statusFromServer();
  // Only this user's application may connect: the folder is the user's
  // alone, the socket 0600, and each peer's user is checked on arrival.
  os::NamedPipeOptions options;
  options.ownerOnly = true;
  const plat::String path = pipePath(nullptr);
  listener_ = std::make_unique<os::NamedPipeListener>(path.get(), options);
  // Set last, when the channels and status readers that ioAccept works with are in place.
  listener_->setAcceptor(this);
}

ServerUiBridge::~ServerUiBridge() {
  // With the listener gone no new application can arrive, and with the callbacks cleared the
  // resets below cannot lead back into msgIpcShutdown while the bridge is being taken apart.
  listener_.reset();
  server_.setCallback(nullptr);
  ui_.setCallback(nullptr);
  ui_.reset(false);
  server_.reset(false);
  uiStatus_.reset();
  serverStatus_.reset();
  info_.reset();
  events_.reset();
}

const char* ServerUiBridge::listenPath() const { return listener_ ? listener_->path() : nullptr; }

void ServerUiBridge::connectToGuiApp() {
  try {
    const plat::String path = pipePath(kAppProgram);
    io::IoHandle io(new os::UnixIo(path.get(), -1, false));
    os::namedPipeCredCheck(io.get(), ::geteuid());
    // Ownership moves on only after the check; when the check throws, the handle still holds the
    // connection and disposes of it.
    attachUi(io.release());
    vlog.debug("GUI app process connected");
    // The application that was there first hears the name too.
    if (serverName_.hasName()) sendServerName();
  } catch (plat::Exception& e) {
    vlog.debug("No GUI application is running for the server ui (%s)", e.msg());
  }
  // Sent whether or not an application was found, since one side or the other now waits for the
  // server's status.
  sendUiStarted();
}

void ServerUiBridge::ioAccept(io::Io* io) {
  io::IoHandle owned(io);
  try {
    os::namedPipeCredCheck(io, ::geteuid());
  } catch (plat::Exception& e) {
    vlog.error("Refused an application's connection: %s", e.msg());
    return;
  }
  vlog.debug("GUI app process connected");
  owned->out().flush();
  attachUi(owned.release());
  sendUiStarted();
  sendServerName();
}

void ServerUiBridge::attachUi(io::Io* io) {
  // Changes nothing when an application was attached already: the server's readers are null by
  // then and uiStatus_ is kept.
  statusFromUi();
  // A message being copied to an earlier connection goes no further.
  toUi_.destinationChanged();
  ui_.reset(false);
  ui_.ioAccept(io);
}

void ServerUiBridge::msgIpcShutdown(io::MsgIpc* channel) {
  if (channel == &server_) {
    vlog.status("The server's channel has closed");
    // The process ends now: what was said since the window last closed stays.
    chat_.saveHistory();
    if (serverClosed_) serverClosed_();
    return;
  }
  vlog.debug("GUI app process disconnected");
  toUi_.destinationChanged();
  statusFromServer();
  // The new readers and databases are in place before this goes out, so the status the server
  // sends in reply finds them.
  sendUiStarted();
}

// Removing the readers is what starts the forwarding, because toUi_ takes what no other reader
// takes. serverStatus_ has to go before events_: its destructor still uses that database.
void ServerUiBridge::statusFromUi() {
  // The server's status messages pass to the application from now on.
  serverStatus_.reset();
  info_.reset();
  events_.reset();
  if (!uiStatus_)
    uiStatus_ =
        std::make_unique<TrayIconUiStatus>(&ui_, static_cast<TrayIconStatusCallback*>(this));
}

void ServerUiBridge::statusFromServer() {
  // Empty databases: the server sends its status again after "uiStarted".
  auto events = std::make_unique<score::StatusEventDb>(&server_);
  auto info = std::make_unique<score::StatusDb>("Info", &server_);
  serverStatus_.reset();
  serverStatus_ = std::make_unique<TrayIconServerStatus>(
      &server_, events.get(), static_cast<TrayIconStatusCallback*>(this));
  // Moving the pointer leaves the new database at its address, so the raw pointer in serverStatus_
  // stays good. The old database is freed here, after the old status object has stopped observing
  // it.
  events_ = std::move(events);
  info_ = std::move(info);
  uiStatus_.reset();
}

void ServerUiBridge::sendUiStarted() {
  if (!server_.isConnected()) return;
  try {
    server_.writeMsg("uiStarted");
    server_.endMsg(true);
  } catch (plat::Exception& e) {
    vlog.error("uiStarted not sent: %s", e.msg());
  }
}

void ServerUiBridge::sendServerName() {
  if (!ui_.isConnected()) return;
  try {
    score::writeShortString(ui_.writeMsg("setServerName"), serverName_.name());
    ui_.endMsg(true);
  } catch (plat::Exception& e) {
    vlog.error("setServerName not sent: %s", e.msg());
  }
}

void ServerUiBridge::serverNameChanged(const std::string& name) {
  trayMenu_.setServerName(name);
  // Without an application the name just stays in serverName_; connectToGuiApp and ioAccept send
  // it on when one is attached.
  if (bridged()) sendServerName();
}

void ServerUiBridge::setStatusLevel(int level) {
  if (level == statusLevel_) return;
  statusLevel_ = level;
  if (shell_) shell_->refresh();
}

void ServerUiBridge::setServerState(int state) {
  if (state == serverState_) return;
  serverState_ = state;
  if (shell_) shell_->refresh();
}

void ServerUiBridge::setPrivacy(bool on) {
  if (on == privacy_) return;
  privacy_ = on;
  if (shell_) shell_->refresh();
}

bool ServerUiBridge::isIconVisible() { return serverState_ != 2; }

const char* ServerUiBridge::iconName() {
  return serverState_ == 1 ? "qtmserverConnected" : "qtmserver";
}

const char* ServerUiBridge::overlayName() {
  // The level outranks privacy: level 1 with privacy on gives "statusWarning", and "statusPrivate"
  // shows only when the level is neither 1 nor 2.
  if (statusLevel_ == 1) return "statusWarning";
  if (statusLevel_ == 2) return "statusError";
  return privacy_ ? "statusPrivate" : nullptr;
}

const char* ServerUiBridge::statusWord() {
  if (statusLevel_ == 1) return "Warning";
  if (statusLevel_ == 2) return "Error";
  return nullptr;
}

std::string ServerUiBridge::toolTip() {
  return std::string("Tessaly Server - ") + score::modeDisplayName(score::currentMode);
}

}  // namespace suiBridge
