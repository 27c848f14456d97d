#include "entVwr/ViewerApp.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "bkVwr/CModuleZitherBeckon.h"
#include "chat/zither/CModuleZitherChat.h"
#include "cmisc/CFeatureOptionsDlg.h"
#include "cmisc/CFeatureRsaKeyEnt.h"
#include "cmisc/CFeatureSecVerify.h"
#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleAboutDlg.h"
#include "cmisc/CModuleSecurityRA.h"
#include "cmisc/CModuleTcpConnect.h"
#include "cmisc/CModuleUdpConnect.h"
#include "cmisc/CmiscStrings.h"
#include "cmisc/CtrlComms.h"
#include "entVwr/AbComms.h"
#include "entVwr/AbModules.h"
#include "entVwr/CFeatureAbAutoSignIn.h"
#include "entVwr/CFeatureAbHosted.h"
#include "entVwr/CFeatureHostedSso.h"
#include "entVwr/CFeatureImportOldConfig.h"
#include "entVwr/CFeatureListenMode.h"
#include "entVwr/CFeatureMacMisc.h"
#include "entVwr/CFeatureOrrinTheme.h"
#include "entVwr/CModuleMacPrivacy.h"
#include "entVwr/CModuleUriConnectToServer.h"
#include "entVwr/CModuleZitherAbBeckon.h"
#include "entVwr/CModuleZitherAudio.h"
#include "entVwr/CModuleZitherInteractiveText.h"
#include "entVwr/ConnectingDlgZither.h"
#include "entVwr/EntVwrStrings.h"
#include "entVwr/MsgBoxZither.h"
#include "entVwr/OpenedConnection.h"
#include "entVwr/OrrinAbApp.h"
#include "entVwr/SecretArgs.h"
#include "entVwr/SecurityZither.h"
#include "entVwr/UserPasswdZither.h"
#include "entVwr/ZitherFeatures.h"
#include "flrCtrl/FloorControl.h"
#include "fops/orrin/CModuleFopsOrrin.h"
#include "hostedremoteaccess/CFeatureHosted.h"
#include "hostedremoteaccess/Passjoin.h"
#include "intText/session/CFeatureInteractiveText.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "os/AppInfo.h"
#include "os/LaunchedProcessPipe.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/LogDestFile.h"
#include "plat/LogDestIpc.h"
#include "plat/LogSrc.h"
#include "plat/NumParse.h"
#include "plat/StrUtil.h"
#include "print/gtk/CFeaturePrinting.h"
#include "product/Init.h"
#include "pubKey/mui/AuthkeyDlgsMui.h"
#include "pubKey/session/CFeaturePubkeyAuth.h"
#include "qvutil/ProductInfo.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rtp/AudioCodecs.h"
#include "screenrecorder/zither/CModuleZitherScreenRecorder.h"
#include "sso/session/CFeatureSso.h"
#include "ui/AppDelegate.h"
#include "vwr/CSession.h"
#include "vwr/ConnParams.h"
#include "vwr/VwrStrings.h"
#include "zeroconf/ZeroconfAddrConnector.h"

namespace entVwr {

namespace {

// The catalogues whose texts the application uses exist before any of its
// code runs.
struct Catalogues {
  Catalogues() {
    entVwr::registerStrings();
    vwr::registerMessages();
    cmisc::registerMessages();
  }
} gCatalogues;

plat::LogSrc vlog("ViewerApp");

plat::BoolParameter gUseAddressBook("UseAddressBook",
                                    "Use address book for command-line server invocations", false);
plat::BoolParameter gLogToAddressBook(
    "LogToAddressBook", "Send log output from child processes to the address book process", true);

constexpr const char* kChildRouting = "*:ipc:200";

ViewerApp::FeatureMaker& platformFeatures() {
  static ViewerApp::FeatureMaker maker;
  return maker;
}

bool hasChildArg(char** argv) {
  for (char** a = argv + 1; *a; ++a)
    if (!std::strcmp(*a, "-child")) return true;
  return false;
}

[[noreturn]] void badArg(const char* arg) { throwBadArgument(arg); }

}  // namespace

void throwBadArgument(const char* arg) {
  // A secret parameter's refused value (a password not in hex) is not
  // repeated on the terminal: its name is enough.
  const std::string shown = plat::Configuration::global()->shownArg(arg);
  loc::FmtArgs fmtArgs(shown.c_str());
  plat::DString bad(plat::DString::LocFmt{}, LOC_RAW("plat_bad_argument"), fmtArgs.head());
  plat::DString text("%s  %s", bad.c_str(), LOC_TEXT("plat_run_with_help"));
  throw plat::BadCmdLineArg(text.c_str());
}

void ViewerApp::setPlatformFeatures(FeatureMaker maker) { platformFeatures() = std::move(maker); }

plat::BoolParameter& ViewerApp::useAddressBookParam() { return gUseAddressBook; }
plat::BoolParameter& ViewerApp::logToAddressBookParam() { return gLogToAddressBook; }

ViewerApp::ViewerApp(int argc, char** argv, bool opensItems) {
  // Before any session exists: version 6 offers audio only with decoders.
  rtp::registerAudioDecoders();
  plat::Configuration* global = plat::Configuration::global();
  createFeatures();
  // The connection parameters are registered first, so that old names of
  // theirs in the configuration file are rewritten too.
  vwr::registerConnParams(connParams_);
  global->addChild(&connParams_);
  registerParameters(*global);
  product::initConfigStore(global);

  if (argc > 0 && hasChildArg(argv)) {
    plat::logFileParam().setParam(plat::strFormat("%s-child.log", os::getAppName()).c_str(),
                                  plat::kPriorityDefault);
    // The destination exists before any routing names it; the process id
    // tells the address book's log which of its children wrote a line.
    plat::LogDestIpc::instance().setPrefix(std::to_string(::getpid()).c_str());
    plat::setLogOverride(kChildRouting);
  }
  if (argc > 0) parseCommandLine(argc, argv);
  if (isChild_ && pipe_ && !gLogToAddressBook.value()) plat::setLogOverride(nullptr);
  // One mode: the listening viewer, or a connection process of one kind.
  if (listening() && (isChild_ || server_ || hasCommand())) badArg("-listen");
  if (isListenerChild() && (isChild_ || server_ || hasCommand())) badArg("-listenerchild");
  if (sso_->hasRedirect()) {
    // "-listen" and "-listenerchild" are read by their feature, perhaps
    // after the redirect.
    checkRedirectAlone("-uri", true);
    sso_->handOver(abCommsPath().c_str());
    handedOver_ = true;
    return;
  }

  // A command-line server goes to the address book only when the user asks
  // for that; a plain start always looks for one.
  if (!isChild_ && !hasCommand() && !opensItems && !listening() && !isListenerChild() &&
      (!server_ || gUseAddressBook.value()))
    laterLaunch();
  setAllEnabled(true);
}

bool ViewerApp::hasTarget() const { return isConnectionProcess() || listening() || hasCommand(); }

void ViewerApp::checkRedirectAlone(const char* arg, bool redirect) const {
  if (redirect ? hasTarget() : sso_->hasRedirect()) badArg(arg);
}

bool ViewerApp::listening() const { return listenMode_ && listenMode_->listenPort() != 0; }
int ViewerApp::listenPort() const { return listenMode_ ? listenMode_->listenPort() : 0; }
bool ViewerApp::isListenerChild() const { return listenMode_ && listenMode_->isListenerChild(); }

void ViewerApp::laterLaunch() {
  const plat::String path = abCommsPath();
  const char* host = server_ ? server_->host() : nullptr;
  const plat::String shown = vwr::maskedAddress(host);
  const Handover outcome = serverIsLink_ ? CModuleUriConnectToServer(server_).handOver(path.c_str())
                                         : handOverToAddressBook(path.c_str(), host, pipe_);
  switch (outcome) {
    case Handover::kBroughtForward:
    case Handover::kSignInAndConnect:
      handedOver_ = true;
      return;
    case Handover::kChild:
      adopted_ = true;
      vlog.info("Handed %s to the address book: its connection process", shown.c_str());
      return;
    case Handover::kTooLong:
      vlog.info("%s is too long to hand to the address book: connecting from this process",
                shown.c_str());
      return;
    case Handover::kNone:
      break;
  }
  // The one line of a launch that found no address book, with a server or
  // without: it becomes the address book either way. A server's fate has a
  // line of its own.
  vlog.info("No existing AB process or command-line server");
  // The server this launch was given is that address book's first
  // connection rather than lost.
  if (server_) {
    vlog.info("The address book connects %s once it has started", shown.c_str());
    abTarget_ = std::move(server_);
  }
}

ViewerApp::~ViewerApp() {
  endSession();
  if (watchingSignals_) {
    os::SignalHandler::inst().setHandler(SIGINT, this, false);
    os::SignalHandler::inst().setHandler(SIGTERM, this, false);
    // The program is ending already: a further signal (a stopper often
    // sends one to the process and one to its group) must not kill it
    // half-way through.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
  }
  plat::Configuration::global()->addChild(&connParams_, false);
}

// The fixed order and its free slots are in docs/viewer-application.md;
// every feature registers with this manager, which deletes it.
void ViewerApp::createFeatures() {
  const plat::String identities = plat::strFormat("%s/Identities", product::profileDir());
  // Slot 1: old settings are imported and rewritten before the files load.
  std::make_unique<CFeatureImportOldConfig>(this).release();
  // Slot 2: the proxy settings the TCP connection method and the HTTP client dial through.
  auto* proxy = std::make_unique<cmisc::CFeatureProxy>(this).release();
  // Slot 3: each session's About dialog, which slot 4's About item shows.
  std::make_unique<cmisc::CFeatureAboutDlg>(this).release();
  // Slot 4: the application delegate.
  std::make_unique<CFeatureMacMisc>(
      this, [this] { return isAb(); }, [this] { return isChild_; })
      .release();
  // Slot 5: "-listen" and "-listenerchild". Its module connects first.
  listenMode_ = std::make_unique<CFeatureListenMode>(this).release();
  // Slot 6: the connection methods, TCP first so that sessions ask it last.
  std::make_unique<cmisc::CFeatureTcpConnect>(this, proxy).release();
  // Slot 6b: direct UDP, asked before TCP (EnableUdpRfb; off by default),
  // stepping aside while a proxy is in force.
  std::make_unique<cmisc::CFeatureUdpConnect>(this, proxy).release();
  // Slot 6c: chat with the people at the remote computer (EnableChat).
  std::make_unique<chat::CFeatureZitherChat>(this).release();
  // Slots 7 to 9a.
  auto* secVerify = std::make_unique<cmisc::CFeatureSecVerify>(this, identities.c_str()).release();
  auto* keys = std::make_unique<cmisc::CFeatureRsaKeyEnt>(this, product::profileDir()).release();
  auto* userPasswd = std::make_unique<cmisc::CFeatureUserPasswd>(this).release();
  std::make_unique<cmisc::CFeatureSecurityRA>(this, keys, userPasswd).release();
  // Slot 10: interactive-text authentication (method 2).
  std::make_unique<intText::CFeatureInteractiveText>(this, userPasswd).release();
  // Slot 11: public-key authentication (method 3), AuthCertificate and
  // "-cert list".
  std::make_unique<pubKey::CFeaturePubkeyAuth>(this, userPasswd).release();
  // Slot 12: single sign-on (method 4 and the SSO security types) while
  // SingleSignOn is on.
  std::make_unique<sso::CFeatureSso>(this, keys, userPasswd).release();
  // Slot 13 stays empty: the native interactive-text dialog would be
  // installed here, but slot 41's form in the session window is the one
  // sessions use (docs/native-interface.md).
  // Slots 14 and 15: cloud connections (server ids, cloud endpoints) and
  // Passjoin codes, asked before TCP.
  auto* hosted =
      std::make_unique<hostedremoteaccess::CFeatureHosted>(this, secVerify, keys).release();
  std::make_unique<hostedremoteaccess::CFeaturePassjoin>(this, hosted).release();
  // Slot 16: the cloud credentials' store, which tells the address book of
  // every save; slot 17: "-autosignin" and "-signInToken".
  std::make_unique<CFeatureAbHosted>(this, hosted).release();
  std::make_unique<CFeatureAbAutoSignIn>(this).release();
  // Slot 18: the single-sign-on redirect of a later launch.
  sso_ = std::make_unique<CFeatureHostedSso>(this).release();
  // Slot 19: Beckon Assist sessions of the technician ("[beckon:TEAM]").
  auto* beckon = std::make_unique<bkVwr::CFeatureZitherBeckon>(this, secVerify, hosted).release();
  // Slot 20: the Beckon session's link to the address book over the launch pipe.
  std::make_unique<CFeatureZitherAbBeckon>(this, beckon, [this] {
    return isChild_ && sessionMgr_ ? sessionMgr_->pipe() : nullptr;
  }).release();
  // Slot 21: the colour theme of the windows.
  std::make_unique<CFeatureOrrinTheme>(this).release();
  // Slot 23: file transfer (the file manager's channels, ShareFiles, "-ft").
  std::make_unique<fops::CFeatureFopsOrrin>(this).release();
  // Slot 24: remote printing (the progress window, EnableRemotePrinting).
  std::make_unique<print::CFeaturePrinting>(this).release();
  // Slot 25: session recording (the session window's record button).
  std::make_unique<screenrecorder::CFeatureZitherScreenRecorder>(this).release();
  // Slot 26: taking and relinquishing control of a floor-controlled server
  // from the session toolbar's item section.
  std::make_unique<flrCtrl::CFeatureFloorControl>(this).release();
  // Slot 27: servers announced on the local network ("[mdns:...]"), a
  // connection method made after TCP so that sessions ask it first.
  std::make_unique<zeroconf::CFeatureZeroconf>(this).release();
  // Slots 28 to 30: the prompts and the progress view of the session window.
  std::make_unique<CFeatureSecurityZither>(this).release();
  std::make_unique<CFeatureUserPasswdZither>(this, [this] {
    return isChild_ && sessionMgr_ && sessionMgr_->pipe() && sessionMgr_->keepsPasswords();
  }).release();
  std::make_unique<CFeatureZitherConnectingDlg>(this).release();
  // Message boxes of the session go to the main window too.
  static MsgBoxZitherFactory msgBoxes;
  cmisc::MsgBoxFactory::install(&msgBoxes);
  // Slot 31 with the toolbar's two keys beside it, then slots 32 to 34.
  createZitherInputFeatures(this);
  // Slot 22, made here: its module puts "Properties" on the session's
  // toolbar and F8 menu, which slot 31's module holds, so it comes after.
  std::make_unique<cmisc::CFeatureOptionsDlg>(this).release();
  // Slot 35: the server's sound, its mute switch and question.
  std::make_unique<CFeatureZitherAudio>("ZitherAudio", this).release();
  // Slots 36 to 39: elevation, the two keystroke typers and reboot.
  createZitherSessionFeatures(this);
  // Slot 40 stays empty: the running connection's settings are slot 22's
  // Properties dialog, so the page's own settings of a session have no
  // native end here (docs/native-interface.md).
  // Slot 41: interactive-text forms in the session window, the factory in
  // force from here on.
  std::make_unique<CFeatureZitherInteractiveText>(this).release();
  // Slot 42: the key choice and PIN dialogs of public-key authentication.
  std::make_unique<pubKey::CFeatureAuthkeyDlgsMui>(this).release();
  // Slot 43: the key handler of the platform's toolkit.
  if (platformFeatures()) platformFeatures()(this);
  // Slot 44: the accessibility prompt, once the key handler exists.
  std::make_unique<CFeatureMacPrivacy>(this).release();
}

void ViewerApp::parseCommandLine(int argc, char** argv) {
  plat::Configuration* global = plat::Configuration::global();
  const char* const* const start = argv;
  const char* const* cursor = start + 1;
  while (*cursor) {
    const char* arg = *cursor;
    if (!std::strcmp(arg, "-child")) {
      if (isChild_ || !cursor[1]) badArg(arg);
      checkRedirectAlone(arg, false);
      childName_ = plat::String(cursor[1]);
      os::ArgCursor pipeArgs(argc, argv, static_cast<int>(cursor - start) + 2);
      os::LaunchedProcessPipe::Options options;
      pipe_ = os::LaunchedProcessPipe::connect(options, pipeArgs, 0);
      isChild_ = true;
      cursor = start + pipeArgs.pos();
      continue;
    }
    if (!std::strcmp(arg, "-screenshot")) {
      int32_t pid = 0;
      const char* text = cursor[1];
      if (!text || !cursor[2] || !plat::parseInt(pid, text, 10) || *text || pid <= 0) {
        std::fprintf(stderr, "-screenshot PID FILE\n  %s\n",
                     LOC_TEXT("cmisc_ctrlcomms_screenshot_usage"));
        badArg(arg);
      }
      screenshotPid_ = pid;
      screenshotFile_ = plat::String(cursor[2]);
      cursor += 3;
      continue;
    }
    // Single sign-on's browser redirect is HostedSso's, below.
    const bool redirect = !std::strcmp(arg, "-uri") && isSsoRedirect(cursor[1]);
    if (redirect) checkRedirectAlone(arg, true);
    // A connection file or a link opened with the application; both are
    // checked before anything uses them.
    const bool link = !std::strcmp(arg, "-uri") && !redirect;
    if (!std::strcmp(arg, "-config") || link) {
      if (!cursor[1] || server_ || isChild_) badArg(arg);
      checkRedirectAlone(arg, false);
      try {
        server_ = link ? recordFromUrl(cursor[1], connParams_)
                       : readConnectionFile(cursor[1], connParams_);
      } catch (const plat::Exception& e) {
        throw OpenedItemRefused(e.msg());
      }
      serverIsLink_ = link;
      cursor += 2;
      continue;
    }
    if (int used = handleCommandLineArg(cursor)) {
      cursor += used;
      continue;
    }
    if (plat::Configuration::isHelpArg(arg)) {
      std::printf("%s [PARAMETERS] [HOST[::PORT]]\n  HOST  %s\n\n", os::getAppName(),
                  LOC_TEXT("entVwr_va_usage_host"));
      printCommandUsage(stdout, false);
      const char* next = cursor[1];
      int mode = plat::Configuration::kHelpUsage;
      if (next && !strcasecmp(next, "all")) mode = plat::Configuration::kHelpAll;
      if (next && !strcasecmp(next, "xml")) mode = plat::Configuration::kHelpXml;
      qvutil::printUsageAndExit(mode, global);
    }
    if (!std::strcmp(arg, kSecretArgsOption)) {
      readSecretArgsFrom(cursor[1]);
      cursor += 2;
      continue;
    }
    const char* const* first = cursor;
    if (global->consumeArg(cursor)) {
      const int used = static_cast<int>(cursor - first) + 1;
      // A secret's value leaves the arguments every user may read; the
      // connection processes get it through a pipe.
      std::string secret = takeSecretArg(argv + (first - start), used);
      if (!secret.empty()) {
        childArgs_.emplace_back(secret.c_str());
        plat::secureZero(secret.data(), secret.size());
      } else {
        for (const char* const* a = first; a <= cursor; ++a) childArgs_.emplace_back(*a);
      }
      ++cursor;
      continue;
    }
    // A secret parameter whose value was refused is no server's name: taken
    // as one, it would be logged and shown as the address.
    if (isSecretArg(arg)) badArg(arg);
    // One server, named as the endpoint rules take it.
    if (arg[0] != '-' && !server_ && !isChild_) {
      checkRedirectAlone(arg, false);
      auto record = std::make_unique<vwr::ServerRec>();
      record->setField("Host", arg);
      server_ = plat::SharedPtr<vwr::ServerRec>(record.release());
      ++cursor;
      continue;
    }
    badArg(arg);
  }
}

void ViewerApp::readSecretArgsFrom(const char* fdText) {
  int32_t fd = -1;
  const char* text = fdText;
  if (!text || !plat::parseInt(fd, text, 10) || *text || fd < 3) badArg(kSecretArgsOption);
  std::vector<std::string> args;
  try {
    args = readSecretArgs(fd);
  } catch (const plat::Exception& e) {
    vlog.error("%s: %s", kSecretArgsOption, e.msg());
    badArg(kSecretArgsOption);
  }
  std::string names;
  for (std::string& a : args) {
    names += (names.empty() ? "" : ", ") + a.substr(0, a.find('='));
    if (!isSecretArg(a.c_str()) ||
        !plat::Configuration::global()->setFromArg(a.c_str(), plat::kPriorityPreference))
      badArg(kSecretArgsOption);
    childArgs_.emplace_back(a.c_str());
    plat::secureZero(a.data(), a.size());
  }
  // The names only: the values are what the pipe kept off the command line.
  if (!names.empty()) vlog.info("Parameters from the secret arguments' pipe: %s", names.c_str());
}

namespace {

// Takes the one answer of a control command.
struct Answer : io::MsgIpc::Reader {
  bool ok = false;
  std::string text;
  bool readMsg(const char*, rdr::InStream& in, io::MsgIpc*) override {
    ok = in.readU8() != 0;
    text = in.readString(4096).c_str();
    return true;
  }
};

}  // namespace

int ViewerApp::runCommand() {
  std::string file = screenshotFile_.c_str();
  // The connection process has a working folder of its own.
  if (!file.empty() && file[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) file = std::string(cwd) + "/" + file;
  }
  try {
    cmisc::CtrlCommsClient client(cmisc::ctrlCommsPath(screenshotPid_).c_str(), ::geteuid());
    Answer answer;
    client.channel().addReader("screenshotResult", &answer);
    answer.setChannel(&client.channel());
    rdr::OutStream& out = client.channel().writeMsg("screenshot");
    out.writeString(file.c_str());
    client.channel().endMsg();
    client.channel().readMessage("screenshotResult");
    if (!answer.ok) {
      std::fprintf(stderr, "qtmconnect: %s\n", answer.text.c_str());
      return 1;
    }
    std::printf("%s\n", answer.text.c_str());
    return 0;
  } catch (const plat::Exception& e) {
    vlog.error("-screenshot %lld: %s", static_cast<long long>(screenshotPid_), e.msg());
    std::fprintf(stderr, "qtmconnect: no connection process %lld to ask: %s\n",
                 static_cast<long long>(screenshotPid_), e.msg());
    return 1;
  }
}

void ViewerApp::startApp(CSessionMgrBe::Hooks hooks) {
  if (started_) return;
  started_ = true;
  watchSignals(hooks.finished);
  hooks_ = hooks;
  start();
  if (isChild_ || adopted_) {
    // An adopted launch keeps its own log: it was started by the user, not
    // with the address book's log routing.
    sessionMgr_ = std::make_unique<CSessionMgrBe>(
        this, &connParams_, std::move(pipe_), plat::SharedPtr<vwr::ServerRec>(), std::move(hooks),
        isChild_ && gLogToAddressBook.value());
  } else if (server_) {
    sessionMgr_ = std::make_unique<CSessionMgrBe>(this, &connParams_, io::IoHandle(), server_,
                                                  std::move(hooks));
  } else if (isListenerChild()) {
    sessionMgr_ = std::make_unique<CSessionMgrBe>(this, &connParams_, io::IoHandle(),
                                                  listenMode_->childRecord(), std::move(hooks));
  } else {
    AbApp::Options options;
    options.childArgs = childArgs_;
    options.makeModules = &createAbModules;
    options.quit = hooks_.finished;
    options.abCommsPath = abCommsPath();
    options.features = this;
    abApp_ = std::make_unique<OrrinAbApp>(std::move(options));
    if (abTarget_) abApp_->connectLaunchTarget(*abTarget_, serverIsLink_);
    abTarget_ = plat::SharedPtr<vwr::ServerRec>();
  }
}

void ViewerApp::watchSignals(std::function<void(int)> finished) {
  hooks_.finished = std::move(finished);
  if (watchingSignals_) return;
  watchingSignals_ = true;
  os::SignalHandler::inst().setHandler(SIGINT, this, true);
  os::SignalHandler::inst().setHandler(SIGTERM, this, true);
}

void ViewerApp::endSession() {
  sessionMgr_.reset();
  abApp_.reset();
}

void ViewerApp::onSignal(int signum) {
  // A quit request: the delegate may keep the process.
  if (!ui::AppDelegate::terminateRequested()) return;
  vlog.status("%s: ending", signum == SIGINT ? "SIGINT" : "SIGTERM");
  if (sessionMgr_ && sessionMgr_->session() && !sessionMgr_->session()->ended())
    sessionMgr_->session()->close(true, true);
  if (hooks_.finished) hooks_.finished(0);
}

}  // namespace entVwr
