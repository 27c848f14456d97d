#include "cmisc/LabelView.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "cmisc/LabelStore.h"
#include "loc/LocaleSetter.h"
#include "loc/LocaleText.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"

namespace cmisc {

namespace {

plat::LogSrc vlog("LabelView");

const plat::Uuid kTop;

bool sameText(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// The components of a "/"-separated path, empty ones included; none for "".
std::vector<plat::String> components(const char* path) {
  std::vector<plat::String> out;
  if (!path || !*path) return out;
  for (const char* p = path;;) {
    const char* slash = std::strchr(p, '/');
    if (!slash) {
      out.emplace_back(p);
      return out;
    }
    out.emplace_back(p, int(slash - p));
    p = slash + 1;
  }
}

}  // namespace

const plat::Uuid& LabelView::Node::uuid() const { return label ? label->uuid : kTop; }

LabelView::LabelView(LabelStore* store) : store_(store) {}

LabelView::~LabelView() = default;

LabelView::Node* LabelView::findNode(const plat::Uuid& uuid) const {
  auto it = index_.find(uuid);
  return it == index_.end() ? nullptr : it->second;
}

const LabelView::Node* LabelView::find(const plat::Uuid& uuid) const { return findNode(uuid); }

LabelPtr LabelView::label(const plat::Uuid& uuid) const {
  const Node* n = findNode(uuid);
  return n ? n->label : LabelPtr();
}

LabelView::Node* LabelView::parentOf(const plat::Uuid& parent) {
  Node* n = parent == kTop ? nullptr : findNode(parent);
  return n ? n : &root_;
}

LabelView::Node* LabelView::childNamed(const Node& parent, const char* name) const {
  for (const auto& child : parent.children)
    if (sameText(child->label->name().get(), name)) return child.get();
  return nullptr;
}

void LabelView::indexSubtree(Node& node) {
  index_[node.label->uuid] = &node;
  for (auto& child : node.children) indexSubtree(*child);
}

void LabelView::sortChildren(Node& node) {
  // Names compare by the user's locale, which the sort runs under.
  loc::LocaleSetter locale(nullptr);
  std::sort(node.children.begin(), node.children.end(),
            [](const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) {
              const int c = loc::compare(a->label->name().get(), b->label->name().get());
              // Equal names have no order of their own; the identifier
              // keeps the tree the same from one load to the next.
              return c != 0 ? c < 0 : a->label->uuid < b->label->uuid;
            });
}

void LabelView::sortAll(Node& node) {
  sortChildren(node);
  for (auto& child : node.children) sortAll(*child);
}

void LabelView::reload() {
  root_.children.clear();
  index_.clear();
  Labels loaded;
  if (store_) store_->loadAll(loaded);
  std::map<plat::Uuid, LabelPtr> pending;
  for (const LabelPtr& l : loaded)
    if (l && l->uuid != kTop) pending[l->uuid] = l;

  // Each turn takes the smallest label left and climbs through its parents
  // until the chain hangs from the top or from a node already placed. A
  // parent that is neither placed nor pending is missing, or was taken
  // earlier in this very chain: a cycle. Either way the chain's top label
  // moves to the top level.
  while (!pending.empty()) {
    auto first = pending.begin();
    auto top = std::make_unique<Node>();
    top->label = first->second;
    pending.erase(first);
    for (;;) {
      const plat::Uuid parent = top->label->parent;
      if (parent == kTop) {
        Node& placed = *root_.children.emplace_back(std::move(top));
        indexSubtree(placed);
        break;
      }
      if (Node* above = findNode(parent)) {
        Node& placed = *above->children.emplace_back(std::move(top));
        indexSubtree(placed);
        break;
      }
      auto p = pending.find(parent);
      if (p != pending.end()) {
        auto next = std::make_unique<Node>();
        next->label = p->second;
        pending.erase(p);
        next->children.push_back(std::move(top));
        top = std::move(next);
        continue;
      }
      vlog.error("Repairing label %s (%s) with missing parent %s",
                 top->label->uuid.toString(true).c_str(), top->label->name().c_str(),
                 parent.toString(true).c_str());
      LabelPtr repaired = top->label->copy();
      repaired->setParent(kTop);
      top->label = repaired;
      if (store_) store_->save(*repaired);
    }
  }
  sortAll(root_);
}

const LabelView::Node* LabelView::createLabel(const char* name, const Node* parent) {
  return makeLabel(name, *parentOf(parent ? parent->uuid() : kTop));
}

LabelView::Node* LabelView::makeLabel(const char* name, Node& under) {
  LabelPtr label(new Label);
  label->setField("Name", name);
  if (under.label) label->setParent(under.label->uuid);
  label->ensureUuid();
  if (store_) store_->save(*label);
  auto node = std::make_unique<Node>();
  node->label = label;
  Node* made = node.get();
  under.children.push_back(std::move(node));
  index_[label->uuid] = made;
  sortChildren(under);
  return made;
}

plat::Uuid LabelView::findOrCreateChild(const plat::Uuid& parent, const char* name, bool& created) {
  Node* under = parentOf(parent);
  if (const Node* child = childNamed(*under, name)) return child->label->uuid;
  created = true;
  return makeLabel(name, *under)->label->uuid;
}

bool LabelView::editLabel(const plat::Uuid& uuid, const char* newName, const plat::Uuid& newParent,
                          bool& moved) {
  moved = false;
  Node* node = findNode(uuid);
  if (!node) return false;
  LabelPtr edited = node->label->copy();
  node->label = edited;

  bool renamed = false;
  if (!sameText(newName, edited->name().get())) {
    edited->setField("Name", newName);
    renamed = true;
  }

  Node* under = parentOf(newParent);
  const plat::Uuid target = under->uuid();
  if (edited->parent != target && !subtreeOf(uuid).count(target)) {
    Node* oldParent = edited->parent == kTop ? &root_ : findNode(edited->parent);
    PLAT_ASSERT(oldParent);
    auto it = std::find_if(oldParent->children.begin(), oldParent->children.end(),
                           [node](const std::unique_ptr<Node>& c) { return c.get() == node; });
    PLAT_ASSERT(it != oldParent->children.end());
    std::unique_ptr<Node> taken = std::move(*it);
    oldParent->children.erase(it);
    under->children.push_back(std::move(taken));
    sortChildren(*under);
    edited->setParent(target);
    moved = true;
  } else if (renamed) {
    // Keeps the siblings sorted without waiting for a reload.
    sortChildren(*parentOf(edited->parent));
  }

  if (!renamed && !moved) return false;
  if (store_) store_->save(*edited);
  return true;
}

void LabelView::deleteSubtree(Node& node, plat::UuidSet* deleted) {
  for (auto& child : node.children) deleteSubtree(*child, deleted);
  if (deleted) deleted->insert(node.label->uuid);
  node.children.clear();
  index_.erase(node.label->uuid);
  if (store_) store_->remove(*node.label);
}

void LabelView::deleteLabel(const plat::Uuid& uuid, plat::UuidSet* deleted) {
  Node* node = findNode(uuid);
  if (!node) return;
  Node* under = parentOf(node->label->parent);
  deleteSubtree(*node, deleted);
  auto it = std::find_if(under->children.begin(), under->children.end(),
                         [node](const std::unique_ptr<Node>& c) { return c.get() == node; });
  PLAT_ASSERT(it != under->children.end());
  under->children.erase(it);
}

plat::UuidSet LabelView::subtreeOf(const plat::Uuid& uuid) const {
  plat::UuidSet out;
  const Node* node = findNode(uuid);
  if (!node) return out;
  std::vector<const Node*> todo{node};
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    out.insert(n->label->uuid);
    for (const auto& c : n->children) todo.push_back(c.get());
  }
  return out;
}

plat::UuidSet LabelView::ancestorsOf(const plat::Uuid& uuid) const {
  plat::UuidSet out;
  for (const Node* n = findNode(uuid); n;) {
    const plat::Uuid& parent = n->label->parent;
    if (parent == kTop || !out.insert(parent).second) break;
    n = findNode(parent);
  }
  return out;
}

bool LabelView::dropMissing(plat::UuidSet& labels) const {
  const size_t before = labels.size();
  std::erase_if(labels, [this](const plat::Uuid& u) { return !findNode(u); });
  return labels.size() != before;
}

bool LabelView::dropAncestors(plat::UuidSet& labels) const {
  plat::UuidSet above;
  for (const plat::Uuid& u : labels) above.merge(ancestorsOf(u));
  const size_t before = labels.size();
  std::erase_if(labels, [&above](const plat::Uuid& u) { return above.count(u) != 0; });
  return labels.size() != before;
}

void LabelView::pathsByUuid(Paths& out) const {
  struct Walk {
    Paths& out;
    void run(const Node& node, const plat::String& prefix) {
      for (const auto& child : node.children) {
        plat::String name = child->label->name();
        plat::String path = prefix ? plat::strFormat("%s/%s", prefix.c_str(), name.c_str())
                                   : plat::String(name.c_str());
        out[child->label->uuid] = path;
        run(*child, path);
      }
    }
  } walk{out};
  walk.run(root_, plat::String());
}

bool LabelView::uuidsOfPaths(const plat::StringSet& paths, plat::UuidSet& out) {
  out.clear();
  bool created = false;
  for (const plat::String& path : paths) out.insert(uuidOfPath(path.get(), created));
  return created;
}

plat::Uuid LabelView::uuidOfPath(const char* path, bool& created) {
  Node* node = &root_;
  for (const plat::String& part : components(path)) {
    Node* child = childNamed(*node, part.get());
    if (!child) {
      created = true;
      child = makeLabel(part.get(), *node);
    }
    node = child;
  }
  return node->uuid();
}

bool LabelView::lookupPath(const char* path, plat::UuidSet& out) const {
  const Node* node = &root_;
  for (const plat::String& part : components(path)) {
    const Node* child = childNamed(*node, part.get());
    if (!child) return true;
    out.insert(child->label->uuid);
    node = child;
  }
  return false;
}

}  // namespace cmisc
