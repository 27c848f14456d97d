#pragma once

#include <cstdint>
#include <vector>

#include "xml/Common.h"

namespace xml {

class Node;
struct NodeData;

// A null value is an attribute written without "=" and a value.
struct Attribute {
  char* name = nullptr;
  char* value = nullptr;
};

// The markers are not owned: they point to constants that outlive the node.
struct RawSection {
  char* value = nullptr;
  const char* openTag = nullptr;
  const char* closeTag = nullptr;
};

// Kinds of the entries of a node's order list (and of Node::entry).
enum EntryKind : int32_t {
  kEntryChild = 0,
  kEntryAttribute = 1,
  kEntryText = 2,
  kEntryRawSection = 3,
  kEntryNone = 4,
};

extern const char* const kCdataOpen;
extern const char* const kCdataClose;
extern const char* const kDoctypeOpen;
extern const char* const kDoctypeClose;
extern const char* const kDoctypeSubsetClose;
extern const char* const kCommentOpen;
extern const char* const kCommentClose;
extern const char* const kPreOpen;
extern const char* const kPreClose;

// A reference-counted handle to an element (or the unnamed document root).
// The null handle is the empty node: every query on it answers nothing.
class Node {
 public:
  struct Entry;

  Node() = default;
  // Shares the node's data.
  explicit Node(NodeData* data);
  Node(const Node& other);
  Node(Node&& other) noexcept : d_(other.d_) { other.d_ = nullptr; }
  Node& operator=(const Node& other);
  Node& operator=(Node&& other) noexcept;
  ~Node();

  static Node emptyNode() { return Node(); }
  NodeData* data() const { return d_; }
  bool operator==(const Node& other) const { return d_ == other.d_; }

  // Queries. Names compare without ASCII case; a cursor, when given, is where
  // a search starts and is moved past the match on success.
  bool isEmpty() const { return !d_; }
  const char* name() const;
  bool isDeclaration() const;
  Node parent() const;
  int childCount() const;
  int textCount() const;
  int rawSectionCount() const;
  int attributeCount() const;
  int entryCount() const;

  Node child(int index) const;
  Node childNamed(const char* name, int* cursor = nullptr) const;
  // n = -1 gives the last one.
  Node childNamedAt(const char* name, int n) const;
  int countChildren(const char* name) const;
  Node childWithAttribute(const char* name, const char* attributeName,
                          const char* attributeValue = nullptr, int* cursor = nullptr) const;
  Node childByPath(const char* path, bool create = false, char separator = '/');

  Attribute attributeAt(int index) const;
  const char* attributeName(int index) const;
  const char* attributeValue(int index) const;
  const char* getAttribute(const char* name, int* cursor = nullptr) const;
  const char* attributeNamedAt(const char* name, int n) const;
  bool hasAttribute(const char* name) const;

  const char* text(int index = 0) const;
  RawSection rawSection(int index = 0) const;
  // Attributes first, then the order list; the index must be below entryCount().
  Entry entry(int index) const;

  int indexOfText(const char* text) const;
  int indexOfRawSection(const char* value) const;
  int positionOfText(int index) const;
  int positionOfText(const char* text) const;
  int positionOfRawSection(int index) const;
  int positionOfRawSection(const char* value) const;
  int positionOfRawSection(const RawSection* record) const;
  int positionOfChild(int index) const;
  int positionOfChild(const Node& child) const;
  int positionOfChild(const char* name, int n) const;

  // Making nodes. The Taking forms take over texts made by the heap allocator.
  static Node createTopNode(const char* name, bool isDeclaration = false);
  static Node createTopNodeTaking(char* name, bool isDeclaration = false);
  Node deepCopy() const;

  // Adding; a position is an index of the order list, -1 (or any index
  // outside it) means at the end.
  Node addChild(const char* name, bool isDeclaration = false, int position = -1);
  Node addChildTaking(char* name, bool isDeclaration = false, int position = -1);
  Node addChild(Node node, int position = -1);
  Attribute addAttribute(const char* name, const char* value);
  Attribute addAttributeTaking(char* name, char* value);
  const char* addText(const char* text, int position = -1);
  const char* addTextTaking(char* text, int position = -1);
  RawSection addRawSection(const char* value, const char* openTag = nullptr,
                           const char* closeTag = nullptr, int position = -1);
  RawSection addRawSectionTaking(char* value, const char* openTag = nullptr,
                                 const char* closeTag = nullptr, int position = -1);

  // Replacing.
  const char* updateName(const char* name);
  const char* updateNameTaking(char* name);
  Attribute* updateAttribute(const char* value, const char* newName, int index);
  Attribute* updateAttributeTaking(char* value, char* newName, int index);
  Attribute* updateAttribute(const char* value, const char* newName, const char* oldName);
  Attribute* updateAttributeTaking(char* value, char* newName, const char* oldName);
  Attribute* updateAttribute(const Attribute& newRecord, const char* oldName);
  Attribute* updateAttributeTaking(const Attribute& newRecord, const char* oldName);
  const char* updateText(const char* text, int index);
  const char* updateTextTaking(char* text, int index);
  const char* updateText(const char* text, const char* oldText);
  const char* updateTextTaking(char* text, const char* oldText);
  RawSection* updateRawSection(const char* value, int index);
  RawSection* updateRawSectionTaking(char* value, int index);
  RawSection* updateRawSection(const char* value, const char* oldValue);
  RawSection* updateRawSectionTaking(char* value, const char* oldValue);
  RawSection* updateRawSection(const RawSection& newRecord, const RawSection* oldRecord);
  RawSection* updateRawSectionTaking(const RawSection& newRecord, const RawSection* oldRecord);

  // Deleting.
  void deleteAttribute(int index);
  void deleteAttribute(const char* name);
  void deleteAttribute(const Attribute& record);
  void deleteText(int index);
  void deleteText(const char* text);
  void deleteRawSection(int index);
  void deleteRawSection(const char* value);
  void deleteRawSection(const RawSection* record);
  // Detaches the node and frees everything in it; handles see an unnamed,
  // empty element afterwards.
  void deleteContent();

  // Writing: a new text (freeText) or null for the empty node; format 0 writes
  // without indentation.
  char* toText(int format = 1, int* length = nullptr) const;
  // Answers 0, kErrCannotOpenForWriting or kErrCannotWrite.
  int writeFile(const char* path, const char* encodingName = nullptr, int format = 1) const;

 private:
  NodeData* d_ = nullptr;
};

struct Node::Entry {
  EntryKind kind = kEntryNone;
  Node child;
  Attribute attribute;
  const char* text = nullptr;
  RawSection rawSection;
};

struct NodeData {
  NodeData() = default;
  NodeData(const NodeData&) = delete;
  NodeData& operator=(const NodeData&) = delete;
  ~NodeData();

  char* name = nullptr;
  bool isDeclaration = false;
  NodeData* parent = nullptr;
  std::vector<Node> children;
  std::vector<char*> texts;
  std::vector<RawSection> rawSections;
  std::vector<Attribute> attributes;
  // index * 4 + kind for every child, text and raw section, in document order.
  std::vector<int32_t> order;
  uint32_t referenceCount = 0;

  // Frees texts, attributes and name (not children), leaving empty arrays.
  void freeOwnContent();
  // Inserts an order entry of a kind at a position (or at the end) and
  // answers the index the new item gets in its array.
  int insertOrder(int kind, int position);
  // Removes the entry of an item; answers the position it had, or -1.
  int removeOrder(int kind, int index);
  int positionOf(int kind, int index) const;
  // Removes a child from this node's lists and clears its parent link; the
  // caller keeps the node alive. Answers the position it had.
  int detachChild(NodeData* child);
};

}  // namespace xml
