#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "fops/DirActions.h"
#include "fops/DirEntry.h"
#include "plat/String.h"

namespace fops {

// The folders of one computer listed so far. Children are kept in byte
// order of their names; every node also holds the folder's entries as they
// were last delivered.
class DirTree {
 public:
  struct Node {
    DirEntry entry;
    plat::String path;  // relative; "" for the root
    std::vector<std::unique_ptr<Node>> children;
    std::vector<DirEntry> entries;
  };

  DirTree();
  DirTree(const DirTree&) = delete;
  DirTree& operator=(const DirTree&) = delete;
  virtual ~DirTree();

  Node& root() { return root_; }
  // The node of a path ("" is the root). With create, missing folders are
  // added on the way; without, null when one is missing.
  Node* find(const char* path, bool create);
  // A child for the entry, inserted in byte order of its name; no check for
  // an existing child of that name.
  static Node* addChild(Node& parent, const DirEntry& entry);
  // Makes the node's children the folders of a fresh listing of it.
  static void mergeFolders(Node& node, const std::vector<DirEntry>& entries);

 private:
  static std::unique_ptr<Node> makeChild(const Node& parent, const DirEntry& entry);

  Node root_;
};

// A tree kept up to date from listing results: each result answers the
// oldest listing request still pending.
class DirTreeFromScan : public DirTree, public DirActions::Callback {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void rootChanged() = 0;
    virtual void folderUpdated(const char* path, Node& node) = 0;
    // The entries may be taken over by the callee.
    virtual void entriesChanged(const char* path, std::vector<DirEntry>& entries) = 0;
    virtual void scanFailed(const plat::Exception& error) = 0;
    virtual bool showHidden() = 0;
  };

  DirTreeFromScan(Callback* callback, DirActions* actions);
  ~DirTreeFromScan() override;

  void setActions(DirActions* actions) { actions_ = actions; }
  void fetchRoot();
  // The path must not begin with '/' (callers have checked it).
  void scan(const char* path);
  size_t pendingCount() const { return pending_.size(); }

  void getRootResult(const DirEntry& root) override;
  void dirScanResult(std::vector<DirEntry>& entries, const plat::Exception& error) override;
  // Folder operations are the pane's business, not the tree's.
  void createFolderResult(const char*, const plat::Exception&) override {}
  void deleteFileOrFolderResult(const char*, const plat::Exception&) override {}
  void renameFileOrFolderResult(const char*, const char*, const plat::Exception&) override {}

 private:
  Callback* callback_;
  DirActions* actions_;
  std::deque<plat::String> pending_;
};

}  // namespace fops
