#include "xml/Node.h"

#include <cstring>
#include <utility>

#include "plat/Assert.h"

namespace xml {

const char* const kCdataOpen = "<![CDATA[";
const char* const kCdataClose = "]]>";
const char* const kDoctypeOpen = "<!DOCTYPE";
const char* const kDoctypeClose = ">";
const char* const kDoctypeSubsetClose = "]>";
const char* const kCommentOpen = "<!--";
const char* const kCommentClose = "-->";
const char* const kPreOpen = "<PRE>";
const char* const kPreClose = "</PRE>";

namespace {

void release(NodeData* d) {
  if (!d) return;
  PLAT_ASSERT(d->referenceCount > 0);
  if (--d->referenceCount) return;
  // Nothing refers to the node, so no parent lists it any more.
  d->parent = nullptr;
  delete d;
}

template <typename T>
bool inRange(const std::vector<T>& v, int index) {
  return index >= 0 && static_cast<size_t>(index) < v.size();
}

}  // namespace

NodeData::~NodeData() {
  for (Node& c : children) c.data()->parent = nullptr;
  children.clear();
  freeOwnContent();
}

void NodeData::freeOwnContent() {
  for (char* t : texts) freeText(t);
  for (RawSection& r : rawSections) freeText(r.value);
  for (Attribute& a : attributes) {
    freeText(a.name);
    freeText(a.value);
  }
  freeText(name);
  name = nullptr;
  std::vector<char*>().swap(texts);
  std::vector<RawSection>().swap(rawSections);
  std::vector<Attribute>().swap(attributes);
  std::vector<int32_t>().swap(order);
}

int NodeData::insertOrder(int kind, int position) {
  int count = kind == kEntryChild  ? static_cast<int>(children.size())
              : kind == kEntryText ? static_cast<int>(texts.size())
                                   : static_cast<int>(rawSections.size());
  int total = static_cast<int>(order.size());
  if (position < 0 || position >= total) {
    order.push_back(count * 4 + kind);
    return count;
  }
  int index = 0;
  for (int p = 0; p < position; ++p)
    if ((order[p] & 3) == kind) ++index;
  for (int p = position; p < total; ++p)
    if ((order[p] & 3) == kind) order[p] += 4;
  order.insert(order.begin() + position, index * 4 + kind);
  return index;
}

int NodeData::removeOrder(int kind, int index) {
  int p = positionOf(kind, index);
  if (p < 0) return -1;
  order.erase(order.begin() + p);
  for (size_t q = static_cast<size_t>(p); q < order.size(); ++q)
    if ((order[q] & 3) == kind) order[q] -= 4;
  if (order.empty()) std::vector<int32_t>().swap(order);
  return p;
}

int NodeData::positionOf(int kind, int index) const {
  int32_t wanted = index * 4 + kind;
  for (size_t p = 0; p < order.size(); ++p)
    if (order[p] == wanted) return static_cast<int>(p);
  return -1;
}

int NodeData::detachChild(NodeData* child) {
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i].data() != child) continue;
    int position = removeOrder(kEntryChild, static_cast<int>(i));
    child->parent = nullptr;
    Node parentsReference = std::move(children[i]);
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
    if (children.empty()) std::vector<Node>().swap(children);
    return position;
  }
  return -1;
}

Node::Node(NodeData* data) : d_(data) {
  if (d_) ++d_->referenceCount;
}

Node::Node(const Node& other) : d_(other.d_) {
  if (d_) ++d_->referenceCount;
}

Node& Node::operator=(const Node& other) {
  if (d_ != other.d_) {
    Node copy(other);
    std::swap(d_, copy.d_);
  }
  return *this;
}

Node& Node::operator=(Node&& other) noexcept {
  if (this != &other) {
    NodeData* old = d_;
    d_ = other.d_;
    other.d_ = nullptr;
    release(old);
  }
  return *this;
}

Node::~Node() { release(d_); }

const char* Node::name() const { return d_ ? d_->name : nullptr; }
bool Node::isDeclaration() const { return d_ && d_->isDeclaration; }
Node Node::parent() const { return d_ ? Node(d_->parent) : Node(); }
int Node::childCount() const { return d_ ? static_cast<int>(d_->children.size()) : 0; }
int Node::textCount() const { return d_ ? static_cast<int>(d_->texts.size()) : 0; }
int Node::rawSectionCount() const { return d_ ? static_cast<int>(d_->rawSections.size()) : 0; }
int Node::attributeCount() const { return d_ ? static_cast<int>(d_->attributes.size()) : 0; }

int Node::entryCount() const {
  return childCount() + textCount() + rawSectionCount() + attributeCount();
}

Node Node::child(int index) const {
  if (!d_ || !inRange(d_->children, index)) return Node();
  return d_->children[static_cast<size_t>(index)];
}

Node Node::childNamed(const char* name, int* cursor) const {
  if (!d_) return Node();
  int n = childCount();
  for (int i = cursor ? *cursor : 0; i < n; ++i) {
    if (i < 0) continue;
    const Node& c = d_->children[static_cast<size_t>(i)];
    if (equalsNoCase(c.d_->name, name)) {
      if (cursor) *cursor = i + 1;
      return c;
    }
  }
  return Node();
}

Node Node::childNamedAt(const char* name, int n) const {
  if (!d_) return Node();
  Node last;
  int seen = 0;
  for (const Node& c : d_->children) {
    if (!equalsNoCase(c.d_->name, name)) continue;
    if (seen++ == n) return c;
    last = c;
  }
  return n == -1 ? last : Node();
}

int Node::countChildren(const char* name) const {
  if (!d_) return 0;
  int n = 0;
  for (const Node& c : d_->children)
    if (equalsNoCase(c.d_->name, name)) ++n;
  return n;
}

Node Node::childWithAttribute(const char* name, const char* attributeName,
                              const char* attributeValue, int* cursor) const {
  if (!d_) return Node();
  int n = childCount();
  for (int i = cursor ? *cursor : 0; i < n; ++i) {
    if (i < 0) continue;
    const Node& c = d_->children[static_cast<size_t>(i)];
    if (!equalsNoCase(c.d_->name, name)) continue;
    int at = 0;
    // An attribute of that name without value ends the test of this child.
    while (const char* v = c.getAttribute(attributeName, &at)) {
      if (!attributeValue || equalsNoCase(v, attributeValue)) {
        if (cursor) *cursor = i + 1;
        return c;
      }
    }
  }
  return Node();
}

Node Node::childByPath(const char* path, bool create, char separator) {
  if (!d_) return Node();
  Node at = *this;
  const char* p = path ? path : "";
  while (*p && !at.isEmpty()) {
    const char* end = std::strchr(p, separator);
    if (!end) end = p + std::strlen(p);
    if (end > p) {
      char* step = copyText(p, static_cast<int>(end - p));
      Node next = at.childNamed(step);
      if (next.isEmpty() && create) {
        next = at.addChildTaking(step);
      } else {
        freeText(step);
      }
      at = std::move(next);
    }
    p = *end ? end + 1 : end;
  }
  return at;
}

Attribute Node::attributeAt(int index) const {
  if (!d_ || !inRange(d_->attributes, index)) return Attribute();
  return d_->attributes[static_cast<size_t>(index)];
}

const char* Node::attributeName(int index) const { return attributeAt(index).name; }
const char* Node::attributeValue(int index) const { return attributeAt(index).value; }

const char* Node::getAttribute(const char* name, int* cursor) const {
  if (!d_) return nullptr;
  int n = attributeCount();
  for (int i = cursor ? *cursor : 0; i < n; ++i) {
    if (i < 0) continue;
    const Attribute& a = d_->attributes[static_cast<size_t>(i)];
    if (equalsNoCase(a.name, name)) {
      if (cursor) *cursor = i + 1;
      return a.value;
    }
  }
  return nullptr;
}

const char* Node::attributeNamedAt(const char* name, int n) const {
  if (!d_) return nullptr;
  int seen = 0;
  for (const Attribute& a : d_->attributes)
    if (equalsNoCase(a.name, name) && seen++ == n) return a.value;
  return nullptr;
}

bool Node::hasAttribute(const char* name) const {
  if (!d_) return false;
  for (const Attribute& a : d_->attributes)
    if (equalsNoCase(a.name, name)) return true;
  return false;
}

const char* Node::text(int index) const {
  if (!d_ || !inRange(d_->texts, index)) return nullptr;
  return d_->texts[static_cast<size_t>(index)];
}

RawSection Node::rawSection(int index) const {
  if (!d_ || !inRange(d_->rawSections, index)) return RawSection();
  return d_->rawSections[static_cast<size_t>(index)];
}

Node::Entry Node::entry(int index) const {
  Entry e;
  if (!d_ || index < 0) return e;
  int attributes = attributeCount();
  if (index < attributes) {
    e.kind = kEntryAttribute;
    e.attribute = d_->attributes[static_cast<size_t>(index)];
    return e;
  }
  size_t p = static_cast<size_t>(index - attributes);
  if (p >= d_->order.size()) return e;
  int32_t o = d_->order[p];
  size_t i = static_cast<size_t>(o >> 2);
  e.kind = static_cast<EntryKind>(o & 3);
  if (e.kind == kEntryChild) e.child = d_->children[i];
  if (e.kind == kEntryText) e.text = d_->texts[i];
  if (e.kind == kEntryRawSection) e.rawSection = d_->rawSections[i];
  return e;
}

int Node::indexOfText(const char* text) const {
  if (!d_ || d_->texts.empty()) return -1;
  if (!text) return 0;
  for (size_t i = 0; i < d_->texts.size(); ++i)
    if (d_->texts[i] == text) return static_cast<int>(i);
  return -1;
}

int Node::indexOfRawSection(const char* value) const {
  if (!d_ || d_->rawSections.empty()) return -1;
  if (!value) return 0;
  for (size_t i = 0; i < d_->rawSections.size(); ++i)
    if (d_->rawSections[i].value == value) return static_cast<int>(i);
  return -1;
}

namespace {

// The position of the item at index, the last one for an index past the end.
int clampedPosition(const NodeData* d, int kind, int index, int count) {
  if (!d || count == 0 || index < 0) return -1;
  if (index >= count) index = count - 1;
  return d->positionOf(kind, index);
}

}  // namespace

int Node::positionOfText(int index) const {
  return clampedPosition(d_, kEntryText, index, textCount());
}

int Node::positionOfText(const char* text) const {
  int i = indexOfText(text);
  return i < 0 ? -1 : d_->positionOf(kEntryText, i);
}

int Node::positionOfRawSection(int index) const {
  return clampedPosition(d_, kEntryRawSection, index, rawSectionCount());
}

int Node::positionOfRawSection(const char* value) const {
  int i = indexOfRawSection(value);
  return i < 0 ? -1 : d_->positionOf(kEntryRawSection, i);
}

int Node::positionOfRawSection(const RawSection* record) const {
  return positionOfRawSection(record ? record->value : nullptr);
}

int Node::positionOfChild(int index) const {
  return clampedPosition(d_, kEntryChild, index, childCount());
}

int Node::positionOfChild(const Node& child) const {
  if (!d_) return -1;
  for (size_t i = 0; i < d_->children.size(); ++i)
    if (d_->children[i].d_ == child.d_) return d_->positionOf(kEntryChild, static_cast<int>(i));
  return -1;
}

int Node::positionOfChild(const char* name, int n) const {
  if (!name) return positionOfChild(n);
  if (!d_) return -1;
  int last = -1;
  int seen = 0;
  for (size_t i = 0; i < d_->children.size(); ++i) {
    if (!equalsNoCase(d_->children[i].d_->name, name)) continue;
    last = static_cast<int>(i);
    if (seen++ == n) break;
  }
  return last < 0 ? -1 : d_->positionOf(kEntryChild, last);
}

}  // namespace xml
