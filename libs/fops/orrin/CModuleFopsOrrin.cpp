#include "fops/orrin/CModuleFopsOrrin.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "fops/FopsStrings.h"
#include "fops/Path.h"
#include "ft/FtCommonStrings.h"
#include "loc/Localize.h"
#include "os/HostInfo.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "vwr/CSession.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace fops {

namespace {

plat::LogSrc vlog("CModuleFopsOrrin");
RegisterStrings gStrings;
ftCommon::RegisterStrings gFtStrings;

using V = ztw::DataTypesVariant;

// The list argument of a method, its first items of the kinds given.
const V::List& listArg(const V& args, const char* method, std::initializer_list<V::Kind> kinds) {
  const V::List& list = args.getList();
  if (list.size() < kinds.size())
    throw plat::Exception(1, "%s: %zu arguments given, %zu needed", method, list.size(),
                          kinds.size());
  size_t i = 0;
  for (V::Kind kind : kinds) {
    if (list[i].kind() != kind)
      throw plat::Exception(1, "%s: argument %zu is of the wrong kind", method, i);
    i++;
  }
  return list;
}

// A name from the interface is one path element, nothing more.
const char* checkedName(const V& value) {
  const char* name = value.getString().c_str();
  checkPathElement(name, kPathStrict);
  return name;
}

V jobList(const Job& job) {
  const JobInfo& info = job.info();
  return V(V::List{V(static_cast<int32_t>(static_cast<uint32_t>(info.id))),
                   V(static_cast<int32_t>(static_cast<uint32_t>(info.id >> 32))),
                   V(info.de.name ? info.de.name.c_str() : ""),
                   V(static_cast<int64_t>(info.de.size)), V(static_cast<int64_t>(info.bytesDone))});
}

}  // namespace

CModuleFopsOrrin::CModuleFopsOrrin(vwr::CSession* session) : CModuleFopsBase(session) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  actions_ = wrapper.makeMultiWindowCallbackChannel(plat::String(kActions));
  addHandlers();
  data_ = wrapper.makeMultiWindowCallableChannel(plat::String(kData));
}

CModuleFopsOrrin::~CModuleFopsOrrin() {
  progressTimer_.cancel();
  // The panes use the manager, which the base deletes.
  localPane_.reset();
  remotePane_.reset();
  actions_.reset();
  data_.reset();
}

DirListHandlerOrrin* CModuleFopsOrrin::pane(bool local) const {
  DirListHandlerOrrin* p = local ? static_cast<DirListHandlerOrrin*>(localPane_.get())
                                 : static_cast<DirListHandlerOrrin*>(remotePane_.get());
  if (!p) vlog.debug("No %s pane: file transfer is not available", local ? "local" : "remote");
  return p;
}

void CModuleFopsOrrin::addHandlers() {
  actions_->addHandler("start", [this](const V& a) {
    const bool start = a.getBool();
    if (mgr()) mgr()->proto().setSession(start);
    return V();
  });
  actions_->addHandler("fetchRoot", [this](const V& a) {
    if (DirListHandlerOrrin* p = pane(a.getBool())) p->tree().fetchRoot();
    return V();
  });
  actions_->addHandler("home", [this](const V& a) {
    if (DirListHandlerOrrin* p = pane(a.getBool())) p->setPath(p->homePath().c_str());
    return V();
  });
  actions_->addHandler("refresh", [this](const V& a) {
    if (DirListHandlerOrrin* p = pane(a.getBool())) p->rescan();
    return V();
  });
  actions_->addHandler("enterFolder", [this](const V& a) {
    const V::List& l = listArg(a, "enterFolder", {V::kBool, V::kString});
    const char* name = checkedName(l[1]);
    if (DirListHandlerOrrin* p = pane(l[0].getBool()))
      p->setPath(composePath(p->currentPath().c_str(), name).c_str());
    return V();
  });
  // A folder the user typed into the pane's path: the path checks of any
  // folder shown (a bad one is refused as BadPath, the pane stays).
  actions_->addHandler("goToFolder", [this](const V& a) {
    const V::List& l = listArg(a, "goToFolder", {V::kBool, V::kString});
    if (DirListHandlerOrrin* p = pane(l[0].getBool())) p->setPath(l[1].getString().c_str());
    return V();
  });
  actions_->addHandler("upFolder", [this](const V& a) {
    if (DirListHandlerOrrin* p = pane(a.getBool())) {
      const char* path = p->currentPath().c_str();
      const char* slash = std::strrchr(path, '/');
      const plat::String up =
          slash ? plat::String(path, static_cast<int>(slash - path)) : plat::String("");
      p->setPath(up.c_str());
    }
    return V();
  });
  actions_->addHandler("setShowHiddenFiles", [this](const V& a) {
    const V::List& l = listArg(a, "setShowHiddenFiles", {V::kBool, V::kBool});
    if (DirListHandlerOrrin* p = pane(l[0].getBool())) {
      p->setShowHidden(l[1].getBool());
      p->rescan();
    }
    return V();
  });
  actions_->addHandler("transferItem", [this](const V& a) {
    const V::List& l = listArg(a, "transferItem", {V::kBool, V::kString, V::kString, V::kString});
    const bool fromLocal = l[0].getBool();
    const char* name = checkedName(l[1]);
    DirListHandlerOrrin* p = pane(fromLocal);
    if (!p || !mgr()) return V();
    const DirEntry* entry = DirEntry::find(p->entries(), name);
    if (!entry) throw plat::Exception(1, "transferItem: no entry %s is shown", name);
    mgr()->startJob(*entry, l[2].getString().c_str(), l[3].getString().c_str(), !fromLocal);
    return V();
  });
  actions_->addHandler("cancelTransfer", [this](const V& a) {
    const V::List& l = listArg(a, "cancelTransfer", {V::kInt32, V::kInt32});
    if (mgr())
      mgr()->cancel(
          makeId(static_cast<uint32_t>(l[0].getInt32()), static_cast<uint32_t>(l[1].getInt32())));
    return V();
  });
  actions_->addHandler("deleteItem", [this](const V& a) {
    const V::List& l = listArg(a, "deleteItem", {V::kBool, V::kString});
    const char* name = checkedName(l[1]);
    DirListHandlerOrrin* p = pane(l[0].getBool());
    if (!p) return V();
    if (!DirEntry::find(p->entries(), name))
      throw plat::Exception(1, "deleteItem: no entry %s is shown", name);
    p->deleteEntry(name);
    return V();
  });
  actions_->addHandler("renameItem", [this](const V& a) {
    const V::List& l = listArg(a, "renameItem", {V::kBool, V::kString, V::kString});
    const char* oldName = checkedName(l[1]);
    const char* newName = checkedName(l[2]);
    DirListHandlerOrrin* p = pane(l[0].getBool());
    if (!p) return V();
    if (!DirEntry::find(p->entries(), oldName))
      throw plat::Exception(1, "renameItem: no entry %s is shown", oldName);
    p->renameEntry(oldName, newName);
    return V();
  });
  actions_->addHandler("createFolder", [this](const V& a) {
    const V::List& l = listArg(a, "createFolder", {V::kBool, V::kString});
    const char* name = checkedName(l[1]);
    if (DirListHandlerOrrin* p = pane(l[0].getBool()))
      p->actions()->createFolder(p->currentPath().c_str(), name);
    return V();
  });
}

void CModuleFopsOrrin::stateChanged() {
  const bool active = isServiceAvailable();
  if (active && !localPane_) {
    localPane_ = std::make_unique<DirListHandlerOrrinLocal>(this, mgr());
    remotePane_ = std::make_unique<DirListHandlerOrrinRemote>(this, mgr());
  } else if (!active) {
    localPane_.reset();
    remotePane_.reset();
    // The manager's jobs went without reports: nothing of them is sent now.
    progress_.clear();
    progressTimer_.cancel();
  }
  data_->invoke("enable", V(active));
}

void CModuleFopsOrrin::serverReady() {
  CModuleFopsBase::serverReady();
  const char* remote = mgr() && mgr()->proto().hostName() ? mgr()->proto().hostName() : "";
  data_->invoke("initFileManager", V(V::List{V(os::getHostName()), V(remote)}));
}

DirActions::Callback& CModuleFopsOrrin::dirActionsCallback() {
  if (remotePane_) return *remotePane_;
  // Stale results, after the panes went: the base drops them.
  return CModuleFopsBase::dirActionsCallback();
}

void CModuleFopsOrrin::jobFinished(const Job& job, JobStatus status, const plat::Exception& error) {
  CModuleFopsBase::jobFinished(job, status, error);
  // A job the page has not heard of yet has no row to end.
  sendProgress(job.id());
  if (status != JobStatus::Completed && status != JobStatus::Cancelled) {
    // The reason follows the job's five items.
    V list = jobList(job);
    list.getList().emplace_back(transferFailureText(error).c_str());
    data_->invoke("failedTransfer", list);
    return;
  }
  data_->invoke(status == JobStatus::Completed ? "finishedTransfer" : "cancelledTransfer",
                jobList(job));
}

void CModuleFopsOrrin::jobChanged(const Job& job) {
  auto it = std::find_if(progress_.begin(), progress_.end(),
                         [&](const auto& p) { return p.first == job.id(); });
  if (it == progress_.end())
    progress_.emplace_back(job.id(), jobList(job));
  else
    it->second = jobList(job);
  if (progressTimer_.isRunning()) return;
  const int64_t sinceMs = (plat::monotonicNow() - progressSentAt_) / plat::kTicksPerMs;
  if (sinceMs >= kProgressIntervalMs)
    sendProgress();
  else
    progressTimer_.start(static_cast<int32_t>(kProgressIntervalMs - sinceMs));
}

bool CModuleFopsOrrin::timerExpired(plat::Timer*) {
  sendProgress();
  return false;
}

void CModuleFopsOrrin::sendProgress() {
  progressSentAt_ = plat::monotonicNow();
  std::vector<std::pair<TransferId, V>> reports;
  reports.swap(progress_);
  for (const auto& [id, report] : reports) data_->invoke("transferProgress", report);
}

void CModuleFopsOrrin::sendProgress(TransferId id) {
  auto it = std::find_if(progress_.begin(), progress_.end(),
                         [&](const auto& p) { return p.first == id; });
  if (it == progress_.end()) return;
  V report = std::move(it->second);
  progress_.erase(it);
  data_->invoke("transferProgress", report);
}

void CModuleFopsOrrin::sessionClosed(bool failed) {
  data_->invoke("showError",
                V(LOC_TEXT(failed ? "fops_dialog_critical_error" : "fops_unavailable_error")));
}

void CModuleFopsOrrin::fileOperationError(const char* text) {
  data_->invoke("fileOperationError", V(text));
}

void CModuleFopsOrrin::directoryChanged(bool isLocal, const char* path, const char* errorType) {
  DirListHandlerOrrin* p = pane(isLocal);
  if (!p) return;
  // A server may list a million entries: past the limit the page gets none
  // and says so, rather than building them all.
  const bool tooMany = p->entries().size() > maxShown_;
  const size_t shown = tooMany ? 0 : p->entries().size();
  V::List list;
  list.reserve(5 + 4 * shown);
  list.emplace_back(isLocal);
  list.emplace_back(p->wholeFileSystem());
  list.emplace_back(path);
  list.emplace_back(tooMany ? V("TooManyEntries") : errorType ? V(errorType) : V());
  list.emplace_back(static_cast<int64_t>(shown));
  for (size_t i = 0; i < shown; i++) {
    const DirEntry& e = p->entries()[i];
    list.emplace_back(e.name ? e.name.c_str() : "");
    list.emplace_back(e.isDir());
    list.emplace_back(static_cast<int64_t>(e.size));
    list.emplace_back(e.modified);
  }
  data_->invoke("directoryChanged", V(std::move(list)));
}

plat::String transferFailureText(const plat::Exception& error) {
  const char* key = "fops_failed_other";
  int err = 0;
  const char* type = error.type();
  if (std::sscanf(type, "System-%d", &err) != 1) err = 0;
  switch (err) {
    case ENOSPC:
    case EDQUOT:
      key = "fops_failed_disk_full";
      break;
    case EFBIG:
      key = "fops_failed_too_large";
      break;
    case ENAMETOOLONG:
      key = "fops_failed_name_too_long";
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      key = "fops_failed_access_denied";
      break;
    case ENOENT:
    case ENOTDIR:
      key = "fops_failed_not_found";
      break;
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
    case EXDEV:
    case EMLINK:
      key = "fops_failed_file_system";
      break;
    default:
      if (std::strcmp(type, "AccessDenied") == 0)
        key = "fops_failed_access_denied";
      else if (std::strcmp(type, "NotFound") == 0)
        key = "fops_failed_not_found";
      else if (std::strcmp(type, "ProtocolError") == 0)
        key = "fops_failed_protocol";
      else if (!type[0] && std::strcmp(error.msg(), "Too many files with same name") == 0)
        key = "fops_failed_too_many_names";
      break;
  }
  return plat::String(LOC_TEXT(key));
}

CFeatureFopsOrrin::CFeatureFopsOrrin(vwr::CFeatureMgr* manager)
    : CFeatureFopsBase("FopsOrrin", manager) {}

void CFeatureFopsOrrin::registerParameters(plat::Configuration& config) {
  config.newBoolParam("ShareFiles", "ftCommon_client_param_sharefiles", true);
}

void CFeatureFopsOrrin::createModule(vwr::CSession* session) {
  // Sessions carry their own copy of the connection's parameters, which
  // has no ShareFiles of its own: it starts from the application's value.
  plat::Configuration& config = session->config();
  if (!config.find("ShareFiles")) {
    config.newBoolParam("ShareFiles", "ftCommon_client_param_sharefiles", true);
    const plat::ConfigParameter* source = session->creationConfig().find("ShareFiles");
    if (!source) source = plat::Configuration::global()->find("ShareFiles");
    if (source) config.find("ShareFiles")->copyValues(*source);
  }
  registerModule(std::make_unique<CModuleFopsOrrin>(session));
}

}  // namespace fops
