/*
 * Runs the launching end of a connection process: it builds the command line, starts the child on
 * a socket pair, writes the opening messages and turns what comes back into callbacks.
 * launchConnectionProcess starts a new process, while attach takes over an existing pipe. Both use
 * the private constructor, which registers the readers before the channel is given its pipe.
 * Incoming messages arrive in readMsg and the closing of the pipe in msgIpcShutdown, and both
 * check for a null callback before calling it.
 */
#include "entVwr/ConnectionProcess.h"

#include <unistd.h>

#include <algorithm>

#include "entVwr/ChildAbComms.h"
#include "entVwr/SecretArgs.h"
#include "os/Folders.h"
#include "os/LaunchProcess.h"
#include "os/NamedPipe.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("ConnectionProcess");

}  // namespace

ConnectionProcess::Callback::~Callback() = default;

void ConnectionProcess::Callback::childLog(ConnectionProcess* child, int level, const char* source,
                                           const char* text) {
  vlog.write(level, "%d: %s: %s", static_cast<int>(child->pid()), source, text);
}

ConnectionProcess::ConnectionProcess(Callback* callback)
    : callback_(callback), channel_(this, kChildAbComms, false) {
  channel_.allowMsgSize(kChildMsgSize);
  // Names of later additions are skipped rather than ending the channel.
  channel_.setCloseOnBadName(false);
  // These are the names readMsg has branches for. A new message needs both an entry here and a
  // branch there.
  for (const char* name : {"logMsg", "save", "saveThumb", "reloadPrefs", "refreshUi"})
    channel_.addReader(name, this);
  setChannel(&channel_);
}

ConnectionProcess::~ConnectionProcess() {
  // The members are destroyed only after this body, so the channel still exists here and can drop
  // its reference to this reader.
  channel_.removeReader(this);
  setChannel(nullptr);
}

// Only a launch sets process_. An attached object answers the peer's id, which stays -1 when the
// pipe is not a UnixIo.
pid_t ConnectionProcess::pid() const { return process_ ? process_->pid() : peerPid_; }

bool ConnectionProcess::wait(int* status, int32_t timeoutMs) {
  // An attached object has no process of its own, so it throws here and does not return false,
  // which would look like a timeout.
  if (!process_) throw plat::Exception("ConnectionProcess: no process to wait for");
  return process_->wait(status, timeoutMs);
}

std::unique_ptr<ConnectionProcess> ConnectionProcess::attach(io::IoHandle pipe, Callback* callback,
                                                             int32_t logLevel) {
  std::unique_ptr<ConnectionProcess> child(new ConnectionProcess(callback));
  // The peer's id has to be read first, because the next step releases the pipe to the channel.
  if (auto* unix = dynamic_cast<os::UnixIo*>(pipe.get())) child->peerPid_ = unix->getPeerPid();
  child->channel_.ioAccept(pipe.release());
  rdr::OutStream& out = child->channel_.writeMsg("setLogLevel");
  out.writeS32(logLevel);
  child->channel_.endMsg();
  return child;
}

void ConnectionProcess::sendEmpty(const char* name) {
  channel_.writeMsg(name);
  channel_.endMsg();
}

void ConnectionProcess::sendFg() { sendEmpty("fg"); }
void ConnectionProcess::sendClose() { sendEmpty("close"); }
void ConnectionProcess::sendActivate() { sendEmpty("activate"); }

void ConnectionProcess::msgIpcShutdown(io::MsgIpc*) {
  vlog.debug("Connection process %d: pipe closed", static_cast<int>(pid()));
  if (callback_) callback_->childGone(this);
}

// Each branch reads its payload in the order it was written, and does so even when there is no
// callback, so that the message is still consumed.
bool ConnectionProcess::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  const std::string msg = name;
  if (msg == "logMsg") {
    // Levels run from 0 up: a negative one would pass every route, even
    // those switched off.
    const int32_t level = std::max<int32_t>(in.readS32(), 0);
    plat::String source = in.readString8();
    plat::String text = in.readString(64 * 1024);
    if (callback_)
      callback_->childLog(this, level, source.c_str(), text.c_str());
    else
      vlog.write(level, "%d: %s: %s", static_cast<int>(pid()), source.c_str(), text.c_str());
  } else if (msg == "save") {
    // Bad password text makes serverRecFromText throw, and the exception leaves this method before
    // childSave is called.
    plat::String text = in.readString(kChildMsgSize);
    if (callback_)
      callback_->childSave(this, serverRecFromText(std::string(text.get(), text.length())));
  } else if (msg == "saveThumb") {
    const int32_t length = in.readS32();
    // The length is the child's own figure, so it is checked before anything is allocated: 1048576
    // passes, while 1048577 and -1 throw. Zero passes too and gives the callback an empty
    // thumbnail.
    if (length < 0 || length > kMaxThumbBytes)
      throw plat::ExceptionFmt("Thumbnail of %d bytes refused", length);
    plat::MBuf thumb;
    thumb.resize(length);
    in.copyBytes(thumb.data(), length);
    if (callback_) callback_->childThumb(this, thumb);
  } else if (msg == "reloadPrefs") {
    if (callback_) callback_->childReloadPrefs(this);
  } else if (msg == "refreshUi") {
    if (callback_) callback_->childRefreshUi(this);
  }
  return true;
}

std::unique_ptr<ConnectionProcess> launchConnectionProcess(
    const vwr::ServerRec& record, ConnectionProcess::Callback* callback,
    const ConnectionProcess::Options& options) {
  os::LaunchProcess::Params params;
  params.args.push_back(!options.program.c_str()[0] ? os::getHelperExePath(nullptr)
                                                    : options.program);
  // For a record displayed as "Office" the arguments become -child Office 3, then the open
  // arguments, then the secret option and "4" if there are secret ones.
  params.args.emplace_back("-child");
  params.args.push_back(record.displayName());
  params.args.emplace_back("3");
  std::vector<plat::String> open, secret;
  // Other processes can usually read a command line, so the secret arguments are taken out of it
  // and go through a pipe of their own.
  splitSecretArgs(options.args, &open, &secret);
  for (const plat::String& a : open) params.args.push_back(a);
  // Descriptor 4 of the child: 3 is its pipe.
  if (!secret.empty()) {
    params.args.emplace_back(kSecretArgsOption);
    params.args.emplace_back("4");
  }
  // Handed to the reaper when we go first.
  params.dl = 1;
  params.env = options.env;
  std::unique_ptr<ConnectionProcess> child(new ConnectionProcess(callback));
  child->process_ = std::make_unique<os::LaunchProcess>(params);
  // Redirections have to be set up before launchWithSocketPair starts the child. Descriptor 4 here
  // must match the "4" among the arguments.
  if (!secret.empty()) child->process_->setRedirect(4, secretArgsPipe(secret));
  if (options.output.c_str()[0])
    child->process_->redirectOutputToFile(options.output.c_str(), false);
  // The child gets its end of the pair as descriptor 3, the number named on its command line. The
  // end returned here is ours, and the channel takes it over below.
  io::IoHandle io = child->process_->launchWithSocketPair({3});
  vlog.info("Started connection process %d for %s", static_cast<int>(child->pid()),
            record.displayName().c_str());
  child->channel_.ioAccept(io.release());
  rdr::OutStream& out = child->channel_.writeMsg("setLogLevel");
  out.writeS32(options.logLevel);
  child->channel_.endMsg();
  // The password setting and the tokens go ahead of the record, because "connectToServer" is what
  // the child waits for before it connects; sent later, they could miss the start of the session.
  writeKeepsPasswords(child->channel_, options.keepsPasswords);
  // evenNone keeps its default of false, so a vault that holds no tokens sends no message.
  if (options.cloudTokens) writeCloudTokens(child->channel_, *options.cloudTokens);
  // The child reads it once its interface has started; the pipe keeps it.
  writeConnectToServer(child->channel_, record);
  return child;
}

std::unique_ptr<ConnectionProcess> launchConnectionProcess(const vwr::ServerRec& record,
                                                           ConnectionProcess::Callback* callback) {
  return launchConnectionProcess(record, callback, ConnectionProcess::Options());
}

}  // namespace entVwr
