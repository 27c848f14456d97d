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

DirTree::Node* DirTree::addChild(Node& parent, const DirEntry& entry) {
  auto child = std::make_unique<Node>();
  child->entry = entry;
  child->path = composePath(parent.path.c_str(), nameOf(entry));
  const char* name = nameOf(entry);
  auto at = std::find_if(parent.children.begin(), parent.children.end(),
                         [name](const std::unique_ptr<Node>& c) {
                           const char* other = nameOf(c->entry);
                           return other && std::strcmp(other, name) >= 0;
                         });
  return parent.children.insert(at, std::move(child))->get();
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
  auto& children = node->children;
  for (auto it = children.begin(); it != children.end();) {
    const DirEntry* match =
        (*it)->entry.isDir() ? DirEntry::find(entries, nameOf((*it)->entry)) : nullptr;
    if (match && nameOf((*it)->entry)) {
      (*it)->entry = *match;
      ++it;
    } else {
      it = children.erase(it);
    }
  }
  for (const DirEntry& e : entries) {
    if (!e.isDir() || !nameOf(e)) continue;
    bool known = std::any_of(children.begin(), children.end(), [&](const std::unique_ptr<Node>& c) {
      return sameName(c->entry, nameOf(e));
    });
    if (!known) addChild(*node, e);
  }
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
