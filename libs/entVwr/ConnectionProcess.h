#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <vector>

#include "io/MsgIpc.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "vwr/ServerRec.h"

namespace os {
class LaunchProcess;
}

namespace hostedremoteaccess {
class CloudTokenVault;
}

namespace entVwr {

// The launching end of one connection process: the program started again
// with "-child", the record's display name and the inherited pipe "3",
// then "connectToServer" with the record. Lines the child logs, and its
// "save", "saveThumb", "reloadPrefs" and "refreshUi", come back on the
// channel, read non-blocking on the caller's loop.
class ConnectionProcess : private io::MsgIpc::Callback, private io::MsgIpc::Reader {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void childSave(ConnectionProcess* child, plat::SharedPtr<vwr::ServerRec> record) {}
    // The encoded thumbnail (cmisc::Thumb's stored form).
    virtual void childThumb(ConnectionProcess* child, const plat::MBuf& thumb) {}
    virtual void childReloadPrefs(ConnectionProcess* child) {}
    virtual void childRefreshUi(ConnectionProcess* child) {}
    // The pipe has closed: the child has ended or is about to.
    virtual void childGone(ConnectionProcess* child) {}
    // A line of the child's log; by default logged here under
    // "ConnectionProcess" with the child's process id.
    virtual void childLog(ConnectionProcess* child, int level, const char* source,
                          const char* text);
  };

  struct Options {
    // Empty: this program.
    plat::String program;
    // Parameter arguments after the pipe name (the address book's childArgs).
    std::vector<plat::String> args;
    // Set in the child's environment on top of ours.
    std::map<plat::String, plat::String> env;
    // The child's standard output and error; empty: this process's.
    plat::String output;
    // The level up to which the child forwards its log lines.
    int32_t logLevel = 200;
    // Sent as "keepsPasswords" before the record.
    bool keepsPasswords = true;
    // The tokens it holds go as "cloudTokens" before the record (not owned).
    const hostedremoteaccess::CloudTokenVault* cloudTokens = nullptr;
  };

  // The address book caps a thumbnail at this.
  static constexpr int32_t kMaxThumbBytes = 1 << 20;

  // The launching end over a pipe that exists already (a connection
  // process that came over another channel); no process to wait for.
  static std::unique_ptr<ConnectionProcess> attach(io::IoHandle pipe, Callback* callback,
                                                   int32_t logLevel = 200);
  ~ConnectionProcess() override;
  ConnectionProcess(const ConnectionProcess&) = delete;
  ConnectionProcess& operator=(const ConnectionProcess&) = delete;

  // When attached to an existing pipe, the peer's as its socket tells (-1
  // when it does not).
  pid_t pid() const;
  io::MsgIpc& channel() { return channel_; }
  bool connected() const { return channel_.isConnected(); }
  // Messages to the child.
  void sendFg();
  void sendClose();
  void sendActivate();
  // Exit status once it has ended (-signal for a signal); false after the limit.
  bool wait(int* status, int32_t timeoutMs);

 private:
  friend std::unique_ptr<ConnectionProcess> launchConnectionProcess(const vwr::ServerRec&,
                                                                    Callback*, const Options&);
  explicit ConnectionProcess(Callback* callback);
  void msgIpcShutdown(io::MsgIpc* channel) override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void sendEmpty(const char* name);

  Callback* callback_;
  io::MsgIpc channel_;
  std::unique_ptr<os::LaunchProcess> process_;
  pid_t peerPid_ = -1;
};

// Starts a connection process for the record and sends it "connectToServer"
// (and "setLogLevel", which lets it forward its log). Throws plat::Exception
// when the program cannot be started. The callback may be null.
std::unique_ptr<ConnectionProcess> launchConnectionProcess(
    const vwr::ServerRec& record, ConnectionProcess::Callback* callback,
    const ConnectionProcess::Options& options);
// With the default options.
std::unique_ptr<ConnectionProcess> launchConnectionProcess(const vwr::ServerRec& record,
                                                           ConnectionProcess::Callback* callback);

}  // namespace entVwr
