/*
 * Turns nodes into strings that tests can compare, releasing the writer's buffers on the way.
 */
#include "XmlTestSupport.h"

namespace xmltest {

namespace {

// Takes ownership of text and frees it after copying; null becomes an empty string.
std::string take(char* text) {
  std::string s = text ? text : "";
  xml::freeText(text);
  return s;
}

}  // namespace

std::string compact(const xml::Node& node) { return take(node.toText(0)); }
std::string formatted(const xml::Node& node) { return take(node.toText(1)); }

std::string orderOf(const xml::Node& node) {
  std::string s;
  int attributes = node.attributeCount();
  for (int i = attributes; i < node.entryCount(); ++i) {
    xml::Node::Entry e = node.entry(i);
    if (!s.empty()) s += ' ';
    // Stays -1 when the entry is not found in the list of its kind, so a broken link shows up as,
    // say, "c-1".
    int index = -1;
    if (e.kind == xml::kEntryChild) {
      for (int c = 0; c < node.childCount(); ++c)
        if (node.child(c) == e.child) index = c;
    } else if (e.kind == xml::kEntryText) {
      index = node.indexOfText(e.text);
    } else {
      index = node.indexOfRawSection(e.rawSection.value);
    }
    s += e.kind == xml::kEntryChild ? 'c' : e.kind == xml::kEntryText ? 't' : 'r';
    s += std::to_string(index);
  }
  return s;
}

}  // namespace xmltest
