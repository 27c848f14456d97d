#include "fops/LocalDirActions.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fops/Beneath.h"
#include "fops/LocalEntry.h"
#include "fops/LocalFileWriter.h"
#include "fops/LocalFsRoot.h"
#include "fops/Path.h"
#include "loc/LocaleSetter.h"
#include "plat/Assert.h"
#include "plat/File.h"
#include "plat/LogSrc.h"

namespace fops {

namespace {

plat::LogSrc vlog("LocalDirActions");

}  // namespace

LocalDirActions::LocalDirActions(DirActions::Callback* callback, LocalFsRoot* root,
                                 const char* rootName, bool sortEntries)
    : callback_(callback), root_(root), rootName_(rootName), sort_(sortEntries) {}

LocalDirActions::~LocalDirActions() = default;

void LocalDirActions::getRoot() {
  vlog.debug("Getting root %s name %s", root_->rootFolder(), rootName_.c_str());
  DirEntry entry = getDirEntry(root_->rootFolder(), rootName_.c_str());
  callback_->getRootResult(entry);
}

void LocalDirActions::dirScan(const char* path, bool, bool) {
  ErrorRecord error;
  checkPath(path ? path : "", kPathAllowEmpty);
  plat::String name = root_->logName(path);
  vlog.debug("Listing directory %s, full path %s", path && *path ? path : "<root>", name.c_str());
  std::vector<DirEntry> entries;
  try {
    Fd folder(root_->open(path, O_PATH | O_DIRECTORY));
    // Downloads a killed process left here go before the user sees them.
    removeStaleTemporariesOnceAt(folder.get(), name.c_str());
    entries = listDirAt(folder.get(), name.c_str(), true, true, root_->confined());
  } catch (const plat::SystemException& e) {
    vlog.info("Error reading directory '%s': %s", path ? path : "", ResultText(e, "").c_str());
    error = listingError(e);
    entries.clear();
  }
  if (sort_) {
    loc::LocaleSetter locale(nullptr);
    sortEntries(entries);
  }
  callback_->dirScanResult(entries, error);
}

plat::String createNumberedFolderAt(int parentFd, const char* name, mode_t mode) {
  // The name is claimed by mkdir itself, so a folder made meanwhile is
  // never taken for ours.
  for (int n = 0; n <= 99; n++) {
    plat::String candidate = numberedElement(name, n);
    if (::mkdirat(parentFd, candidate.c_str(), mode) == 0) return candidate;
    if (errno != EEXIST) throw plat::SystemExceptionFmt("mkDir(%s)", errno, candidate.c_str());
  }
  throw plat::Exception("Too many files with same name");
}

plat::String createNumberedFolder(const char* parent, const char* name, mode_t mode) {
  plat::mkDirs(parent, true);
  Fd folder(::open(parent, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) throw plat::SystemExceptionFmt("open(%s)", errno, parent);
  return joinPath(plat::String(parent), createNumberedFolderAt(folder.get(), name, mode).c_str());
}

void LocalDirActions::createFolder(const char* parent, const char* name) {
  // Checked before composing: a bad name from a peer is an error result,
  // not a failed assertion.
  plat::String path(name ? name : "");
  ErrorRecord error;
  try {
    checkPath(parent ? parent : "", kPathAllowEmpty);
    checkPathElement(name, kPathStrict);
    path = composePath(parent, name);
    Fd folder(root_->openFolder(parent, true));
    plat::String made = createNumberedFolderAt(folder.get(), name, 0700);
    path = composePath(parent, made.c_str());
    vlog.info("Create new dir %s", root_->logName(path.c_str()).c_str());
  } catch (const plat::Exception& e) {
    vlog.info("Failed to create new dir %s: %s", path.c_str(), ResultText(e, "").c_str());
    error = ErrorRecord(e);
  }
  callback_->createFolderResult(path.c_str(), error);
}

void LocalDirActions::deleteFileOrFolder(const char* path) {
  ErrorRecord error;
  try {
    checkPath(path ? path : "", kPathStrict);
    plat::String name = root_->logName(path);
    vlog.info("Delete path %s", name.c_str());
    // Decided without following a link: a link is removed itself, never
    // the folder it points to.
    plat::String last;
    Fd parent(root_->openParent(path, last));
    removeEntryAt(parent.get(), last.c_str(), name.c_str());
  } catch (const plat::Exception& e) {
    vlog.info("Failed to delete %s - %s", path ? path : "", e.msg());
    error = ErrorRecord(e);
  }
  callback_->deleteFileOrFolderResult(path, error);
}

void LocalDirActions::renameFileOrFolder(const char* oldPath, const char* newPath) {
  ErrorRecord error;
  try {
    vlog.info("Renaming path from %s to %s", oldPath ? oldPath : "", newPath ? newPath : "");
    checkPath(oldPath ? oldPath : "", kPathStrict);
    checkPath(newPath ? newPath : "", kPathStrict);
    plat::String fromName, toName;
    Fd fromDir(root_->openParent(oldPath, fromName));
    Fd toDir(root_->openParent(newPath, toName));
    // An existing entry at the new path is kept, never replaced; a link is
    // moved itself.
    if (int err = renameNoReplaceAt(fromDir.get(), fromName.c_str(), toDir.get(), toName.c_str()))
      throw plat::SystemExceptionFmt("fileRename(%s,%s)", err, root_->logName(oldPath).c_str(),
                                     root_->logName(newPath).c_str());
  } catch (const plat::Exception& e) {
    vlog.info("Failed to rename %s: %s", oldPath ? oldPath : "", ResultText(e, "").c_str());
    error = ErrorRecord(e);
  }
  callback_->renameFileOrFolderResult(oldPath, newPath, error);
}

}  // namespace fops
