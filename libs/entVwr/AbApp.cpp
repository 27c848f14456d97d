#include "entVwr/AbApp.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "cmisc/CModuleTcpConnect.h"
#include "entVwr/AbModule.h"
#include "entVwr/OpenedConnection.h"
#include "io/Endpoint.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/LogSrc.h"
#include "plat/ObfPasswd.h"
#include "plat/StrUtil.h"
#include "product/Init.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("AbApp");

plat::BoolParameter gForgetSensitiveData("_ForgetSensitiveData", "", false);

constexpr const char* kRecordExtension = "tolmar";

}  // namespace

// Until the master-password prompt exists: the user is never asked, and a
// request that needs the password ends.
class AbApp::NoMasterPassword : public MasterPasswordGetter {
 public:
  void getMasterPassword(Callback* callback) override {
    vlog.info("The saved passwords are locked and nothing can ask for the master password");
    callback->masterPasswordEntered(nullptr);
  }
};

// AbConnectToDevice

AbConnectToDevice::AbConnectToDevice(AbChildMgr* children, ab::ServerRecView* view,
                                     PasswordStoreMgr* passwords, MasterPasswordGetter* getter)
    : children_(children), view_(view), getter_(getter), retriever_(passwords) {}

AbConnectToDevice::~AbConnectToDevice() = default;

void AbConnectToDevice::connect(const vwr::ServerRecPtr& record) {
  // The retriever serves one request at a time; the user answers the
  // prompt that is open first.
  if (retriever_.waiting())
    throw plat::Exception("Another connection is waiting for the master password");
  if (retriever_.retrieve(record, this, getter_)) children_->connect(record);
}

void AbConnectToDevice::connectTarget(const char* target, io::IoHandle pipe) {
  vwr::ServerRecPtr record;
  if (vwr::ServerRecPtr found = view_->findRecByName(target)) {
    record = vwr::ServerRecPtr(new vwr::ServerRec(*found));
  } else {
    // Outside input: a Host, never an option or a parameter.
    checkHost(target, "The launch");
    record = vwr::ServerRecPtr(new vwr::ServerRec);
    record->setHost(target);
    record->ensureUuid();
  }
  if (!pipe) {
    connect(record);
    return;
  }
  // A launch that comes while a password is asked for is adopted at once,
  // without one: it must not wait behind a prompt it knows nothing of.
  if (pending_ || retriever_.waiting()) {
    children_->adopt(record, std::move(pipe));
    return;
  }
  // Pending before asking: the answer may come before retrieve returns.
  pending_ = std::move(pipe);
  if (!retriever_.retrieve(record, this, getter_)) return;
  io::IoHandle now = std::move(pending_);
  if (now) children_->adopt(record, std::move(now));
}

void AbConnectToDevice::passwordReady(const vwr::ServerRecPtr& record) {
  try {
    if (pending_)
      children_->adopt(record, std::move(pending_));
    else
      children_->connect(record);
  } catch (const plat::Exception& e) {
    vlog.error("Cannot connect to %s: %s", record->displayName().c_str(), e.msg());
  }
}

void AbConnectToDevice::passwordCancelled() { pending_ = io::IoHandle(); }

// AbApp

AbApp::AbApp(Options options) : options_(std::move(options)) {
  const plat::String folder = options_.storeFolder.c_str()[0]
                                  ? options_.storeFolder
                                  : plat::strFormat("%s/ViewerStore", product::profileDir());
  store_ = std::make_unique<vwr::ServerRecStoreFile>(folder.c_str(), kRecordExtension);
  view_ = std::make_unique<ab::ServerRecView>(store_.get());
  // Saved records are known from the start, before any list asks.
  view_->reloadUserRecs();
  const plat::String labelFolder = options_.labelFolder.c_str()[0]
                                       ? options_.labelFolder
                                       : plat::strFormat("%s/LabelStore", product::profileDir());
  labelStore_ = std::make_unique<cmisc::LabelStoreFile>(labelFolder.c_str());
  labelView_ = std::make_unique<cmisc::LabelView>(labelStore_.get());
  // Loaded now as well: a record saved before the favourites have been
  // sent must not lose its labels to an empty view.
  labelView_->reload();
  passwords_ = std::make_unique<PasswordStoreMgr>(options_.passwordFiles);
  if (options_.abCommsPath.c_str()[0])
    abComms_ = std::make_unique<AbComms>(this, options_.abCommsPath.c_str());
  childMgr_ = std::make_unique<AbChildMgr>(this);
  childMgr_->setLaunchOptions(options_.launch);
  noGetter_ = std::make_unique<NoMasterPassword>();
  connector_ = std::make_unique<AbConnectToDevice>(childMgr_.get(), view_.get(), passwords_.get(),
                                                   noGetter_.get());
  vlog.status("started");
  if (options_.makeModules) options_.makeModules(this);
  if (gForgetSensitiveData.value()) {
    vlog.status("Forgetting saved passwords and thumbnails");
    passwords_->store().clear(false);
    view_->dropAllThumbnails();
  }
}

AbApp::~AbApp() {
  while (!modules_.empty()) {
    std::unique_ptr<AbModule> last = std::move(modules_.back());
    modules_.pop_back();
    last.reset();
  }
  vlog.status("stopped");
}

plat::BoolParameter& AbApp::forgetSensitiveDataParam() { return gForgetSensitiveData; }

void AbApp::addRemModule(AbModule* module, bool add) {
  auto it = std::find_if(modules_.begin(), modules_.end(),
                         [module](const auto& m) { return m.get() == module; });
  if (add) {
    if (it == modules_.end()) modules_.emplace_back(module);
    return;
  }
  // Given back, not deleted: a module that leaves early is its owner's.
  if (it != modules_.end()) {
    (void)it->release();
    modules_.erase(it);
  }
}

void AbApp::startModules() {
  for (size_t i = 0; i < modules_.size(); ++i) modules_[i]->start();
  for (size_t i = 0; i < modules_.size(); ++i) modules_[i]->started();
}

void AbApp::focusChanged(bool foreground) {
  for (size_t i = 0; i < modules_.size(); ++i) modules_[i]->focusChanged(foreground);
}

void AbApp::refreshUi() {
  for (size_t i = 0; i < modules_.size(); ++i) modules_[i]->refreshUi();
}

void AbApp::quit(int code) {
  if (options_.quit) options_.quit(code);
}

void AbApp::reloadPrefs() {
  vlog.info("Reloading the configuration files");
  product::initConfigStore(plat::Configuration::global());
}

void AbApp::connectRec(const vwr::ServerRec& record) {
  connector_->connect(vwr::ServerRecPtr(new vwr::ServerRec(record)));
}

namespace {

// The host (without brackets, lower case) and port a server text names;
// false for a text that names none.
bool serverOf(const char* text, std::string& host, int& port) {
  if (!text || !*text) return false;
  plat::String name;
  port = cmisc::CModuleTcpConnect::kDefaultPort;
  try {
    io::parseEndpointName(text, &name, &port, cmisc::CModuleTcpConnect::kDefaultPort,
                          cmisc::CModuleTcpConnect::kDisplayRange);
  } catch (const plat::Exception&) {
    return false;
  }
  const plat::String bare = io::stripBrackets(name.get());
  if (!bare.get() || !*bare.get()) return false;
  host = bare.get();
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return true;
}

}  // namespace

vwr::ServerRecPtr AbApp::findUserRecByAddress(const char* address) const {
  std::string host, recHost;
  int port = 0, recPort = 0;
  if (!serverOf(address, host, port)) return vwr::ServerRecPtr();
  for (const auto& [uuid, rec] : view_->userRecs())
    if (serverOf(rec->host(), recHost, recPort) && recHost == host && recPort == port) return rec;
  return vwr::ServerRecPtr();
}

void AbApp::child(const char* target, io::IoHandle pipe) {
  try {
    connector_->connectTarget(target, std::move(pipe));
  } catch (const plat::Exception& e) {
    // The launch's own socket goes with the handle: it ends at once.
    vlog.error("A later launch was refused: %s", e.msg());
  }
}

void AbApp::connectNow(const char* server) {
  try {
    connectLinkNow(linkRecord(server, "The later launch"));
  } catch (const plat::Exception& e) {
    vlog.error("Not connecting: %s", e.msg());
  }
}

void AbApp::connectLinkNow(const vwr::ServerRecPtr& record) {
  vlog.info("No account to sign in to: connecting to server '%s'",
            vwr::maskedAddress(record->host()).c_str());
  childMgr_->connect(record);
}

void AbApp::connectLaunchTarget(const vwr::ServerRec& launch, bool link) {
  const char* host = launch.host();
  try {
    // Host is a member, not a field: no fields is the server alone.
    const bool serverAlone = launch.fields().empty();
    if (!link && serverAlone) {
      connector_->connectTarget(host, io::IoHandle());
      return;
    }
    checkHost(host, "The launch");
    vwr::ServerRecPtr record = unsavedCopy(launch);
    if (!link)
      connector_->connect(record);
    else if (linkHandler_)
      linkHandler_(record);
    else
      connectLinkNow(record);
  } catch (const plat::Exception& e) {
    vlog.error("Not connecting to %s: %s", vwr::maskedAddress(host).c_str(), e.msg());
  }
}

void AbApp::keepPassword(const vwr::ServerRec& record) {
  if (record.password().empty()) return;
  plat::SecureString plain = plat::ObfPasswd::unobfuscate(record.password());
  passwords_->store().set(PasswordStoreMgr::entryName(record.uuid).c_str(), plain.get());
}

void AbApp::saveRec(const vwr::ServerRecPtr& record) {
  keepPassword(*record);
  // A record saved from a connection process may name labels deleted
  // meanwhile.
  vwr::ServerRec copy(*record);
  labelView_->dropMissing(copy.labels);
  view_->addUserRec(copy);
  userRecsChanged();
}

void AbApp::saveThumb(const plat::Uuid& uuid, const plat::MBuf& thumb) {
  auto it = view_->userRecs().find(uuid);
  if (it == view_->userRecs().end()) return;
  vwr::ServerRec copy(*it->second);
  copy.setThumbnail(thumb);
  view_->addUserRec(copy);
  userRecsChanged();
}

}  // namespace entVwr
