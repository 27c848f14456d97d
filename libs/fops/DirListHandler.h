#pragma once

#include <vector>

#include "fops/DirTree.h"
#include "plat/String.h"

namespace fops {

class JobMgr;

// One pane of the file manager: the current folder of one computer, the
// entries shown for it and the tree of the folders listed so far. Requests
// go through the pane's DirActions, whose results come back here.
class DirListHandler : public DirActions::Callback, public DirTreeFromScan::Callback {
 public:
  class Callback {
   public:
    virtual ~Callback();
    // errorType: null before the pane's first notification.
    virtual void directoryChanged(bool isLocal, const char* path, const char* errorType) = 0;
  };

  // actions may come later (setActions), before any request.
  DirListHandler(Callback* callback, DirActions* actions, JobMgr* manager);
  ~DirListHandler() override;

  // BadPath for a path that fails the check (empty elements allowed); the
  // current folder is then unchanged. Lists the folder in every case.
  void setPath(const char* path);
  void rescan();
  void deleteEntry(const char* name);
  void renameEntry(const char* oldName, const char* newName);
  // The pane's home folder, relative to its root.
  virtual plat::String homePath() = 0;

  const std::vector<DirEntry>& entries() const { return entries_; }
  const plat::String& currentPath() const { return currentPath_; }
  void setShowHidden(bool show) { showHidden_ = show; }
  bool isLocal() const { return isLocal_; }
  DirActions* actions() const { return actions_; }
  DirTreeFromScan& tree() { return tree_; }
  JobMgr* manager() const { return manager_; }

  // DirActions::Callback
  void getRootResult(const DirEntry& root) override;
  void dirScanResult(std::vector<DirEntry>& entries, const plat::Exception& error) override;
  void createFolderResult(const char* path, const plat::Exception& error) override;
  void deleteFileOrFolderResult(const char* path, const plat::Exception& error) override;
  void renameFileOrFolderResult(const char* oldPath, const char* newPath,
                                const plat::Exception& error) override;

  // DirTreeFromScan::Callback
  void rootChanged() override {}
  void folderUpdated(const char*, DirTree::Node&) override {}
  void entriesChanged(const char* path, std::vector<DirEntry>& entries) override;
  void scanFailed(const plat::Exception&) override {}
  bool showHidden() override { return showHidden_; }

 protected:
  void setActions(DirActions* actions);
  void setLocal(bool local) { isLocal_ = local; }
  Callback* callback() const { return callback_; }

 private:
  Callback* callback_;
  std::vector<DirEntry> entries_;
  plat::String currentPath_{""};
  DirActions* actions_;
  DirTreeFromScan tree_;
  JobMgr* manager_;
  bool showHidden_ = false;
  bool isLocal_ = false;
};

}  // namespace fops
