#include "fops/DirTree.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "fops/Path.h"
#include "fops/Wire.h"
#include "plat/LogSrc.h"

namespace fops {

namespace {

plat::LogSrc vlog("DirTreeFromScan");

constexpr uint32_t kScanFlags = DirEntry::HasSubfolders | DirEntry::Unlistable;

const char* nameOf(const DirEntry& e) { return e.name ? e.name.c_str() : nullptr; }

bool sameName(const DirEntry& e, const char* name) {
  const char* n = nameOf(e);
  return n && name && std::strcmp(n, name) == 0;
}

}  // namespace

DirTree::DirTree() = default;
DirTree::~DirTree() = default;

DirTree::Node* DirTree::find(const char* path, bool create) {
  Node* node = &root_;
  if (!path || !*path) return node;
  const char* p = path;
  for (;;) {
    const char* slash = std::strchr(p, '/');
    const std::string element(p, slash ? static_cast<size_t>(slash - p) : std::strlen(p));
    Node* next = nullptr;
    for (const auto& child : node->children) {
      if (sameName(child->entry, element.c_str())) {
        next = child.get();
        break;
      }
    }
    if (!next) {
      if (!create) return nullptr;
      DirEntry e;
      e.name = plat::String(element.c_str());
      e.flags = DirEntry::Directory;
      next = addChild(*node, e);
    }
    node = next;
    if (!slash) return node;
    p = slash + 1;
  }
}

std::unique_ptr<DirTree::Node> DirTree::makeChild(const Node& parent, const DirEntry& entry) {
  auto child = std::make_unique<Node>();
  child->entry = entry;
  child->path = composePath(parent.path.c_str(), nameOf(entry));
  return child;
}

DirTree::Node* DirTree::addChild(Node& parent, const DirEntry& entry) {
  auto child = makeChild(parent, entry);
  const char* name = nameOf(entry);
  auto at = std::find_if(parent.children.begin(), parent.children.end(),
                         [name](const std::unique_ptr<Node>& c) {
                           const char* other = nameOf(c->entry);
                           return other && std::strcmp(other, name) >= 0;
                         });
  return parent.children.insert(at, std::move(child))->get();
}

// Keeps the children still listed as folders (with their subtrees and the
// listing's entry, the first of their name) and adds a node for the first
// folder of every other name listed: one sort of the listing, then a walk
// along it and the children, both in byte order.
void DirTree::mergeFolders(Node& node, const std::vector<DirEntry>& entries) {
  std::vector<const DirEntry*> listed;
  listed.reserve(entries.size());
  for (const DirEntry& e : entries)
    if (nameOf(e)) listed.push_back(&e);
  // Stable: the first of a name stays first.
  std::stable_sort(listed.begin(), listed.end(), [](const DirEntry* a, const DirEntry* b) {
    return std::strcmp(nameOf(*a), nameOf(*b)) < 0;
  });

  std::vector<std::unique_ptr<Node>>& children = node.children;
  std::vector<std::unique_ptr<Node>> merged;
  merged.reserve(std::max(children.size(), listed.size()));
  const auto childName = [&](size_t k) { return nameOf(children[k]->entry); };
  size_t c = 0;
  for (size_t i = 0; i < listed.size();) {
    const char* name = nameOf(*listed[i]);
    size_t end = i + 1;
    while (end < listed.size() && std::strcmp(nameOf(*listed[end]), name) == 0) end++;
    // Children before this name are no longer listed; nameless ones never are.
    while (c < children.size() && (!childName(c) || std::strcmp(childName(c), name) < 0)) c++;
    bool known = false;
    for (; c < children.size() && (!childName(c) || std::strcmp(childName(c), name) == 0); c++) {
      std::unique_ptr<Node>& child = children[c];
      if (!childName(c) || !child->entry.isDir()) continue;
      child->entry = *listed[i];
      merged.push_back(std::move(child));
      known = true;
    }
    for (size_t k = i; k < end && !known; k++) {
      if (!listed[k]->isDir()) continue;
      merged.push_back(makeChild(node, *listed[k]));
      known = true;
    }
    i = end;
  }
  children = std::move(merged);
}

DirTreeFromScan::Callback::~Callback() = default;

DirTreeFromScan::DirTreeFromScan(Callback* callback, DirActions* actions)
    : callback_(callback), actions_(actions) {}

DirTreeFromScan::~DirTreeFromScan() = default;

void DirTreeFromScan::fetchRoot() {
  vlog.debug("Fetching root");
  actions_->getRoot();
}

void DirTreeFromScan::scan(const char* path) {
  vlog.debug("Scanning '%s'", path);
  pending_.emplace_back(path);
  try {
    actions_->dirScan(path, true, true);
  } catch (...) {
    // Nothing was asked, so nothing will answer.
    pending_.pop_back();
    throw;
  }
}

void DirTreeFromScan::getRootResult(const DirEntry& entry) {
  root().entry = entry;
  callback_->rootChanged();
  vlog.debug("Root name is %s", entry.name ? entry.name.c_str() : "");
}

void DirTreeFromScan::dirScanResult(std::vector<DirEntry>& entries, const plat::Exception& error) {
  vlog.debug("dirScanResult: %zd entries", entries.size());
  if (pending_.empty()) {
    // An answer to a request of an earlier pane.
    vlog.debug("Listing with no request of this tree dropped");
    return;
  }
  const plat::String folder = std::move(pending_.front());
  pending_.pop_front();
  Node* node = find(folder.c_str(), true);
  node->entry.flags &= ~kScanFlags;
  if (isError(error)) {
    node->entry.flags |= DirEntry::Unlistable;
    callback_->scanFailed(error);
    return;
  }
  mergeFolders(*node, entries);
  // The listing is ours to keep: a copy of a large folder's entries is most
  // of the cost of taking it in.
  node->entries = std::move(entries);
  if (Node* shown = find(folder.c_str(), false)) {
    if (callback_->showHidden()) {
      std::vector<DirEntry> all = shown->entries;
      callback_->entriesChanged(folder.c_str(), all);
    } else {
      std::vector<DirEntry> visible;
      visible.reserve(shown->entries.size());
      for (const DirEntry& e : shown->entries)
        if (!(e.flags & DirEntry::Hidden)) visible.push_back(e);
      callback_->entriesChanged(folder.c_str(), visible);
    }
  }
  callback_->folderUpdated(folder.c_str(), *node);
}

}  // namespace fops
