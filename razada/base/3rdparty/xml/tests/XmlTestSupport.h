#pragma once

#include <string>

#include "xml/Common.h"
#include "xml/Node.h"

namespace xmltest {

// Restores the process-wide options when a test ends.
class OptionsGuard {
 public:
  OptionsGuard() : saved_(xml::globalOptions()) {}
  ~OptionsGuard() {
    xml::setGlobalOptions(saved_.encoding, saved_.utf8MarkOnly, saved_.dropWhitespace,
                          saved_.mergeAroundComments);
  }

 private:
  xml::Options saved_;
};

// The tree's text without formatting, as a std::string.
std::string compact(const xml::Node& node);
std::string formatted(const xml::Node& node);

// The order list of a node as letters: c child, t text, r raw section, each
// followed by its index, e.g. "c0 t0 c1".
std::string orderOf(const xml::Node& node);

}  // namespace xmltest
