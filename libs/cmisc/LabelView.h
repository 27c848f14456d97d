#pragma once

#include <map>
#include <memory>
#include <vector>

#include "cmisc/Label.h"
#include "plat/String.h"
#include "plat/Uuid.h"

namespace cmisc {

class LabelStore;

// The labels of a store as a tree in memory, siblings sorted by name with
// the user's locale rules (digit runs by value, width ignored, a nameless
// label first; equal names by identifier). It carries out the label edits
// of the interface, each written through the store at once, and answers
// what server records ask of labels.
//
// Invariants after every operation: each label reachable from the root is
// in the index once and nothing else is; a node's children are the labels
// whose parent is that node's label (zero for the root); siblings are
// sorted; there is no cycle. A label in a node is never changed in place:
// an edit puts a changed copy there, so holders of the old one keep it.
//
// Runs on the address book's loop thread only.
class LabelView {
 public:
  struct Node {
    // Null for the root.
    LabelPtr label;
    std::vector<std::unique_ptr<Node>> children;

    const plat::Uuid& uuid() const;
  };
  using Paths = std::map<plat::Uuid, plat::String>;

  // The store is not owned.
  explicit LabelView(LabelStore* store);
  ~LabelView();
  LabelView(const LabelView&) = delete;
  LabelView& operator=(const LabelView&) = delete;

  // The cloud synchronisation puts its own store face in front of the
  // label files; the caller reloads afterwards.
  void setStore(LabelStore* store) { store_ = store; }
  LabelStore* store() const { return store_; }

  // Rebuilds the tree from the store. A label whose parent is missing, or
  // that closes a cycle, moves to the top level (error log "Repairing label
  // %s (%s) with missing parent %s") and is saved so.
  void reload();

  // A new label below the parent node (the root for the top level), saved
  // and sorted in.
  const Node* createLabel(const char* name, const Node* parent);
  // The first child of the parent (the root when the identifier is zero or
  // no label) named exactly `name`, else a new one (created set).
  plat::Uuid findOrCreateChild(const plat::Uuid& parent, const char* name, bool& created);
  // Renames (a null name removes it) and moves below the new parent (the
  // top level when zero or no label). A move into the label's own subtree
  // is refused quietly; a rename in the same call stands. True when
  // anything changed (and was saved); moved tells whether it moved.
  bool editLabel(const plat::Uuid& uuid, const char* newName, const plat::Uuid& newParent,
                 bool& moved);
  // Deletes the label and its whole subtree, children first, with their
  // files; the identifiers deleted are added to `deleted` when given.
  void deleteLabel(const plat::Uuid& uuid, plat::UuidSet* deleted = nullptr);

  // The label and all below it; empty for no label.
  plat::UuidSet subtreeOf(const plat::Uuid& uuid) const;
  // Every parent up from the label, including a parent that is no label
  // (the walk stops there).
  plat::UuidSet ancestorsOf(const plat::Uuid& uuid) const;
  // Removes what is no label; true when anything was removed.
  bool dropMissing(plat::UuidSet& labels) const;
  // Removes every label that is an ancestor of another one of the set: a
  // record carries only its most specific labels. True when any went.
  bool dropAncestors(plat::UuidSet& labels) const;

  // Every label's path: the names from the top level down, joined by "/".
  void pathsByUuid(Paths& out) const;
  // Empties out, then adds uuidOfPath of each path; true when any label
  // was created.
  bool uuidsOfPaths(const plat::StringSet& paths, plat::UuidSet& out);
  // Walks the path from the top, one "/"-separated component at a time
  // (empty ones too), taking the first child of exactly that name or
  // creating it (created set). The last label reached; zero for "".
  plat::Uuid uuidOfPath(const char* path, bool& created);
  // The same walk without creating: adds each label found; true when a
  // component has no label (the path does not fully exist).
  bool lookupPath(const char* path, plat::UuidSet& out) const;

  const Node& root() const { return root_; }
  // Null for no label.
  const Node* find(const plat::Uuid& uuid) const;
  LabelPtr label(const plat::Uuid& uuid) const;
  size_t size() const { return index_.size(); }

 private:
  Node* findNode(const plat::Uuid& uuid) const;
  // The node of the parent, the root when zero or no label.
  Node* parentOf(const plat::Uuid& parent);
  Node* makeLabel(const char* name, Node& under);
  Node* childNamed(const Node& parent, const char* name) const;
  void indexSubtree(Node& node);
  void deleteSubtree(Node& node, plat::UuidSet* deleted);
  void sortChildren(Node& node);
  void sortAll(Node& node);

  LabelStore* store_;
  Node root_;
  std::map<plat::Uuid, Node*> index_;
};

}  // namespace cmisc
