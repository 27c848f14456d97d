#include "fops/DirListHandler.h"

#include <cstring>
#include <utility>

#include "fops/Path.h"

namespace fops {

DirListHandler::Callback::~Callback() = default;

DirListHandler::DirListHandler(Callback* callback, DirActions* actions, JobMgr* manager)
    : callback_(callback), actions_(actions), tree_(this, actions), manager_(manager) {}

DirListHandler::~DirListHandler() = default;

void DirListHandler::setActions(DirActions* actions) {
  actions_ = actions;
  tree_.setActions(actions);
}

void DirListHandler::setPath(const char* path) {
  checkPath(path, kPathAllowEmpty);
  if (std::strcmp(path, currentPath_.c_str()) != 0) currentPath_ = plat::String(path);
  tree_.scan(currentPath_.c_str());
}

void DirListHandler::rescan() { tree_.scan(currentPath_.c_str()); }

void DirListHandler::deleteEntry(const char* name) {
  actions_->deleteFileOrFolder(composePath(currentPath_.c_str(), name).c_str());
}

void DirListHandler::renameEntry(const char* oldName, const char* newName) {
  actions_->renameFileOrFolder(composePath(currentPath_.c_str(), oldName).c_str(),
                               composePath(currentPath_.c_str(), newName).c_str());
}

void DirListHandler::getRootResult(const DirEntry& root) { tree_.getRootResult(root); }

void DirListHandler::dirScanResult(std::vector<DirEntry>& entries, const plat::Exception& error) {
  tree_.dirScanResult(entries, error);
}

void DirListHandler::createFolderResult(const char*, const plat::Exception&) { rescan(); }

void DirListHandler::deleteFileOrFolderResult(const char*, const plat::Exception&) { rescan(); }

void DirListHandler::renameFileOrFolderResult(const char*, const char*, const plat::Exception&) {
  rescan();
}

void DirListHandler::entriesChanged(const char* path, std::vector<DirEntry>& entries) {
  if (std::strcmp(path, currentPath_.c_str()) == 0) entries_ = std::move(entries);
}

}  // namespace fops
