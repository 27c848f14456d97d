#include <memory>
#include <utility>

#include "plat/Assert.h"
#include "xml/Node.h"

namespace xml {

namespace {

template <typename T>
bool inRange(const std::vector<T>& v, int index) {
  return index >= 0 && static_cast<size_t>(index) < v.size();
}

template <typename T>
void eraseAt(std::vector<T>& v, int index) {
  v.erase(v.begin() + index);
  if (v.empty()) std::vector<T>().swap(v);
}

// Empties a subtree whatever other handles refer to its nodes.
void emptyTree(NodeData* d) {
  std::vector<Node> children = std::move(d->children);
  d->children.clear();
  for (Node& c : children) {
    c.data()->parent = nullptr;
    emptyTree(c.data());
  }
  children.clear();
  d->freeOwnContent();
  d->isDeclaration = false;
}

bool isSelfOrAncestor(const NodeData* candidate, const NodeData* d) {
  for (; d; d = d->parent)
    if (d == candidate) return true;
  return false;
}

int addRawSectionAt(NodeData* d, char* value, const char* openTag, const char* closeTag,
                    int position) {
  int index = d->insertOrder(kEntryRawSection, position);
  RawSection r{value, openTag ? openTag : kCdataOpen, closeTag ? closeTag : kCdataClose};
  d->rawSections.insert(d->rawSections.begin() + index, r);
  return index;
}

void replaceText(char*& slot, char* text) {
  if (slot != text) freeText(slot);
  slot = text;
}

}  // namespace

Node Node::createTopNode(const char* name, bool isDeclaration) {
  return createTopNodeTaking(copyText(name), isDeclaration);
}

Node Node::createTopNodeTaking(char* name, bool isDeclaration) {
  auto d = std::make_unique<NodeData>();
  d->name = name;
  d->isDeclaration = isDeclaration;
  return Node(d.release());
}

Node Node::deepCopy() const {
  if (!d_) return Node();
  Node copy = createTopNode(d_->name, d_->isDeclaration);
  NodeData* c = copy.d_;
  c->attributes.reserve(d_->attributes.size());
  for (const Attribute& a : d_->attributes)
    c->attributes.push_back({copyText(a.name), copyText(a.value)});
  c->texts.reserve(d_->texts.size());
  for (const char* t : d_->texts) c->texts.push_back(copyText(t));
  c->rawSections.reserve(d_->rawSections.size());
  for (const RawSection& r : d_->rawSections)
    c->rawSections.push_back({copyText(r.value), r.openTag, r.closeTag});
  c->order = d_->order;
  c->children.reserve(d_->children.size());
  for (const Node& child : d_->children) {
    Node cc = child.deepCopy();
    cc.d_->parent = c;
    c->children.push_back(std::move(cc));
  }
  return copy;
}

Node Node::addChild(const char* name, bool isDeclaration, int position) {
  return addChildTaking(copyText(name), isDeclaration, position);
}

Node Node::addChildTaking(char* name, bool isDeclaration, int position) {
  if (!d_) {
    freeText(name);
    return Node();
  }
  if (!name) return Node();
  int index = d_->insertOrder(kEntryChild, position);
  auto nd = std::make_unique<NodeData>();
  nd->name = name;
  nd->isDeclaration = isDeclaration;
  nd->parent = d_;
  d_->children.insert(d_->children.begin() + index, Node(nd.release()));
  return d_->children[static_cast<size_t>(index)];
}

Node Node::addChild(Node node, int position) {
  if (node.isEmpty()) return Node();
  if (!d_) return node;
  NodeData* n = node.d_;
  // A node cannot become a child of itself or of its own subtree.
  PLAT_ASSERT(!isSelfOrAncestor(n, d_));
  if (n->name) {
    if (NodeData* old = n->parent) {
      int had = old->detachChild(n);
      if (old == d_ && had >= 0 && position >= 0 && had <= position) --position;
    }
    int index = d_->insertOrder(kEntryChild, position);
    n->parent = d_;
    d_->children.insert(d_->children.begin() + index, node);
    return node;
  }
  // A document root hands over its children, keeping their order.
  int at = position;
  while (!n->children.empty()) {
    Node c = n->children.front();
    n->detachChild(c.d_);
    int index = d_->insertOrder(kEntryChild, at);
    c.d_->parent = d_;
    d_->children.insert(d_->children.begin() + index, c);
    if (at >= 0) at = d_->positionOf(kEntryChild, index) + 1;
  }
  return node;
}

Attribute Node::addAttribute(const char* name, const char* value) {
  return addAttributeTaking(copyText(name), copyText(value));
}

Attribute Node::addAttributeTaking(char* name, char* value) {
  if (!d_ || !name) {
    freeText(name);
    freeText(value);
    return Attribute();
  }
  d_->attributes.push_back({name, value});
  return d_->attributes.back();
}

const char* Node::addText(const char* text, int position) {
  return addTextTaking(copyText(text), position);
}

const char* Node::addTextTaking(char* text, int position) {
  if (!d_ || !text) {
    freeText(text);
    return nullptr;
  }
  int index = d_->insertOrder(kEntryText, position);
  d_->texts.insert(d_->texts.begin() + index, text);
  return text;
}

RawSection Node::addRawSection(const char* value, const char* openTag, const char* closeTag,
                               int position) {
  return addRawSectionTaking(copyText(value), openTag, closeTag, position);
}

RawSection Node::addRawSectionTaking(char* value, const char* openTag, const char* closeTag,
                                     int position) {
  if (!d_ || !value) {
    freeText(value);
    return RawSection();
  }
  int index = addRawSectionAt(d_, value, openTag, closeTag, position);
  return d_->rawSections[static_cast<size_t>(index)];
}

const char* Node::updateName(const char* name) { return updateNameTaking(copyText(name)); }

const char* Node::updateNameTaking(char* name) {
  if (!d_) {
    freeText(name);
    return nullptr;
  }
  replaceText(d_->name, name);
  return name;
}

Attribute* Node::updateAttribute(const char* value, const char* newName, int index) {
  return updateAttributeTaking(copyText(value), copyText(newName), index);
}

Attribute* Node::updateAttributeTaking(char* value, char* newName, int index) {
  if (!d_) {
    freeText(value);
    freeText(newName);
    return nullptr;
  }
  if (!inRange(d_->attributes, index)) {
    if (!newName) {
      freeText(value);
      return nullptr;
    }
    addAttributeTaking(newName, value);
    return &d_->attributes.back();
  }
  Attribute& a = d_->attributes[static_cast<size_t>(index)];
  replaceText(a.value, value);
  if (newName) replaceText(a.name, newName);
  return &a;
}

Attribute* Node::updateAttribute(const char* value, const char* newName, const char* oldName) {
  return updateAttributeTaking(copyText(value), copyText(newName), oldName);
}

Attribute* Node::updateAttributeTaking(char* value, char* newName, const char* oldName) {
  if (!d_) {
    freeText(value);
    freeText(newName);
    return nullptr;
  }
  if (oldName) {
    for (size_t i = 0; i < d_->attributes.size(); ++i)
      if (equalsNoCase(d_->attributes[i].name, oldName))
        return updateAttributeTaking(value, newName, static_cast<int>(i));
  }
  char* name = newName ? newName : copyText(oldName);
  if (!name) {
    freeText(value);
    return nullptr;
  }
  addAttributeTaking(name, value);
  return &d_->attributes.back();
}

Attribute* Node::updateAttribute(const Attribute& newRecord, const char* oldName) {
  return updateAttributeTaking(Attribute{copyText(newRecord.name), copyText(newRecord.value)},
                               oldName);
}

Attribute* Node::updateAttributeTaking(const Attribute& newRecord, const char* oldName) {
  return updateAttributeTaking(newRecord.value, newRecord.name, oldName);
}

const char* Node::updateText(const char* text, int index) {
  return updateTextTaking(copyText(text), index);
}

const char* Node::updateTextTaking(char* text, int index) {
  if (!d_ || !text) {
    freeText(text);
    return nullptr;
  }
  if (!inRange(d_->texts, index)) return addTextTaking(text, -1);
  replaceText(d_->texts[static_cast<size_t>(index)], text);
  return text;
}

const char* Node::updateText(const char* text, const char* oldText) {
  return updateTextTaking(copyText(text), oldText);
}

const char* Node::updateTextTaking(char* text, const char* oldText) {
  int index = indexOfText(oldText);
  return updateTextTaking(text, index < 0 ? textCount() : index);
}

RawSection* Node::updateRawSection(const char* value, int index) {
  return updateRawSectionTaking(copyText(value), index);
}

RawSection* Node::updateRawSectionTaking(char* value, int index) {
  if (!d_ || !value) {
    freeText(value);
    return nullptr;
  }
  if (!inRange(d_->rawSections, index)) index = addRawSectionAt(d_, value, nullptr, nullptr, -1);
  RawSection& r = d_->rawSections[static_cast<size_t>(index)];
  replaceText(r.value, value);
  return &r;
}

RawSection* Node::updateRawSection(const char* value, const char* oldValue) {
  return updateRawSectionTaking(copyText(value), oldValue);
}

RawSection* Node::updateRawSectionTaking(char* value, const char* oldValue) {
  int index = indexOfRawSection(oldValue);
  return updateRawSectionTaking(value, index < 0 ? rawSectionCount() : index);
}

RawSection* Node::updateRawSection(const RawSection& newRecord, const RawSection* oldRecord) {
  return updateRawSectionTaking(copyText(newRecord.value), oldRecord ? oldRecord->value : nullptr);
}

RawSection* Node::updateRawSectionTaking(const RawSection& newRecord, const RawSection* oldRecord) {
  return updateRawSectionTaking(newRecord.value, oldRecord ? oldRecord->value : nullptr);
}

void Node::deleteAttribute(int index) {
  if (!d_ || !inRange(d_->attributes, index)) return;
  Attribute& a = d_->attributes[static_cast<size_t>(index)];
  freeText(a.name);
  freeText(a.value);
  eraseAt(d_->attributes, index);
}

void Node::deleteAttribute(const char* name) {
  if (!d_) return;
  for (size_t i = 0; i < d_->attributes.size(); ++i) {
    if (equalsNoCase(d_->attributes[i].name, name)) {
      deleteAttribute(static_cast<int>(i));
      return;
    }
  }
}

void Node::deleteAttribute(const Attribute& record) { deleteAttribute(record.name); }

void Node::deleteText(int index) {
  if (!d_ || !inRange(d_->texts, index)) return;
  d_->removeOrder(kEntryText, index);
  freeText(d_->texts[static_cast<size_t>(index)]);
  eraseAt(d_->texts, index);
}

void Node::deleteText(const char* text) { deleteText(indexOfText(text)); }

void Node::deleteRawSection(int index) {
  if (!d_ || !inRange(d_->rawSections, index)) return;
  d_->removeOrder(kEntryRawSection, index);
  freeText(d_->rawSections[static_cast<size_t>(index)].value);
  eraseAt(d_->rawSections, index);
}

void Node::deleteRawSection(const char* value) { deleteRawSection(indexOfRawSection(value)); }

void Node::deleteRawSection(const RawSection* record) {
  deleteRawSection(record ? record->value : nullptr);
}

void Node::deleteContent() {
  if (!d_) return;
  if (d_->parent) d_->parent->detachChild(d_);
  emptyTree(d_);
}

}  // namespace xml
