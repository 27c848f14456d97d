/*
 * Turns script commands into messages on one channel and records what comes back. The constructor
 * gets its connection by being handed one, by listening or by connecting, and each way ends in
 * attach(). Incoming messages pass through readMsg(), which may answer by calling run() with a
 * scripted reaction, and the control socket feeds run() or stopRequested(). A stop or quit that
 * drops the connection also sets ended_, which the owner's loop can poll; a plain "drop" command
 * leaves it unset.
 */
#include "StatusMenuPeer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "os/NamedPipe.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "rdr/FramedOutStream.h"
#include "rdr/InStream.h"

namespace qtmserverdouble {

namespace {

constexpr const char* kPipeName = "ServerUiBridge";

// A missing field reads as empty, so commands may leave off trailing fields. The empty string is
// static because a reference to it is returned.
const std::string& field(const std::vector<std::string>& f, size_t i) {
  static const std::string empty;
  return i < f.size() ? f[i] : empty;
}

// Base 0 takes the C prefixes: "0x10" is 16 and "010" is 8. Text without a number gives 0.
uint32_t number(const std::string& text) {
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

}  // namespace

std::string toHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps the index in range: byte 0xab gives digits 10 and 11, "ab", where a
  // negative char would index before the table.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string fromHex(const std::string& hex) {
  std::string out;
  // Takes whole pairs only: "0a1" gives the single byte 0x0a and the last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
  return out;
}

// The control socket: "-stop" connects and writes one byte, 'd' (drop the
// application's connection) or 'k' (keep it); a test writes 'c' and a
// command of the script's form, run at once.
class StatusMenuPeer::Control : public io::IoAcceptor {
 public:
  Control(StatusMenuPeer* peer, const std::string& path)
      : peer_(peer), listener_(path.c_str(), os::NamedPipeOptions()) {
    listener_.setAcceptor(this);
  }
  ~Control() override { listener_.setAcceptor(nullptr); }

  // Takes ownership of the connection, which closes when this returns.
  void ioAccept(io::Io* io) override {
    io::IoHandle owned(io);
    // A connection that ends without sending a byte counts as "keep".
    char action = 'k';
    std::string command;
    try {
      // The command has no length or end mark, so the loop leaves only by the exception at the end
      // of the stream. The command is declared outside the try block to keep what was read by
      // then.
      action = static_cast<char>(owned->in().readU8());
      if (action == 'c')
        for (;;) command += static_cast<char>(owned->in().readU8());
    } catch (plat::Exception&) {
    }
    if (action == 'c')
      peer_->run(command);
    else
      peer_->stopRequested(action);
  }

 private:
  StatusMenuPeer* peer_;
  os::NamedPipeListener listener_;
};

std::string StatusMenuPeer::controlPath(const std::string& doubleDir, const std::string& role) {
  return doubleDir + "/" + role + ".ctl";
}

// The databases are built on ipc_ and the owners on the databases, so the members' order in the
// class matters: each must exist before the next, and outlive it in destruction.
StatusMenuPeer::StatusMenuPeer(const Double& d, const Options& options)
    : d_(d),
      options_(options),
      ipc_(this, "uiProcess", false),
      events_(&ipc_),
      info_("Info", &ipc_),
      infoOwner_(&info_, true),
      eventOwner_(&events_, true) {
  setChannel(&ipc_);
  ipc_.addReader(nullptr, this);
  // Without a control socket the peer still works, only out of reach of "-stop" and test commands,
  // so the failure is recorded and not passed on.
  try {
    control_ = std::make_unique<Control>(this, controlPath(d.dir(), options_.role));
  } catch (plat::Exception& e) {
    d_.record({options_.role, "error", std::string("control socket: ") + e.msg()});
  }
  // A connection handed in wins over listening, and listening over connecting.
  if (options_.io) {
    attach(options_.io);
  } else if (options_.listen) {
    const std::string program = "qtmserverui-" + options_.mode;
    listenPath_ =
        !options_.path.empty()
            ? options_.path
            : std::string(os::namedPipePath(kPipeName, nullptr, program.c_str(), 0).get());
    os::NamedPipeOptions pipeOptions;
    pipeOptions.replace = true;
    listener_ = std::make_unique<os::NamedPipeListener>(listenPath_.c_str(), pipeOptions);
    listener_->setAcceptor(this);
    d_.record({options_.role, "listening", program});
  } else if (!connectToApp()) {
    throw plat::Exception("status-menu peer: the application's pipe does not answer");
  }
}

StatusMenuPeer::~StatusMenuPeer() {
  // The callback goes first so that closing the channel cannot call back into a peer being
  // destroyed. The channel is reset before the owners are emptied, so their removals have no
  // connection to go out on.
  ipc_.setCallback(nullptr);
  ipc_.reset(false);
  if (listener_) listener_->setAcceptor(nullptr);
  listener_.reset();
  control_.reset();
  infoOwner_.removeAll();
  eventOwner_.removeAll();
}

bool StatusMenuPeer::connectToApp() {
  try {
    const plat::String path = !options_.path.empty()
                                  ? plat::String(options_.path.c_str())
                                  : os::namedPipePath(kPipeName, nullptr, options_.app.c_str(), 0);
    attach(new os::UnixIo(path.get(), -1, false));
    return true;
  } catch (plat::Exception& e) {
    d_.record({options_.role, "connectFailed", e.msg()});
    return false;
  }
}

void StatusMenuPeer::ioAccept(io::Io* io) { attach(io); }

void StatusMenuPeer::attach(io::Io* io) {
  // The channel must have the connection before the name below can be written to it.
  ipc_.ioAccept(io);
  connections_++;
  d_.record({options_.role, "connected", std::to_string(connections_)});
  // What the status-menu process itself says first, whichever side connected.
  if (options_.announceName) sendString8("setServerName", options_.serverName);
}

void StatusMenuPeer::msgIpcShutdown(io::MsgIpc*) { d_.record({options_.role, "closed"}); }

bool StatusMenuPeer::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  // Payloads have differing layouts, so the bytes are taken unparsed up to the message's end and
  // recorded before anything reacts to them.
  std::string payload;
  while (!in.atEnd()) payload += static_cast<char>(in.readU8());
  d_.record({options_.role, "recv", name, toHex(payload)});
  const std::string message(name);
  if (message == "quit") {
    // Unless the script says otherwise, a quit drops the connection; this comes before the
    // scripted reaction and the observer.
    const std::string action = d_.get(options_.role, "quit", "drop");
    d_.record({options_.role, "quit", action});
    if (action == "drop") {
      drop();
      ended_ = true;
    }
  }
  const std::string reaction = d_.get(options_.role, "on." + message, "");
  if (!reaction.empty()) run(reaction);
  if (onMessage_) onMessage_(message, payload);
  return true;
}

void StatusMenuPeer::stopRequested(char action) {
  d_.record({options_.role, "stop", action == 'd' ? "drop" : "keep"});
  if (action == 'd') {
    drop();
    ended_ = true;
  }
}

void StatusMenuPeer::drop() {
  // Makes repeated calls harmless and gives one "dropped" line for each connection dropped here.
  if (!ipc_.isConnected()) return;
  ipc_.reset(false);
  d_.record({options_.role, "dropped"});
}

void StatusMenuPeer::sendString8(const char* name, const std::string& text) {
  rdr::OutStream& out = ipc_.writeMsg(name);
  // The length goes out as one byte, so a text of 300 bytes is sent as its first 255.
  const size_t n = std::min<size_t>(text.size(), 255);
  out.writeU8(static_cast<uint8_t>(n));
  out.writeBytes(text.data(), static_cast<int32_t>(n));
  ipc_.endMsg(true);
}

void StatusMenuPeer::run(const std::string& command) {
  const std::vector<std::string> f = splitFields(command);
  const std::string& what = f[0];
  if (what == "setServerName" || what == "showOptions") {
    sendString8(what.c_str(), field(f, 1));
  } else if (what == "updateUi") {
    rdr::OutStream& out = ipc_.writeMsg("updateUi");
    out.writeU8(static_cast<uint8_t>(number(field(f, 1))));
    out.writeU8(static_cast<uint8_t>(number(field(f, 2))));
    ipc_.endMsg(true);
  } else if (what == "privacyStatus") {
    ipc_.writeMsg("privacyStatus").writeU8(static_cast<uint8_t>(number(field(f, 1))));
    ipc_.endMsg(true);
  } else if (what == "info") {
    // info <path> <order> <key>=<value>...
    score::StatusDb::EntryRef ref =
        infoOwner_.addEntry(field(f, 1).c_str(), number(field(f, 2)), true);
    // Splits at the first '=', so "a=b=c" sets "a" to "b=c"; a field without one is skipped.
    for (size_t i = 3; i < f.size(); i++) {
      const size_t eq = f[i].find('=');
      if (eq != std::string::npos) ref->setAttr(f[i].substr(0, eq), f[i].substr(eq + 1));
    }
  } else if (what == "event") {
    // event <id> <severity> <title> <description> <solution> <recovery> <resolver>
    score::StatusEvent ev;
    ev.id = field(f, 1);
    ev.severity = number(field(f, 2));
    // Fields the command leaves off keep the event's own defaults, and no recovery is set unless
    // one is named.
    if (f.size() > 3) ev.title = field(f, 3);
    if (f.size() > 4) ev.description = field(f, 4);
    if (f.size() > 5) ev.solution = field(f, 5);
    if (f.size() > 6)
      ev.setRecovery(number(field(f, 6)), f.size() > 7 ? field(f, 7).c_str() : nullptr, 0);
    events_.publishEvent(&eventOwner_, ev);
  } else if (what == "remove") {
    // remove Info|Event <path>
    score::StatusDb& db = field(f, 1) == "Event" ? static_cast<score::StatusDb&>(events_) : info_;
    // The entry must be removed through the owner belonging to the database chosen above.
    score::StatusDb::Owner& owner = &db == &info_ ? infoOwner_ : eventOwner_;
    const std::string& path = field(f, 2);
    // For "a/b" the parent is the entry "a"; a path without a slash hangs from the root. If either
    // entry is not found, nothing is removed.
    const size_t slash = path.rfind('/');
    score::StatusDb::Entry* parent =
        slash == std::string::npos ? db.root() : db.findEntry(path.substr(0, slash).c_str());
    score::StatusDb::Entry* entry = db.findEntry(path.c_str());
    if (parent && entry) owner.removeEntry(parent, entry, path);
  } else if (what == "notify") {
    (field(f, 1) == "Event" ? static_cast<score::StatusDb&>(events_) : info_)
        .setNotify(field(f, 2) != "0");
  } else if (what == "raw") {
    // The name and bytes go out just as the script gives them, with no length added, so a test can
    // send payloads the other commands cannot form.
    const std::string payload = fromHex(field(f, 2));
    rdr::OutStream& out = ipc_.writeMsg(field(f, 1).c_str());
    out.writeBytes(payload.data(), static_cast<int32_t>(payload.size()));
    ipc_.endMsg(true);
  } else if (what == "drop") {
    drop();
  } else {
    // A mistyped command shows up in the record, and the steps after it still run.
    d_.record({options_.role, "error", "unknown command " + what});
  }
}

}  // namespace qtmserverdouble
