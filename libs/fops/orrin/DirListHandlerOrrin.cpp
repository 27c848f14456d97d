/*
 * Turns the results of one pane's listings and folder operations into calls on its owner. Listings
 * go through the base handler first and restart a shared timer; when it runs out, the owner hears
 * the current path with the remembered failure type, which is then reset. Failed creates, deletes
 * and renames reach the owner at once as localized text. The remote pane acts through the
 * manager's protocol client, the local one through a LocalDirActions object that it owns.
 */
#include "fops/orrin/DirListHandlerOrrin.h"

#include <cstring>

#include "fops/FopsStrings.h"
#include "fops/JobMgr.h"
#include "fops/Wire.h"
#include "loc/Localize.h"
#include "os/Folders.h"
#include "os/HostInfo.h"

namespace fops {

namespace {
RegisterStrings gStrings;
}  // namespace

DirListHandlerOrrin::DirListHandlerOrrin(Owner* owner, DirActions* actions, JobMgr* manager)
    : DirListHandler(owner, actions, manager), owner_(owner) {}

DirListHandlerOrrin::~DirListHandlerOrrin() { notifyTimer_.cancel(); }

void DirListHandlerOrrin::entriesChanged(const char* path, std::vector<DirEntry>& entries) {
  DirListHandler::entriesChanged(path, entries);
  notifyTimer_.start(kNotifyDelayMs);
}

void DirListHandlerOrrin::scanFailed(const plat::Exception& error) {
  if (errorType_.isNull() || std::strcmp(errorType_.c_str(), error.type()) != 0)
    errorType_ = plat::String(error.type());
}

bool DirListHandlerOrrin::timerExpired(plat::Timer*) {
  owner_->directoryChanged(isLocal(), currentPath().c_str(),
                           errorType_.isNull() ? nullptr : errorType_.c_str());
  // Null and a type just reported both become "", so a failure is carried by one notification and
  // null does not come back after the first.
  if (errorType_.isNull() || errorType_.c_str()[0]) errorType_ = plat::String("");
  return false;
}

// A failed folder operation is told to the user, not only relisted.
void DirListHandlerOrrin::createFolderResult(const char* path, const plat::Exception& error) {
  if (isError(error)) owner_->fileOperationError(LOC_TEXT("fops_dialog_create_folder_error"));
  DirListHandler::createFolderResult(path, error);
}

void DirListHandlerOrrin::deleteFileOrFolderResult(const char* path, const plat::Exception& error) {
  if (isError(error)) owner_->fileOperationError(LOC_TEXT("fops_dialog_delete_error"));
  DirListHandler::deleteFileOrFolderResult(path, error);
}

void DirListHandlerOrrin::renameFileOrFolderResult(const char* oldPath, const char* newPath,
                                                   const plat::Exception& error) {
  if (isError(error)) owner_->fileOperationError(LOC_TEXT("fops_dialog_rename_error"));
  DirListHandler::renameFileOrFolderResult(oldPath, newPath, error);
}

DirListHandlerOrrinRemote::DirListHandlerOrrinRemote(Owner* owner, JobMgr* manager)
    : DirListHandlerOrrin(owner, &manager->proto(), manager) {}

plat::String DirListHandlerOrrinRemote::homePath() {
  return plat::String(manager()->proto().homeFolder() ? manager()->proto().homeFolder() : "");
}

bool DirListHandlerOrrinRemote::wholeFileSystem() const {
  return manager()->proto().wholeFileSystem();
}

DirListHandlerOrrinLocal::DirListHandlerOrrinLocal(Owner* owner, JobMgr* manager)
    : DirListHandlerOrrin(owner, nullptr, manager) {
  // The base was given null actions because LocalDirActions takes this pane as its callback and so
  // can only be made here; setActions must follow before the pane lists anything.
  local_ =
      std::make_unique<LocalDirActions>(this, &manager->root(), os::getHostName().c_str(), true);
  setActions(local_.get());
  setLocal(true);
}

DirListHandlerOrrinLocal::~DirListHandlerOrrinLocal() = default;

plat::String DirListHandlerOrrinLocal::homePath() {
  const plat::String home = os::getHomeDir();
  // A home that is not an absolute path, an empty one included, gives "" and is not resolved.
  if (home.c_str()[0] != '/') return plat::String("");
  return manager()->root().resolve(home.c_str(), false);
}

bool DirListHandlerOrrinLocal::wholeFileSystem() const {
  return manager()->root().isWholeFileSystem();
}

}  // namespace fops
