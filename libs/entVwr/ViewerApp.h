#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "entVwr/CSessionMgrBe.h"
#include "io/Io.h"
#include "os/SignalHandler.h"
#include "plat/Configuration.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/ServerRec.h"

namespace plat {
class BoolParameter;
}

namespace entVwr {

class AbApp;
class CFeatureHostedSso;
class CFeatureListenMode;

// Throws plat::BadCmdLineArg naming the argument, as every command-line
// error of the application reads.
[[noreturn]] void throwBadArgument(const char* arg);

// The application object of qtmconnect: the process's feature manager. It
// makes every feature in one fixed order (docs/viewer-application.md has
// the list with its slots), lets them and the configuration read the
// command line, and enables them all. "startApp" then starts the features
// and, in a connection process, the session's owner.
//
// Modes, from the command line:
//  - connection process: "-child NAME PIPE" (the launch pipe's options
//    may come before PIPE); it logs to "<program>-child.log" and forwards
//    its log to the address book ("*:ipc:200");
//  - a server named on the command line (HOST, HOST:DISPLAY, HOST::PORT,
//    "-config FILE"): a connection process without a pipe; with
//    UseAddressBook it is handed to a running address book ("fg", "child")
//    and runs as its connection process over the address-book pipe;
//  - a link ("-uri tolmar:..."): the same, but with UseAddressBook the
//    running address book takes it over ("fg", "signInAndConnect") and this
//    process ends (handedOver);
//  - a sign-on redirect ("-uri" of that scheme): handed to the running
//    address book ("ssoUri"), and this process ends;
//  - otherwise a running address book is brought forward ("fg") and this
//    process ends (handedOver).
// A launch that finds no address book to hand to becomes the address book,
// which then connects the server it was given (with UseAddressBook).
class ViewerApp : public vwr::CFeatureMgr, private os::SignalHandler::Callback {
 public:
  // Throws plat::BadCmdLineArg for an argument nobody takes; "-help" prints
  // the usage and ends the process.
  // `opensItems`: files or links the desktop handed over come after
  // construction, each to a process of its own ("-config", "-uri"); the
  // launch that hands them on does not look for an address book.
  ViewerApp(int argc, char** argv, bool opensItems = false);
  ~ViewerApp() override;

  // Makes the features of the platform's own toolkit (the key handler),
  // in their slot after the interface-bound ones. Set before construction.
  using FeatureMaker = std::function<void(vwr::CFeatureMgr*)>;
  static void setPlatformFeatures(FeatureMaker maker);

  static plat::BoolParameter& useAddressBookParam();
  static plat::BoolParameter& logToAddressBookParam();

  bool isAb() const {
    return !isChild_ && !server_ && !handedOver_ && !listening() && !isListenerChild();
  }
  // "-child": started by the address book over a launch pipe.
  bool isChild() const { return isChild_; }
  // A connection process, with or without a pipe.
  bool isConnectionProcess() const { return isChild_ || server_ || isListenerChild(); }
  // "-listen": the process is the listening viewer (no interface of its
  // own); the port it listens on, 0 otherwise.
  bool listening() const;
  int listenPort() const;
  // "-listenerchild FD": the connection process of a server that connected
  // to the listening viewer.
  bool isListenerChild() const;
  // A later launch without a server: the running address book came
  // forward, and this process has nothing more to do (exit code 0).
  bool handedOver() const { return handedOver_; }
  // A later launch with a server, adopted by the running address book:
  // the address-book pipe is this connection process's pipe.
  bool adopted() const { return adopted_; }
  const plat::SharedPtr<vwr::ServerRec>& commandLineServer() const { return server_; }
  // The display name given after "-child".
  const plat::String& childName() const { return childName_; }
  // The parameter arguments of the command line, in order, for the
  // processes this one starts.
  const std::vector<plat::String>& childArgs() const { return childArgs_; }
  // The holder of the launch pipe to the address book; empty elsewhere, and
  // once the session owner has taken it.
  io::IoHandle& launchPipe() { return pipe_; }
  // The settings every session starts from (a child of the global
  // configuration, so the command line and the files set them too).
  plat::Configuration& connParams() { return connParams_; }

  // A one-shot command of the command line ("-screenshot PID FILE") that
  // runs instead of the interface.
  bool hasCommand() const { return screenshotPid_ > 0; }
  // Runs it: the exit status, with the outcome on standard output or error.
  int runCommand();

  // The "startApp" steps: SIGINT and SIGTERM handlers, the features'
  // start, then the session owner in a connection process or the address
  // book (entVwr::OrrinAbApp) in the address-book process. Runs once.
  // hooks.finished also ends the address book's loop ("windowClosed").
  void startApp(CSessionMgrBe::Hooks hooks);
  bool started() const { return started_; }
  // SIGINT and SIGTERM: a quit request; the delegate may keep the process,
  // else the session closes at once and finished(0) follows. startApp does
  // this; the listening viewer, which has no "startApp", asks for it itself.
  void watchSignals(std::function<void(int)> finished);
  CSessionMgrBe* sessionMgr() const { return sessionMgr_.get(); }
  AbApp* abApp() const { return abApp_.get(); }
  // Deletes the session owner (and its session), or the address book, before
  // the interface goes.
  void endSession();

 private:
  void createFeatures();
  void parseCommandLine(int argc, char** argv);
  // What the command line read so far names this process as, other than a
  // sign-on redirect: a server, a file or link, "-child", "-listen",
  // "-listenerchild" or "-screenshot".
  bool hasTarget() const;
  // A sign-on redirect goes to the address book alone: of it and another
  // target, the later one is the bad argument `arg`. Asked as each of them
  // is read (`redirect`: the redirect), before it acts.
  void checkRedirectAlone(const char* arg, bool redirect) const;
  void onSignal(int signum) override;

  plat::Configuration connParams_{"Connection"};
  // "-secretArgs N": the secret parameter arguments from that pipe.
  void readSecretArgsFrom(const char* fdText);
  void laterLaunch();

  bool isChild_ = false;
  bool handedOver_ = false;
  bool adopted_ = false;
  plat::String childName_;
  plat::SharedPtr<vwr::ServerRec> server_;
  // The command-line server (or abTarget_) came as a link.
  bool serverIsLink_ = false;
  // The whole record of a launch that became the address book (a file's
  // settings, a link's parameters): its first connection once it has started.
  plat::SharedPtr<vwr::ServerRec> abTarget_;
  // The command line's parameter arguments for the connection processes; a
  // secret one in its "name=value" form.
  std::vector<plat::String> childArgs_;
  io::IoHandle pipe_;
  bool started_ = false;
  bool watchingSignals_ = false;
  int64_t screenshotPid_ = -1;
  plat::String screenshotFile_;
  CSessionMgrBe::Hooks hooks_;
  CFeatureListenMode* listenMode_ = nullptr;  // owned by the manager
  CFeatureHostedSso* sso_ = nullptr;          // owned by the manager
  std::unique_ptr<CSessionMgrBe> sessionMgr_;
  std::unique_ptr<AbApp> abApp_;
};

}  // namespace entVwr
